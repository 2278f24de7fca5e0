/*
 * Converts resources between selector text, the XML element and the resolved view, repository or
 * object. Reading finds a WQW_ResourceType, by name for XML and by prefix or object kind for a
 * bare selector, and stores it in the resource; writing goes back through that stored type. The
 * types sit in one table, built at the first lookup and never freed, so resources can hold plain
 * pointers to them.
 */
#include "applets/webcm/wqweb/lib/props/wqw_resource.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/msgs/wqw_prop_msgs.h"
#include "applets/webcm/wqweb/lib/props/wqw_prop_error.h"
#include "applets/webcm/wqweb/lib/props/wqw_xml_rpc.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/xml_element.h"
#include "platform/vcstore/oxa/vob_oxa.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_selector.h"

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
  // The children are taken from a copy because the caller's element is const; whatever remains in
  // it afterwards is an unexpected extra child.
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
  // The whole text is passed on, prefix included, because from_selector() checks the prefix
  // itself. The comparison is exact, so "VIEWUUID:..." is not taken as a view here and falls
  // through to the general resolver.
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
  // A selector that resolves to a repository object becomes a "vob" resource, so a repository gets
  // the same type whether named this way or by its uuid; the dbid is dropped.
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
  // The type is tested as well as emptiness, since the object constructor accepts a null type.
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

// ---- The resource types.

namespace {

constexpr int k_objsel_dbid = 3;
constexpr int k_objsel_vobuuid = 41;
constexpr size_t k_vob_selector_size = 1024;
constexpr size_t k_object_selector_size = 256;
// vob_resolve_general's flags when reading a resource selector, and when finding any object.
constexpr int k_resolve_object = 8;

const char k_view_prefix[] = "viewuuid:";

// The selector kinds of the object types, in the table's order.
const int k_object_kinds[] = {18, 7, 39, 32, 8, 38, 9, 34, 5, 10, 11, 35, 33, 36, 13};

std::vector<const WQW_ResourceType*>* g_table = nullptr;

// Publishes the table only once it is full. The 15 kinds, two fixed names and two shared types
// make 19 entries; taking the last two from vob_type() and view_type() lets find() return those
// same pointers.
void build_table() {
  auto* table = new std::vector<const WQW_ResourceType*>;
  for (int kind : k_object_kinds)
    table->push_back(new VobObjectResourceType(vob_utl_objsel_kind_to_str(kind)));
  table->push_back(new VobObjectResourceType("element"));
  table->push_back(new VobObjectResourceType("version"));
  table->push_back(WQW_ResourceType::vob_type());
  table->push_back(WQW_ResourceType::view_type());
  g_table = table;
}

// The meta-types whose selector kind the object itself gives.
bool kind_from_object(int mtype) {
  // For 12 to 18, for instance, for_vob_object() reads the kind from the object, while a meta-type
  // outside these values, such as 19, is mapped from its number alone.
  return mtype == 1 || mtype == 10 || (mtype >= 12 && mtype <= 18) || mtype == 20 || mtype == 24 ||
         (mtype >= 27 && mtype <= 34);
}

}  // namespace

WQW_ResourceType::~WQW_ResourceType() = default;

const WQW_ResourceType* WQW_ResourceType::vob_type() {
  static const VobResourceType* type = new VobResourceType;
  return type;
}

const WQW_ResourceType* WQW_ResourceType::view_type() {
  static const ViewResourceType* type = new ViewResourceType;
  return type;
}

const char* WQW_ResourceType::view_prefix() { return k_view_prefix; }

const char* WQW_ResourceType::vob_prefix() {
  // Copied once and never destroyed, so the pointer returned stays valid for the process.
  static const std::string* prefix = new std::string(vob_utl_objsel_kind_to_str(k_objsel_vobuuid));
  return prefix->c_str();
}

const WQW_ResourceType* WQW_ResourceType::find(const char* name) {
  if (g_table == nullptr) build_table();
  const char* wanted = name != nullptr ? name : "";
  for (const WQW_ResourceType* type : *g_table) {
    if (std::strcmp(type->name_.string(), wanted) == 0) return type;
  }
  imsg_print(IMSG_KIND_ERROR, _wqw_prop_lib_msg_table_adr(), WQW_PROP_UNSUPPORTED_RESOURCE, wanted);
  return nullptr;
}

const WQW_ResourceType* WQW_ResourceType::for_vob_object(const SUM_VobObject& object) {
  int mtype = 0;
  // A failed library call gives NULL with no message from here; the unsupported type message comes
  // from find().
  if (vob_obj_get_mtype(object.vob(), object.dbid(), &mtype) != 0) return nullptr;
  int kind = 0;
  if (kind_from_object(mtype)) {
    if (vob_obj_get_selector_kind(object.vob(), object.dbid(), &kind) != 0) return nullptr;
  } else {
    kind = vob_utl_mtype_to_objsel_kind(mtype);
  }
  // These six meta-types are named by a fixed word, and the kind worked out above plays no part: 4
  // gives "element", 6 gives "version". For the rest the kind's word must match a name in the
  // table.
  const char* name = mtype == 2 || mtype == 4 || mtype == 5   ? "element"
                     : mtype == 3 || mtype == 6 || mtype == 8 ? "version"
                                                              : vob_utl_objsel_kind_to_str(kind);
  return find(name);
}

