// "WQW_WQase::get_stream_default_delivery_target_rpc": the stream a stream delivers to by default. Argument:
// Selector (a stream selector). Reply: "StreamDefDeliveryTarget" with Dbid (unsigned), Uuid (the uuid text of
// the replica of the target's repository) and Name. A stream without a default target (an integration
// stream) answers the library's not-found code and no part.
#ifndef WQWEB_RPCS_WQW_GET_STREAM_DEFAULT_DELIVERY_TARGET_RPC_H
#define WQWEB_RPCS_WQW_GET_STREAM_DEFAULT_DELIVERY_TARGET_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_GetStreamDefaultDeliveryTargetRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::get_stream_default_delivery_target_rpc"; }
  void send_response_body() override;

 private:
  void sendDEfaultStreamStream(const char* selector);
};

#endif  // WQWEB_RPCS_WQW_GET_STREAM_DEFAULT_DELIVERY_TARGET_RPC_H
