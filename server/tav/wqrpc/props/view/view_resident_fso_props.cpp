/*
 * Answers the properties common to directories, files and symbolic links seen through a view, all
 * reached from one stored handle. Some values are read from the handle itself, others from the
 * repository object or the view it leads to. Derived classes deal with their own ids first and
 * fall through to this one, which passes what it does not know to PropsResource. The one put
 * handled here is the comment.
 */
#include "server/tav/wqrpc/props/view/view_resident_fso_props.h"

#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/site/rgy.h"
#include "server/tav/wqrpc/native_string.h"
#include "server/tav/wqrpc/props/fetch_prop_responses.h"
#include "server/tav/wqrpc/props/prop_value_sum_string.h"
#include "server/tav/wqrpc/props/prop_value_types.h"
#include "server/tav/wqrpc/props/provider_support.h"
#include "server/tav/wqrpc/props/util.h"
#include "server/tav/wqrpc/views/view.h"

#include "lib/pellutil/xmltag.h"

namespace WqRpc {

using Tag = Kesh::XmlTag;

ViewResidentFsoProps::ViewResidentFsoProps(const FsoHandle& handle) : handle_(handle) {}

ViewResidentFsoProps::~ViewResidentFsoProps() = default;

// Each call resolves the handle again and nothing is kept between calls, so a caller that needs
// both the vob and the dbid takes one copy first, as version() does in the derived class.
SUM_VobObject ViewResidentFsoProps::vob_object() {
  SUM_VobObject object;
  handle_.resident().vob_object(object);
  return object;
}

// The root test comes before the split, so a repository's root gives an empty path whatever its
// path in the view is. For other objects an empty folder part becomes ".", which keeps the two
// cases apart for the receiver.
Kesh::UString ViewResidentFsoProps::parent_path() {
  WqStatus status("ViewResidentFsoProps::fetch_prop");
  if (Util::is_vob_root(vob_object())) return Kesh::UString();
  char folder[1024];
  char leaf[1024];
  WQRPC_CHECK(status, fileutl_strip_leaf(handle_.view_relative_path().string(), folder, sizeof folder, leaf,
                                         sizeof leaf));
  return native_text(folder[0] != '\0' ? folder : ".");
}

void ViewResidentFsoProps::fetch_prop(FetchPropResponses& sink, int32_t prop_id) {
  WqStatus status("ViewResidentFsoProps::fetch_prop");
  switch (prop_id) {
    case Tag::WQ_FILE_VOB_TAG: {
      SUM_Vob vob;
      // The object carries only a handle to its repository, so a SUM_Vob is built from that handle
      // before the tag can be read.
      SUM_Vob::construct_from_handle(vob_object().vob(), vob);
      SUM_String tag;
      vob.tag(tag);
      const char* region = nullptr;
      WQRPC_CHECK(status, rgy_get_default_region(&region));
      sink.record_view_vob_tag(PVT_VOB_TAG, native_text(tag.string()), native_text(region));
      return;
    }
    // ViewResidentDirectoryProps answers this id before it gets here, so the constant stands for
    // files and links.
    case Tag::NO_NS_IS_VOB_ROOT: sink.record_bool(false); return;
    case Tag::WQ_WQ_PARENT:
    case Tag::CTG_PARENT_LIST: {
      // One value serves both ids, as a single object or as a list of exactly one. At a
      // repository's root the list still has its one member, with an empty path.
      const Kesh::UString parent = parent_path();
      View view(handle_.view());
      const tbs_uuid_t uuid = view.uuid().uuid();
      if (prop_id == Tag::WQ_WQ_PARENT) {
        sink.record_view_resident_object(uuid, parent);
      } else {
        sink.start_list_property_values(PVT_VIEW_RESIDENT_OBJECT);
        sink.record_view_resident_object(uuid, parent);
        sink.end_list_property_values();
      }
      return;
    }
    case Tag::WQ_VIEW_RELATIVE_PATH:
      sink.record_pathname(native_text(handle_.view_relative_path().string()));
      return;
    case Tag::CTG_CREATOR_GROUP_NAME: sink.record_native_string(handle_.creator_group_name().c_str()); return;
    case Tag::CTG_CREATOR_LOGIN_NAME: sink.record_native_string(handle_.creator_login_name().c_str()); return;
    case Tag::TEAM_CREATOR_DISPLAY_NAME:
      sink.record_native_string(handle_.creator_display_name().c_str());
      return;
    case Tag::TEAM_COMMENT: sink.record_native_string(handle_.creation_comment().c_str()); return;
    case Tag::TEAM_CREATION_DATE: {
      const int64_t created = handle_.creation_date();
      // Zero counts as no known date and gives an empty date-time, not a time value of 0.
      if (created == 0) {
        sink.record_empty(Tag::MPT_DATE_TIME);
      } else {
        sink.record_time_value(created);
      }
      return;
    }
    case Tag::CTG_IS_VERSION_CONTROLLABLE:
    case Tag::CTG_IS_VERSION_CONTROLLED: sink.record_bool(true); return;
    case Tag::CTG_WORKSPACE: sink.record_view(handle_.view()); return;
    default: PropsResource::fetch_prop(sink, prop_id);
  }
}

void ViewResidentFsoProps::put_prop(TavRpc::BasePropValue& value) {
  WqStatus status("ViewResidentFsoProps::put_prop");
  // A symbolic link enters here directly, while files and directories come through
  // ViewResidentNonSlinkProps, which has already made this check. It has to precede the reading of
  // the value below.
  refuse_absent_value(value, is_supported(value.prop_id()));
  if (value.prop_id() != Tag::TEAM_COMMENT) {
    PropsResource::put_prop(value);
    return;
  }
  const SUM_String text = prop_value_sum_string(value);
  WQRPC_CHECK(status, vob_object().set_description(text, nullptr));
}

const std::set<int32_t>& ViewResidentFsoProps::supported_properties() const {
  // Written out whole, not built on the set of PropsResource, and the sets of files and
  // directories grow from it. A new case in fetch_prop has to be added here by hand.
  static const std::set<int32_t> ids = {Tag::WQ_FILE_VOB_TAG,
                                        Tag::NO_NS_IS_VOB_ROOT,
                                        Tag::WQ_WQ_PARENT,
                                        Tag::WQ_VIEW_RELATIVE_PATH,
                                        Tag::CTG_CREATOR_GROUP_NAME,
                                        Tag::CTG_CREATOR_LOGIN_NAME,
                                        Tag::CTG_IS_VERSION_CONTROLLABLE,
                                        Tag::CTG_IS_VERSION_CONTROLLED,
                                        Tag::CTG_PARENT_LIST,
                                        Tag::CTG_WORKSPACE,
                                        Tag::TEAM_COMMENT,
                                        Tag::TEAM_CREATION_DATE,
                                        Tag::TEAM_CREATOR_DISPLAY_NAME,
                                        Tag::TEAMPVT_SUPPORTED_LIVE_PROPERTY_SET};
  return ids;
}

}  // namespace WqRpc
