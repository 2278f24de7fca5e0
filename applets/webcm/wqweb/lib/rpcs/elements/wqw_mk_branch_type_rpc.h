// "WQW_WQase::make_branch_type_rpc": makes a branch type in a repository. Arguments: VobTag (optional: a tag
// or a path in a copy area of the repository; one that names none appends "wqw_rpcs" 124), or without it
// VobUuid (the replica uuid); Name, Comment, Globalness (0 none, 1 global, 2 local; another value: 1001 and
// "wqw_rpcs" 121), Acquire, Occurrence (1, 2 or 3; another value: 1001 and "wqw_rpcs" 122). No result part.
#ifndef WQWEB_RPCS_WQW_MK_BRANCH_TYPE_RPC_H
#define WQWEB_RPCS_WQW_MK_BRANCH_TYPE_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/view/sum_view.h"

class WQW_MkBranchTypeRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::make_branch_type_rpc"; }
  void send_response_body() override;

 private:
  void unmarshal_args();
  void make_branch_type();

  SUM_Vob vob_;
  const char* name_ = nullptr;
  const char* comment_ = nullptr;
  int globalness_ = 0;
  bool acquire_ = false;
  int occurrence_ = 0;
};

#endif  // WQWEB_RPCS_WQW_MK_BRANCH_TYPE_RPC_H
