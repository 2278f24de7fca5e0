/*
 * Answers one property itself, the view behind the view tag, and passes every other id to
 * PropsResource. That answer goes from the view tag's registry entry to a uuid, from the uuid to a
 * view, and from the view into the sink. Either step can fail by raising, and then nothing is
 * recorded.
 */
#include "server/tav/wqrpc/props/objects/vob_tag_as_directory_props.h"

#include "platform/vcstore/view/sum_view.h"
#include "server/tav/wqrpc/native_path.h"
#include "server/tav/wqrpc/props/fetch_prop_responses.h"
#include "server/tav/wqrpc/wq_status.h"
#include "server/tav/wqrpc/wqrpc_catalogue.h"

#include "lib/pellutil/xmltag.h"

namespace WqRpc {

using Tag = Kesh::XmlTag;

VobTagAsDirectoryProps::VobTagAsDirectoryProps(rgy_entry_t vob_tag_entry, const Kesh::UString& vob_tag,
                                               const Kesh::UString& vob_region, rgy_entry_t view_tag_entry,
                                               const Kesh::UString& view_tag,
                                               const Kesh::UString& view_region)
    : vob_tag_entry_(new VobTagEntry(vob_tag_entry)),
      vob_tag_(vob_tag),
      vob_region_(vob_region),
      view_tag_entry_(new ViewTagEntry(view_tag_entry)),
      view_tag_(view_tag),
      view_region_(view_region) {}

VobTagAsDirectoryProps::~VobTagAsDirectoryProps() = default;

void VobTagAsDirectoryProps::fetch_prop(FetchPropResponses& sink, int32_t prop_id) {
  WqStatus status("VobTagAsDirectoryProps::fetch_prop");
  if (prop_id != Tag::CTG_WORKSPACE) {
    PropsResource::fetch_prop(sink, prop_id);
    return;
  }
  // A nil uuid is turned away before the lookup, so the client gets a message that names the tag
  // in place of a lookup failure.
  const Kesh::Uuid uuid = view_tag_entry_->uuid();
  if (uuid.is_nil()) {
    status.status = 1002;
    status.raise(
        __FILE__, __LINE__,
        Kesh::UMessage(wqrpc_catalogue, MSG_VIEW_NOT_FOUND, Kesh::UMessage::Arg(canonical_path(view_tag_))));
  }
  SUM_View view;
  {
    // The lookup has a status of its own in an inner scope. Any non-zero result raises here, so
    // record_view only gets a view that was constructed successfully.
    WqStatus lookup("VobTagAsDirectoryProps::fetch_prop");
    lookup.status = SUM_View::construct_from_uuid(SUM_Uuid(static_cast<tbs_uuid_t>(uuid)), view);
    if (lookup.status != 0) lookup.raise(__FILE__, __LINE__);
  }
  sink.record_view(view);
}

// The ids are written out in full and not merged with the base's set, so an id added to
// PropsResource does not appear here by itself. The set is built on the first call and shared by
// all instances.
const std::set<int32_t>& VobTagAsDirectoryProps::supported_properties() const {
  // The framework's repo-uri is not among them.
  static const std::set<int32_t> ids = {Tag::NO_NS_IS_VOB_ROOT,
                                        Tag::WQ_FILE_VOB_TAG,
                                        Tag::WQ_VIEW_RELATIVE_PATH,
                                        Tag::CTG_IS_VERSION_CONTROLLED,
                                        Tag::TEAMPVT_OBJECT_ID_SELECTOR,
                                        Tag::CTG_OBJECT_NAME,
                                        Tag::CTG_OBJECT_NAME_SELECTOR,
                                        Tag::CTG_OBJECT_STABLE_LOCATION,
                                        Tag::CTG_RESOURCE_ID,
                                        Tag::CTG_RESOURCE_TYPE,
                                        Tag::CTG_WORKSPACE,
                                        Tag::TEAM_RESOURCE_TYPE,
                                        Tag::TEAMPVT_SUPPORTED_LIVE_PROPERTY_SET};
  return ids;
}

}  // namespace WqRpc
