/*
 * Translates property ids into reads of a single registry entry: each answered id maps to one
 * accessor and one record call of the matching kind. The display name is the exception, as it
 * comes from the tag given at construction and not from the entry. Ids without a case go to
 * PropsResource.
 */
#include "server/tav/wqrpc/props/objects/vob_tag_props.h"

#include "server/tav/wqrpc/props/fetch_prop_responses.h"
#include "server/tav/wqrpc/wq_status.h"

#include "lib/pellutil/xmltag.h"

namespace WqRpc {

using Tag = Kesh::XmlTag;

// The wrapper made here lives as long as the provider, so the accessors can be called at any time
// between construction and destruction.
VobTagProps::VobTagProps(rgy_entry_t entry, const Kesh::UString& tag, const Kesh::UString& region)
    : entry_(new VobTagEntry(entry)), tag_(tag), region_(region) {}

VobTagProps::~VobTagProps() = default;

void VobTagProps::fetch_prop(FetchPropResponses& sink, int32_t prop_id) {
  WqStatus status("VobTagProps::fetch_prop");
  switch (prop_id) {
    case Tag::WQ_GLOBAL_PATH: sink.record_native_string(entry_->global_path()); break;
    case Tag::WQ_HOST_NAME: sink.record_native_string(entry_->host_name()); break;
    case Tag::WQ_HOST_PATH: sink.record_native_string(entry_->host_path()); break;
    case Tag::WQ_IS_PROJECT_VOB: sink.record_bool(entry_->is_project_vob()); break;
    case Tag::WQ_IS_PUBLIC: sink.record_bool(entry_->is_public()); break;
    case Tag::WQ_MOUNT_OPTIONS: sink.record_native_string(entry_->mount_options()); break;
    case Tag::TEAM_COMMENT: sink.record_native_string(entry_->comment()); break;
    case Tag::TEAM_DISPLAY_NAME: sink.record_pathname(tag_); break;
    // Listed ids without a case of their own, such as the resource id, also end up here.
    default: PropsResource::fetch_prop(sink, prop_id);
  }
}

// The lambda runs once, on the first call, and its result serves every instance. It captures this
// only to reach the base's set, so nothing that depends on a particular tag or region may go into
// it.
const std::set<int32_t>& VobTagProps::supported_properties() const {
  static const std::set<int32_t> ids = [this] {
    std::set<int32_t> own = PropsResource::supported_properties();
    own.insert({Tag::WQ_GLOBAL_PATH,
                Tag::WQ_HOST_NAME,
                Tag::WQ_HOST_PATH,
                Tag::WQ_IS_PROJECT_VOB,
                Tag::WQ_IS_PUBLIC,
                Tag::WQ_MOUNT_OPTIONS,
                Tag::TEAM_COMMENT,
                Tag::TEAM_DISPLAY_NAME,
                Tag::TEAMPVT_OBJECT_EFFICIENT_LOCATION,
                Tag::TEAMPVT_OBJECT_ID,
                Tag::TEAMPVT_OBJECT_ID_SELECTOR,
                Tag::CTG_OBJECT_NAME,
                Tag::CTG_OBJECT_NAME_SELECTOR,
                Tag::CTG_OBJECT_STABLE_LOCATION,
                Tag::TEAMPVT_REPOSITORY_ID,
                Tag::CTG_REPOSITORY_NAME,
                Tag::CTG_RESOURCE_ID,
                Tag::CTG_RESOURCE_TYPE,
                Tag::CTG_VOB,
                Tag::TEAM_RESOURCE_TYPE});
    return own;
  }();
  return ids;
}

}  // namespace WqRpc
