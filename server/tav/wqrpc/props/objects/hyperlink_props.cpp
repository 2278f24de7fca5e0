/*
 * Answers the two ends of a hyperlink, its type and its name, all from one reading of the
 * hyperlink made before the property is looked at. That reading comes first even for properties
 * passed on to VobObjectProps. An end is tested for being unavailable before its object or text is
 * used.
 */
#include "server/tav/wqrpc/props/objects/hyperlink_props.h"

#include "platform/vcstore/vob/vob_hlink.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "server/tav/wqrpc/props/fetch_prop_responses.h"
#include "server/tav/wqrpc/props/prop_value_types.h"
#include "server/tav/wqrpc/props/provider_support.h"

#include "lib/pellutil/xmltag.h"

namespace WqRpc {

using Tag = Kesh::XmlTag;

namespace {

// The failure of an end this site cannot reach.
[[noreturn]] void raise_unavailable(WqStatus& status) {
  raise_failure(REASON_PROPERTY_FAILED, 0, Kesh::UMessage::nil, &status.redirector());
}

}  // namespace

HyperlinkProps::HyperlinkProps(const SUM_NamedObject& hyperlink) : hyperlink_(hyperlink) {}

HyperlinkProps::~HyperlinkProps() = default;

SUM_VobObject HyperlinkProps::get_sum_vob_object() { return hyperlink_; }

void HyperlinkProps::fetch_prop(FetchPropResponses& sink, int32_t prop_id) {
  WqStatus status("HyperlinkProps::fetch_props");
  const vob_vob_h_t vob = hyperlink_.vob();
  // The area handed to the library lives until the function returns, past the last use of the
  // texts in info.
  PropertyArea area;
  vob_hlink_info_t info{};
  WQRPC_CHECK(status, vob_hlink_get_info(vob, hyperlink_.dbid(), area, &info));
  // Each end carries a type of its own, and the one that belongs to this repository is taken. If
  // the from end lies elsewhere, the to end's type is used, since the type id is paired with vob
  // below.
  const vob_dbid_t type = info.from.vob == vob ? info.from.type : info.to.type;
  switch (prop_id) {
    case Tag::WQ_HLINK_FROM_RESOURCE:
      if (info.from.unavailable) raise_unavailable(status);
      sink.record_vob_object(SUM_VobObject(info.from.vob, info.from.object));
      return;
    case Tag::WQ_HLINK_TO_RESOURCE:
      if (info.to.unavailable) raise_unavailable(status);
      // Object 0 means that there is no to end, which is an empty resource and not a failure.
      if (info.to.object == 0) {
        sink.record_empty(Tag::MPT_RESOURCE);
      } else {
        sink.record_vob_object(SUM_VobObject(info.to.vob, info.to.object));
      }
      return;
    case Tag::WQ_HLINK_FROM_TEXT:
    case Tag::WQ_HLINK_TO_TEXT: {
      // Both text properties share this code; only the end they read differs.
      const vob_hlink_end_info_t& end = prop_id == Tag::WQ_HLINK_FROM_TEXT ? info.from : info.to;
      if (end.unavailable) raise_unavailable(status);
      // A missing text and an empty one give the same answer, an empty string value.
      if (end.text != nullptr && end.text[0] != '\0') {
        sink.record_ustring(native_text(end.text));
      } else {
        sink.record_empty(Tag::MPT_STRING);
      }
      return;
    }
    case Tag::WQ_HLINK_TYPE:
      sink.record_resource(PVT_HYPERLINK_TYPE, vob, static_cast<uint32_t>(type));
      return;
    case Tag::CTG_OBJECT_NAME:
    case Tag::TEAM_DISPLAY_NAME: {
      char name[1024];
      // The name is that of the hyperlink's type, so hyperlinks of one type share it.
      WQRPC_CHECK(status, vob_type_get_name(vob, type, sizeof name, name));
      sink.record_native_string(name);
      return;
    }
    default: VobObjectProps::fetch_prop(sink, prop_id);
  }
}

const std::set<int32_t>& HyperlinkProps::supported_properties() const {
  static const std::set<int32_t> ids = [this] {
    std::set<int32_t> own = VobObjectProps::supported_properties();
    own.insert({Tag::WQ_HLINK_FROM_RESOURCE, Tag::WQ_HLINK_TO_RESOURCE, Tag::WQ_HLINK_TYPE});
    return own;
  }();
  return ids;
}

}  // namespace WqRpc
