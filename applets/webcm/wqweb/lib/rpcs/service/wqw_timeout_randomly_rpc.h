// "WQW_WQase::timeout_randomly_rpc": fails about every second call with status 100002 and no part, so that
// clients can exercise their handling of failing requests. The generator is seeded with the current second
// at every call, so two calls within one second answer alike.
#ifndef WQWEB_RPCS_WQW_TIMEOUT_RANDOMLY_RPC_H
#define WQWEB_RPCS_WQW_TIMEOUT_RANDOMLY_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_TimeoutRandomlyRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::timeout_randomly_rpc"; }
  void send_response_body() override;
};

#endif  // WQWEB_RPCS_WQW_TIMEOUT_RANDOMLY_RPC_H
