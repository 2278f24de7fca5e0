// "WQW_WQase::set_vob_properties_rpc": changes a repository's description and lock. Arguments: Scope
// (optional; a path in a view) with ViewUuid, or without it VobUuid; GeneralMask (bit 1 GeneralDescription
// follows); LockMask and the lock fields (wqw_lock_setter.h). The description is set with the view's tag
// (none without Scope); the lock goes through the facade and comes back in the part "LockProps".
#ifndef WQWEB_RPCS_WQW_SET_VOB_PROPERTIES_RPC_H
#define WQWEB_RPCS_WQW_SET_VOB_PROPERTIES_RPC_H

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_lock_setter.h"
#include "platform/vcstore/view/sum_view.h"

class WQW_SetVobPropertiesRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  ~WQW_SetVobPropertiesRpc() override;
  static const char* rpc_name() { return "WQW_WQase::set_vob_properties_rpc"; }
  void send_response_body() override;

 private:
  void unmarshal_args();
  void set_general_properties();
  void set_lock_properties();

  const char* scope_ = nullptr;
  const char* view_uuid_ = nullptr;
  const char* vob_uuid_ = nullptr;
  int general_mask_ = 0;
  const char* description_ = nullptr;
  WQW_LockSetter lock_{0};
  SUM_View view_;
  SUM_Vob vob_;
  SUM_String tag_;
  WQW_WQase::VobObjectInfo object_{};
};

#endif  // WQWEB_RPCS_WQW_SET_VOB_PROPERTIES_RPC_H
