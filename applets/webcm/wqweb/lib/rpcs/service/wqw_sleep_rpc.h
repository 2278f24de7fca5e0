// "WQW_WQase::sleep_rpc": holds the request for "SleepTimeSeconds" seconds (a wait on the client's behalf,
// wqw_client_wait.h: at most an hour of the stand-in's clock, ended when the client goes; 0, a negative value
// or a text that is not a number means no wait), then answers with the part "Pid" carrying the server's
// process id, flushed at once. A missing argument gives 1001 and no part; a client gone during the wait gets
// no part.
#ifndef WQWEB_RPCS_WQW_SLEEP_RPC_H
#define WQWEB_RPCS_WQW_SLEEP_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_SleepRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::sleep_rpc"; }
  void send_response_body() override;
};

#endif  // WQWEB_RPCS_WQW_SLEEP_RPC_H
