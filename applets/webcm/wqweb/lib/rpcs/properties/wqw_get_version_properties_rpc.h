// "WQW_WQase::get_version_properties_rpc": a version of the element at a path in a view, the one the view
// selects or, in version-string mode, the one a version string names ("/trunk/2", the text after the
// element's "^^"). Arguments: Scope, ViewUuid, WhichCategories, UseVersionString ("1" alone is true) and,
// only when it is true, VersionString. Groups in this order (WQW_PropertyGroups), each when its bit is set:
//   0x01 "GeneralProps": the creation headers, the version headers, IsCheckedOut, and for a checkout
//        CheckoutReserved and CheckoutViewName (the tag of the view holding it)
//   0x08 "VersionLabelValue" per label
//   0x02 "ProtectionProps", IsDir as "true" or "false"
//   0x04 "CustomAttrTypeValue" and "CustomHLinkList"
//   0x10 "VersionHandle": Uuid (the replica uuid of the version's repository) and Dbid
// The first failing group ends the operation; the groups written stay.
#ifndef WQWEB_RPCS_WQW_GET_VERSION_PROPERTIES_RPC_H
#define WQWEB_RPCS_WQW_GET_VERSION_PROPERTIES_RPC_H

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_GetVersionPropertiesRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::get_version_properties_rpc"; }
  void send_response_body() override;

  // The names of the labels of a version, in 256-byte slots from the pool (WQW_PropertyGroups::label_names).
  static void get_label_properties(const WQW_WQase::VobObjectInfo& object, WCM_MemPool& pool, int& count,
                                   char (**labels)[256], WCM_Status& status);

 private:
  void send_version_properties(const WQW_WQase::VobObjectInfo& version, char* version_path,
                               const SUM_View& view, int mask);
  void send_general_properties(const WQW_WQase::VobObjectInfo& version, const SUM_View& view);
  void send_label_properties(const WQW_WQase::VobObjectInfo& version);
  void send_protection_properties(const WQW_WQase::VobObjectInfo& version);
  void send_custom_properties(const WQW_WQase::VobObjectInfo& version, char* version_path);
  void send_version_handle(const WQW_WQase::VobObjectInfo& version);
};

#endif  // WQWEB_RPCS_WQW_GET_VERSION_PROPERTIES_RPC_H
