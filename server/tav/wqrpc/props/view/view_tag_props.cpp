/*
 * Answers the properties of a view from its registry entry: its OXA state, type and comment, with
 * the display name handed in at construction. Ids without a case here go to PropsResource,
 * including many that the supported set announces.
 */
#include "server/tav/wqrpc/props/view/view_tag_props.h"

#include "server/tav/wqrpc/props/fetch_prop_responses.h"
#include "server/tav/wqrpc/wq_status.h"
#include "server/tav/wqrpc/wqrpc_catalogue.h"

#include "lib/pellutil/xmltag.h"

namespace WqRpc {

using Tag = Kesh::XmlTag;

namespace {

constexpr int kMessageInvalidViewType = 75;

}  // namespace

ViewTagProps::ViewTagProps(rgy_entry_t entry, const Kesh::UString& display_name, const Kesh::UString& region)
    : entry_(new ViewTagEntry(entry)), display_name_(display_name), region_(region) {}

ViewTagProps::~ViewTagProps() = default;

void ViewTagProps::fetch_prop(FetchPropResponses& sink, int32_t prop_id) {
  WqStatus status("ViewTagProps::fetch_prop");
  switch (prop_id) {
    // Only this one state gives true; any other is reported as false.
    case Tag::WQ_IS_OXA_VIEW: sink.record_bool(entry_->oxa_state() == ViewTagEntry::OXA_STATE_OXA); return;
    case Tag::WQ_VIEW_TYPE:
      switch (entry_->view_type()) {
        case ViewTagEntry::VIEW_TYPE_DYNAMIC: sink.record_enum(Tag::WQ_VIEW_TYPE_DYNAMIC); return;
        case ViewTagEntry::VIEW_TYPE_SNAPSHOT: sink.record_enum(Tag::WQ_VIEW_TYPE_SNAPSHOT); return;
        case ViewTagEntry::VIEW_TYPE_WEB: sink.record_enum(Tag::WQ_VIEW_TYPE_WEB); return;
        default:
          // No library call has failed here, so the status is 0 and the catalogue message
          // describes the error. The switch relies on raise not returning: otherwise control would
          // run on into the comment case.
          status.status = 0;
          status.raise(__FILE__, __LINE__, Kesh::UMessage(wqrpc_catalogue, kMessageInvalidViewType));
      }
    case Tag::TEAM_COMMENT: {
      const char* comment = entry_->comment();
      // An entry may have no comment; null becomes an empty string, so the property still gets a
      // value.
      sink.record_native_string(comment != nullptr ? comment : "");
      return;
    }
    case Tag::TEAM_DISPLAY_NAME: sink.record_pathname(display_name_); return;
    default: PropsResource::fetch_prop(sink, prop_id);
  }
}

const std::set<int32_t>& ViewTagProps::supported_properties() const {
  // Of the ids added to the base's set, the first four have cases in fetch_prop above; the others
  // are passed on to PropsResource when asked for.
  static const std::set<int32_t> ids = [this] {
    std::set<int32_t> own = PropsResource::supported_properties();
    own.insert({Tag::WQ_IS_OXA_VIEW, Tag::WQ_VIEW_TYPE, Tag::TEAM_COMMENT, Tag::TEAM_DISPLAY_NAME,
                Tag::WQ_VIEW, Tag::TEAMPVT_OBJECT_EFFICIENT_LOCATION, Tag::TEAMPVT_OBJECT_ID,
                Tag::TEAMPVT_OBJECT_ID_SELECTOR, Tag::CTG_OBJECT_NAME, Tag::CTG_OBJECT_NAME_SELECTOR,
                Tag::CTG_OBJECT_STABLE_LOCATION, Tag::CTG_REPOSITORY_NAME, Tag::TEAMPVT_REPOSITORY_ID,
                Tag::CTG_RESOURCE_ID, Tag::CTG_RESOURCE_TYPE, Tag::TEAM_RESOURCE_TYPE});
    return own;
  }();
  return ids;
}

}  // namespace WqRpc
