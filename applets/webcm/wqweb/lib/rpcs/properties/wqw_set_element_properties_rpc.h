// "WQW_WQase::set_element_properties_rpc": changes an element's description, protection and lock. Its lines
// come in a fixed order under their exact names (wqw_exact_args.h): Scope (a path in the view), ViewUuid,
// GeneralMask (bit 1 GeneralDescription), ProtectionMask (bit 1 ProtectionOwner, 2 ProtectionGroup,
// 4 ProtectionAccess), LockMask, then the selected fields in that order and the lock fields
// (wqw_lock_setter.h). A scope that leaves the view is refused before anything is resolved. The changes are
// made in that order, each stopping the rest when it fails; the lock comes back in "ElementLockProps".
#ifndef WQWEB_RPCS_WQW_SET_ELEMENT_PROPERTIES_RPC_H
#define WQWEB_RPCS_WQW_SET_ELEMENT_PROPERTIES_RPC_H

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_lock_setter.h"
#include "platform/vcstore/view/sum_view.h"

class WQW_SetElementPropertiesRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  ~WQW_SetElementPropertiesRpc() override;
  static const char* rpc_name() { return "WQW_WQase::set_element_properties_rpc"; }
  void send_response_body() override;

 private:
  void unmarshal_args();
  void set_general_properties();
  void set_protection_properties();
  void set_lock_properties();

  const char* scope_ = nullptr;
  const char* view_uuid_ = nullptr;
  int general_mask_ = 0;
  int protection_mask_ = 0;
  const char* description_ = nullptr;
  const char* owner_ = nullptr;
  const char* group_ = nullptr;
  long access_ = 0;
  WQW_LockSetter lock_{0};
  SUM_View view_;
  char vob_root_[1024] = {};
  WQW_WQase::VobObjectInfo object_{};
};

#endif  // WQWEB_RPCS_WQW_SET_ELEMENT_PROPERTIES_RPC_H
