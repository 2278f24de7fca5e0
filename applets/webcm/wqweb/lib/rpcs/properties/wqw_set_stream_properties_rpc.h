// "WQW_WQase::set_stream_properties_rpc": changes a stream's name, description and lock. Arguments:
// StreamSelector, GeneralMask (bit 1 GeneralName, bit 2 GeneralDescription), LockMask, then the selected
// fields and the lock fields (wqw_lock_setter.h). The lock goes through the lock commands and comes back in
// "StreamLockProperties". A new name stays when the description then fails.
#ifndef WQWEB_RPCS_WQW_SET_STREAM_PROPERTIES_RPC_H
#define WQWEB_RPCS_WQW_SET_STREAM_PROPERTIES_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_lock_setter.h"
#include "platform/vcstore/oxa/sum_oxa.h"

class WQW_SetStreamPropertiesRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  ~WQW_SetStreamPropertiesRpc() override;
  static const char* rpc_name() { return "WQW_WQase::set_stream_properties_rpc"; }
  void send_response_body() override;

 private:
  void unmarshal_args();
  void set_general_properties();
  void set_lock_properties();

  SUM_Stream stream_;
  WQW_LockSetter lock_{0};
  int general_mask_ = 0;
  const char* selector_ = nullptr;
  const char* name_ = nullptr;
  const char* description_ = nullptr;
};

#endif  // WQWEB_RPCS_WQW_SET_STREAM_PROPERTIES_RPC_H
