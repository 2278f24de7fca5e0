// "WQW_WQase::set_activity_properties_rpc": changes an activity's headline, id and lock. Its lines come in a
// fixed order under their exact names (wqw_exact_args.h): Scope (an activity or change-request record
// selector), GeneralMask (bit 1 GeneralHeadline, bit 2 GeneralID), LockMask, then the selected fields and the
// lock fields (wqw_lock_setter.h). A record without an Oxa activity changes nothing and succeeds. The lock
// comes back in "ActLockProperties".
#ifndef WQWEB_RPCS_WQW_SET_ACTIVITY_PROPERTIES_RPC_H
#define WQWEB_RPCS_WQW_SET_ACTIVITY_PROPERTIES_RPC_H

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_lock_setter.h"
#include "platform/vcstore/oxa/sum_oxa.h"

class WQW_SetActivityPropertiesRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  ~WQW_SetActivityPropertiesRpc() override;
  static const char* rpc_name() { return "WQW_WQase::set_activity_properties_rpc"; }
  void send_response_body() override;

 private:
  void unmarshal_args();
  void set_general_properties();
  void set_lock_properties();

  const char* scope_ = nullptr;
  int general_mask_ = 0;
  const char* headline_ = nullptr;
  const char* id_ = nullptr;
  WQW_LockSetter lock_{0};
  SUM_Activity activity_;
  char selector_[1024] = {};
  WQW_WQase::VobObjectInfo object_{};
};

#endif  // WQWEB_RPCS_WQW_SET_ACTIVITY_PROPERTIES_RPC_H
