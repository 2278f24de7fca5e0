// "WQW_WQase::ws_get_scopes_rpc": the load scopes of a web view, one a line. Arguments: ViewUuid. Part
// "RpcResult" with the scopes as its body, written also when they cannot be read (empty body, the failure in
// the status part); a failure before that writes no part.
#ifndef WQWEB_RPCS_WQW_WS_GET_SCOPES_RPC_H
#define WQWEB_RPCS_WQW_WS_GET_SCOPES_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_WsGetScopesRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::ws_get_scopes_rpc"; }
  void send_response_body() override;
};

#endif  // WQWEB_RPCS_WQW_WS_GET_SCOPES_RPC_H
