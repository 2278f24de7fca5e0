// "WQW_WQase::make_label_type_rpc": makes a label type in a repository. Arguments: VobTag (optional: a tag or
// a path in a copy area of the repository; one that names none appends "wqw_rpcs" 124), or without it
// VobUuid (the replica uuid); Name, Comment, Globalness (0 none, 1 global, 2 local), Acquire, Occurrence
// (1, 2 or 3), MasterKind (1 or 2). The first value out of its range gives 1001 and its text ("wqw_rpcs" 122,
// 121, 123, checked in that order) before anything is made. No result part.
#ifndef WQWEB_RPCS_WQW_MK_LABEL_TYPE_RPC_H
#define WQWEB_RPCS_WQW_MK_LABEL_TYPE_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/view/sum_view.h"

class WQW_MkLabelTypeRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  ~WQW_MkLabelTypeRpc() override;
  static const char* rpc_name() { return "WQW_WQase::make_label_type_rpc"; }
  void send_response_body() override;

 private:
  void unmarshal_args();
  void make_label_type();

  SUM_Vob vob_;
  const char* name_ = nullptr;
  const char* comment_ = nullptr;
  int globalness_ = 0;
  bool acquire_ = false;
  int occurrence_ = 0;
  int master_kind_ = 0;
};

#endif  // WQWEB_RPCS_WQW_MK_LABEL_TYPE_RPC_H