int VobResourceType::to_selector(const WQW_Resource& resource, SUM_String& selector) const {
  if (resource.vob().is_null()) return WQW_PROP_INTERNAL_ERROR();
  // The replica's oid, written as text, becomes the name part; the repository part is null, as
  // this selector itself designates the repository.
  tbs_oid_t replica;
  if (int code = resource.vob().replica_oid(replica)) return code;
  char oid_text[TBS_UUID_STR_SIZE];
  char text[k_vob_selector_size];
  if (int code = vob_utl_create_objsel(k_objsel_vobuuid, tbs_oid_to_str(&replica, oid_text), nullptr,
                                       sizeof text, text)) {
    return code;
  }
  selector = SUM_String(text);
  return 0;
}

int VobResourceType::from_selector(const char* selector, WQW_Resource& resource) const {
  int kind = 0;
  char name[k_vob_selector_size];
  char vob_part[k_vob_selector_size];
  SUM_Uuid uuid;
  // The order matters: kind and name are read only after the parse succeeds, and the uuid only
  // once the kind is 41. "vobuuid:nonsense" ends in the same internal error as a null selector.
  if (selector == nullptr ||
      vob_utl_parse_objsel(selector, 0, &kind, sizeof name, name, sizeof vob_part, vob_part) != 0 ||
      kind != k_objsel_vobuuid || SUM_Uuid::construct_from_string(name, uuid) != 0) {
    return WQW_PROP_INTERNAL_ERROR();
  }
  tbs_oid_t oid;
  tbs_uuid_to_oid(&uuid.uuid(), &oid);
  SUM_Vob vob;
  if (int code = SUM_Vob::construct_from_oid(oid, 1, vob)) return code;
  resource = WQW_Resource(vob);
  return 0;
}

int ViewResourceType::to_selector(const WQW_Resource& resource, SUM_String& selector) const {
  SUM_Uuid uuid;
  if (int code = resource.view().uuid(uuid)) return code;
  SUM_String text;
  if (int code = uuid.string(text)) return code;
  selector = SUM_String(k_view_prefix);
  selector.append(text.string());
  return 0;
}

int ViewResourceType::from_selector(const char* selector, WQW_Resource& resource) const {
  // sizeof counts the terminator, so this is 10 - 1 = 9 and the uuid text starts at selector + 9;
  // the prefix test runs first and ensures the text is that long. k_view_prefix must stay an array
  // for this to hold.
  const size_t prefix = sizeof k_view_prefix - 1;
  SUM_Uuid uuid;
  if (selector == nullptr || std::strncmp(selector, k_view_prefix, prefix) != 0 ||
      SUM_Uuid::construct_from_string(selector + prefix, uuid) != 0) {
    return WQW_PROP_INTERNAL_ERROR();
  }
  SUM_View view;
  if (int code = SUM_View::construct_from_uuid(uuid, view)) return code;
  resource = WQW_Resource(view);
  return 0;
}

int VobObjectResourceType::to_selector(const WQW_Resource& resource, SUM_String& selector) const {
  if (resource.object().is_null()) return WQW_PROP_INTERNAL_ERROR();
  SUM_Vob vob;
  if (int code = SUM_Vob::construct_from_handle(resource.object().vob(), vob)) return code;
  SUM_String vob_selector;
  // The repository's selector is made first because it is a part of the object's; if it fails, its
  // status is returned and the caller's selector is left alone.
  if (int code = WQW_Resource(vob).to_selector(vob_selector)) return code;
  char id[24];
  // A 64-bit id has at most 20 digits, 21 characters with the terminator, so 24 are enough.
  std::snprintf(id, sizeof id, "%lu", static_cast<unsigned long>(resource.object().dbid()));
  char text[k_object_selector_size];
  if (int code = vob_utl_create_objsel(k_objsel_dbid, id, vob_selector.string(), sizeof text, text))
    return code;
  selector = SUM_String(text);
  return 0;
}

int VobObjectResourceType::from_selector(const char* selector, WQW_Resource& resource) const {
  vob_vob_h_t vob = nullptr;
  vob_dbid_t dbid = 0;
  // Only the handle and id are asked for; the meta-type and kind that construct_from_selector()
  // requests are null here, and the resource simply takes this type.
  if (int code = vob_resolve_general(selector, 0, nullptr, k_resolve_object, &vob, &dbid, 0, nullptr, nullptr,
                                     0, nullptr)) {
    return code;
  }
  resource = WQW_Resource(SUM_VobObject(vob, dbid), this);
  return 0;
}
