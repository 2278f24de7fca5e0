// "WQW_WQase::get_current_activity_rpc": the current activity of a view. Argument: viewUuid (required). One
// "Act" part (dbid, replicaUuid, name, headline), or none, with status 0, for a view without one.
#ifndef WQWEB_RPCS_WQW_GET_CURRENT_ACTIVITY_RPC_H
#define WQWEB_RPCS_WQW_GET_CURRENT_ACTIVITY_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_GetCurrentActivityRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::get_current_activity_rpc"; }
  void send_response_body() override;
};

#endif  // WQWEB_RPCS_WQW_GET_CURRENT_ACTIVITY_RPC_H
