// "WQW_WQase::get_element_properties_rpc": the element at a path in a view. Arguments as
// "WQW_WQase::get_wq_properties_rpc" reads them (Scope, ViewUuid, WhichCategories; exact names). Groups in
// bit order (WQW_PropertyGroups), each when its bit is set:
//   0x01 "ElementGeneralProps": the creation headers, then ElType (the element type's name)
//   0x02 "ElementMastershipProps"
//   0x04 "ElementProtectionProps", IsDir as "1" or "0"
//   0x08 "ElementCustomAttrList" and "ElementCustomHLinkList"
//   0x10 "ElementLockProps", then "ElementLockExcludedUser" per exempt user
// The first failing group ends the operation; the groups written stay.
#ifndef WQWEB_RPCS_WQW_GET_ELEMENT_PROPERTIES_RPC_H
#define WQWEB_RPCS_WQW_GET_ELEMENT_PROPERTIES_RPC_H

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_GetElementPropertiesRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::get_element_properties_rpc"; }
  void send_response_body() override;

 private:
  void send_element_properties(const WQW_WQase::VobObjectInfo& element, char* element_path,
                               const SUM_View& view, int mask);
  void send_general_properties(const WQW_WQase::VobObjectInfo& element, const SUM_View& view);
  void send_mastership_properties(const WQW_WQase::VobObjectInfo& element);
  void send_protection_properties(const WQW_WQase::VobObjectInfo& element);
  void send_custom_properties(const WQW_WQase::VobObjectInfo& element, char* element_path);
  void send_lock_properties(const WQW_WQase::VobObjectInfo& element);
};

#endif  // WQWEB_RPCS_WQW_GET_ELEMENT_PROPERTIES_RPC_H
