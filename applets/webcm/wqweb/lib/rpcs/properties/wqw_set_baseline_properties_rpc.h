// "WQW_WQase::set_baseline_properties_rpc": changes a baseline's promotion level, description and lock.
// Arguments: BaselineSelector, GeneralMask (bit 1 PromotionLevel, bit 2 GeneralDescription), LockMask, then
// the selected fields and the lock fields (wqw_lock_setter.h). A level the baseline's repository does not
// know fails with the library's code. The lock goes through the lock commands and comes back in
// "BaselineLockProperties".
#ifndef WQWEB_RPCS_WQW_SET_BASELINE_PROPERTIES_RPC_H
#define WQWEB_RPCS_WQW_SET_BASELINE_PROPERTIES_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_lock_setter.h"
#include "platform/vcstore/oxa/sum_oxa.h"

class WQW_SetBaselinePropertiesRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  ~WQW_SetBaselinePropertiesRpc() override;
  static const char* rpc_name() { return "WQW_WQase::set_baseline_properties_rpc"; }
  void send_response_body() override;

 private:
  void unmarshal_args();
  void set_general_properties();
  void set_lock_properties();

  SUM_Baseline baseline_;
  WQW_LockSetter lock_{0};
  int general_mask_ = 0;
  const char* selector_ = nullptr;
  const char* level_ = nullptr;
  const char* description_ = nullptr;
};

#endif  // WQWEB_RPCS_WQW_SET_BASELINE_PROPERTIES_RPC_H
