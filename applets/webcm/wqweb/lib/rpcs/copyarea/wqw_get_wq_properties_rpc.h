// "WQW_WQase::get_wq_properties_rpc": the version a view selects at a path, with that path's element, for the
// client's property page of a file or directory. Arguments, all required and named exactly (a misnamed line
// is refused with 1001 and no message): Scope (the path below the view root, as given), ViewUuid,
// WhichCategories (a bit mask). Groups, in this order, each when its bit is set (WQW_PropertyGroups):
//   0x01 "WQGeneralProperties" of the version: Name, Kind, the version headers, Tag (the view's tag),
//        IsOxaView, and in an Oxa view Project and Stream (the titles of the view's stream and its project)
//   0x08 "WQLabel" per label of the version
//   0x02 "WQProtectionProperties" of the element
//   0x04 "WQCustomAttributes" and "WQCustomHlinks" of the element
// Other bits are ignored. The first failing group ends the operation; the groups written stay.
#ifndef WQWEB_RPCS_WQW_GET_WQ_PROPERTIES_RPC_H
#define WQWEB_RPCS_WQW_GET_WQ_PROPERTIES_RPC_H

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_ReqArgsParser;

class WQW_GetWQPropertiesRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::get_wq_properties_rpc"; }
  void send_response_body() override;

  // The next argument line, which must be named exactly `name` (no message otherwise): its value as a pool
  // copy, or NULL with status 1001. Shared with the element property operation, which reads alike.
  static char* exact_arg(WQW_ReqArgsParser& args, const char* name, WCM_MemPool& pool, WCM_Status& status);

 private:
  void unmarshal_args(char*& scope, char*& view_uuid, int& mask);
  void send_WQ_properties(const WQW_WQase::VobObjectInfo& version, const WQW_WQase::VobObjectInfo& element,
                          char* element_path, const SUM_View& view, int mask);
  void send_general_properties(const WQW_WQase::VobObjectInfo& version, const SUM_View& view);
  void send_label_properties(const WQW_WQase::VobObjectInfo& version);
  void send_protection_properties(const WQW_WQase::VobObjectInfo& element);
  void send_custom_properties(const WQW_WQase::VobObjectInfo& element, char* element_path);
};

#endif  // WQWEB_RPCS_WQW_GET_WQ_PROPERTIES_RPC_H
