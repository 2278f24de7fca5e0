// "WQW_WQase::create_activity_rpc": makes an activity on a stream and, when a view is named, makes it that
// view's current activity. Arguments in order: ViewUuid (optional; a line present, even empty, takes the
// place of StreamSelector), else StreamSelector; then Headline, Name and Comment, all required. One
// "RpcResult" part (Headline, Name, ReplicaUuid, Dbid of the activity as made). A change-request enabled
// project refuses (1072, message 67); a name already taken answers 100004 with message 32.
#ifndef WQWEB_RPCS_WQW_CREATE_ACTIVITY_RPC_H
#define WQWEB_RPCS_WQW_CREATE_ACTIVITY_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_CreateActivityRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::create_activity_rpc"; }
  void send_response_body() override;
};

#endif  // WQWEB_RPCS_WQW_CREATE_ACTIVITY_RPC_H
