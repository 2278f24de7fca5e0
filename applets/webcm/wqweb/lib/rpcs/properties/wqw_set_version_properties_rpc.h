// "WQW_WQase::set_version_properties_rpc": changes a version's comment and whether its checkout is
// reserved. Arguments: Scope (a path in the view), ViewUuid, GeneralMask (bit 1 GeneralDescription, bit 2
// GeneralCheckoutReserved, "1" or "0"), UseVersionString and, when it is "1", VersionString (the version of
// the element at Scope; otherwise the version the view selects there). A scope that leaves the view is
// refused before anything is resolved. No part of its own.
#ifndef WQWEB_RPCS_WQW_SET_VERSION_PROPERTIES_RPC_H
#define WQWEB_RPCS_WQW_SET_VERSION_PROPERTIES_RPC_H

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/view/sum_view.h"

class WQW_SetVersionPropertiesRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  ~WQW_SetVersionPropertiesRpc() override;
  static const char* rpc_name() { return "WQW_WQase::set_version_properties_rpc"; }
  void send_response_body() override;

 private:
  void unmarshal_args();
  void set_general_properties();
  void change_reservation();

  const char* scope_ = nullptr;
  const char* view_uuid_ = nullptr;
  int general_mask_ = 0;
  const char* description_ = nullptr;
  bool reserved_ = false;
  bool use_version_string_ = false;
  const char* version_string_ = nullptr;
  SUM_View view_;
  WQW_WQase::VobObjectInfo object_{};
};

#endif  // WQWEB_RPCS_WQW_SET_VERSION_PROPERTIES_RPC_H
