// "WQW_WQase::deliver_reset_rpc": resets the deliver a development stream holds with a target view, so that
// an interrupted deliver no longer blocks the stream. Arguments, required, in order: ViewUuid (the view that
// receives the deliver), DevViewUuid (a view of the development stream). The reset is tried gently first
// (mode 0), then forcefully (mode 1); only the second attempt's failure is reported (message 183). No part.
// The operation reads an absent rpcargs as an empty one: its first read then fails with the argument
// reader's own message.
#ifndef WQWEB_RPCS_WQW_DELIVER_RESET_RPC_H
#define WQWEB_RPCS_WQW_DELIVER_RESET_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_DeliverResetRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::deliver_reset_rpc"; }
  void send_response_body() override;

 private:
  // The target view and the development view's stream: false, with the library's code, on failure.
  bool unmarshal_args(SUM_View& view, SUM_Stream& stream);
};

#endif  // WQWEB_RPCS_WQW_DELIVER_RESET_RPC_H
