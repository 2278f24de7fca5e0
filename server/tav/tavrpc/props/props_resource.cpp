/*
 * Gives property providers their default behaviour. A fetch writes its answer into the sink it is
 * given, and a derived provider can answer its own ids and leave the rest to this fetch_prop. Both
 * name lists and is_supported draw on the virtual supported_properties, so overriding that one
 * method changes them together. The name and namespace lookups likewise both go through
 * dynamic_prop_entry.
 */
#include "server/tav/tavrpc/props/props_resource.h"

#include "server/tav/common/fetch_value_type.h"
#include "server/tav/tavrpc/props/fetch_prop_responses.h"

namespace TavRpc {

PropsResource::PropsResource() = default;

PropsResource::~PropsResource() = default;

void PropsResource::fetch_prop(FetchPropResponses& sink, int32_t prop_id) {
  if (prop_id == PROP_ALL_PUBLIC_PROPERTY_NAMES) {
    sink.start_list_property_values(TavCommon::FVT_PROPERTY_NAME);
    for (int32_t id : supported_properties()) {
      // With only the base ids 656 and 1103, both in TEAMPVT, nothing passes this test and the
      // list is sent empty, with its start and end.
      if (Kesh::XmlTag::lookup(static_cast<Kesh::XmlTag::Id>(id)).ns_id() != Kesh::XmlTag::NS_TEAMPVT) {
        sink.record_property_name(id);
      }
    }
    sink.end_list_property_values();
  } else if (prop_id == PROP_SUPPORTED_LIVE_PROPERTY_SET) {
    sink.start_list_property_values(TavCommon::FVT_PROPERTY_NAME);
    for (int32_t id : supported_properties()) sink.record_property_name(id);
    // A null pointer means that there are no further names.
    if (std::unique_ptr<std::vector<Kesh::UString>> names = dynamic_prop_names()) {
      for (const Kesh::UString& name : *names) sink.record_property_name(name);
    }
    sink.end_list_property_values();
  } else {
    sink.unsupported_property();
  }
}

void PropsResource::abort_put_props(const std::vector<BasePropValue*>& /*failed*/) {}

void PropsResource::set_fetch_option(int32_t option) { fetch_option_ = option; }

void PropsResource::fetch_meta(FetchPropResponses& sink, int32_t prop_id, int32_t meta_id) {
  if (meta_id == Kesh::XmlTag::MPN_VALUE) {
    // The call is virtual, so meta 942 gives whatever the derived provider answers for the
    // property.
    fetch_prop(sink, prop_id);
  } else {
    sink.unsupported_property();
  }
}

void PropsResource::start_put_props() {}

void PropsResource::end_put_props() {}

bool_t PropsResource::xdr_state(XDR* xdrs) {
  // The XDR routines take addresses, so the constant FALSE and 0 need variables.
  bool_t has_state = 0;
  int32_t count = 0;
  return xdr_bool(xdrs, &has_state) && xdr_int(xdrs, &count);
}

void PropsResource::set_dynamic_props(const DynamicPropTable& table) {
  if (&table != &dynamic_props_) dynamic_props_ = table;
}

Kesh::UString PropsResource::dynamic_prop_name(int32_t prop_id) const {
  return dynamic_prop_entry(prop_id).second;
}

Kesh::XmlTag::NsId PropsResource::dynamic_prop_namespace(int32_t prop_id) const {
  return dynamic_prop_entry(prop_id).first;
}

DynamicPropName PropsResource::dynamic_prop_entry(int32_t prop_id) const {
  // With one name stored, id 1000000 finds it, while 999999, 1000001 and -1 get the empty entry.
  if (const DynamicPropName* entry = dynamic_props_.find(prop_id)) return *entry;
  return DynamicPropName(static_cast<Kesh::XmlTag::NsId>(0), Kesh::UString());
}

const std::set<int32_t>& PropsResource::supported_properties() const {
  // 1032 is left out although fetch_prop answers it, so is_supported(1032) is false and neither
  // list names it.
  static const std::set<int32_t> ids = {PROP_REPO_URI, PROP_SUPPORTED_LIVE_PROPERTY_SET};
  return ids;
}

std::unique_ptr<std::vector<Kesh::UString>> PropsResource::dynamic_prop_names() { return nullptr; }

bool PropsResource::is_supported(int32_t prop_id) const { return supported_properties().count(prop_id) != 0; }

}  // namespace TavRpc
