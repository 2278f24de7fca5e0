#include "applets/webcm/wqweb/lib/props/wqw_resource.h"

#include <cstring>

#include "applets/webcm/wqweb/lib/props/wqw_prop_error.h"
#include "applets/webcm/wqweb/lib/props/wqw_resource_type.h"
#include "applets/webcm/wqweb/lib/props/wqw_xml_rpc.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/xml_element.h"
#include "platform/vcstore/oxa/vob_oxa.h"

namespace {

const char k_class[] = "WQW_Resource";
constexpr int k_mtype_vob = 1;
// vob_resolve_general's flags when a client's selector may name anything.
constexpr int k_resolve_any = 1;

}  // namespace

WQW_Resource::WQW_Resource(const SUM_Vob& vob) : vob_(vob), type_(WQW_ResourceType::find("vob")) {}

WQW_Resource::WQW_Resource(const SUM_View& view) : view_(view), type_(WQW_ResourceType::find("view")) {}

int WQW_Resource::construct_from_xml(const XML_Element& element, WQW_Resource& out) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "construct_from_xml");
  XML_Element rest = element;
  const XML_Element type_name = WQW_XmlRpc::take_child_element(rest, "resource:type");
  const XML_Element selector = WQW_XmlRpc::take_child_element(rest, "resource:selector");
  if (*type_name.text() == '\0' || *selector.text() == '\0' || rest.children().count() != 0) {
    return WQW_PROP_INTERNAL_ERROR();
  }
  const WQW_ResourceType* type = WQW_ResourceType::find(type_name.text());
  if (type == nullptr) return TBS_ST_ERROR;
  return type->from_selector(selector.text(), out);
}

int WQW_Resource::construct_from_selector(const char* selector, WQW_Resource& out) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "construct_from_selector");
  const char* text = selector != nullptr ? selector : "";
  const char* view_prefix = WQW_ResourceType::view_prefix();
  const char* vob_prefix = WQW_ResourceType::vob_prefix();
  if (std::strncmp(text, view_prefix, std::strlen(view_prefix)) == 0) {
    return WQW_ResourceType::view_type()->from_selector(text, out);
  }
  if (std::strncmp(text, vob_prefix, std::strlen(vob_prefix)) == 0) {
    return WQW_ResourceType::vob_type()->from_selector(text, out);
  }
  vob_vob_h_t vob = nullptr;
  vob_dbid_t dbid = 0;
  int mtype = 0;
  int kind = 0;
  if (int code =
          vob_resolve_general(text, 0, nullptr, k_resolve_any, &vob, &dbid, 0, &mtype, &kind, 0, nullptr)) {
    return code;
  }
  const SUM_VobObject object(vob, dbid);
  if (mtype == k_mtype_vob) {
    SUM_Vob repository;
    if (int code = SUM_Vob::construct_from_handle(vob, repository)) return code;
    out = WQW_Resource(repository);
    return 0;
  }
  const WQW_ResourceType* type = WQW_ResourceType::for_vob_object(object);
  if (type == nullptr) return TBS_ST_ERROR;
  out = WQW_Resource(object, type);
  return 0;
}

int WQW_Resource::to_selector(SUM_String& out) const {
  if (is_empty() || type_ == nullptr) return WQW_PROP_INTERNAL_ERROR();
  return type_->to_selector(*this, out);
}

int WQW_Resource::to_xml(XML_Element& out) const {
  if (is_empty() || type_ == nullptr) return WQW_PROP_INTERNAL_ERROR();
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "to_xml");
  SUM_String selector;
  if (int code = to_selector(selector)) return code;
  XML_Element element("resource", "");
  element.children().append(XML_Element("resource:type", type_->name().string()));
  element.children().append(XML_Element("resource:selector", selector.string()));
  out = element;
  return 0;
}
