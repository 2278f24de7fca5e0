// "WQW_WQase::mkelemfast_rpc": the element creation without observer. Arguments: ViewUuid, Comment, Activity,
// FileEltype, Scope, IsDir as for "WQW_WQase::mkelem_rpc", then optionally ExecutePermissions and
// ModifiedTime, then, when lines follow, the optional flags NoCheckout (0), Checkin (1), Master (0) and
// MakePath (1) in this order, whose defaults are given here. Any existing element is refused (1001, wqw_rpcs
// 27). The file's text is the request's upload, which the making reads itself, as "WQW_WQase::mkelem_rpc"'s.
// After a successful call the element's state is sent once (its contents when a trigger changed them) and
// the server's copy of a file goes; a failed call leaves the view's file as it was, and one whose checkout
// met a branch type this replica does not master says so (100020, wqw_rpcs 189).
#ifndef WQWEB_RPCS_WQW_MKELEM_FAST_RPC_H
#define WQWEB_RPCS_WQW_MKELEM_FAST_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/view/sum_view.h"

class WQW_CommonActivity;

class WQW_MkelemFastRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::mkelemfast_rpc"; }
  void send_response_body() override;

 private:
  void mkelem(const char* view_root, const char* path, const char* comment,
              const WQW_CommonActivity& activity, bool directory, const char* eltype);

  SUM_View view_;
  long modified_time_ = 0;
  long execute_permissions_ = 0;
  int no_checkout_ = 0;
  int checkin_ = 1;
  int master_ = 0;
  int make_path_ = 1;
  // A file's text: the request's upload, read by the making itself (null for a folder).
  const char* upload_ = nullptr;
};

#endif  // WQWEB_RPCS_WQW_MKELEM_FAST_RPC_H
