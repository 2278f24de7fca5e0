// The provider of a VOB tag seen as a folder of a view (target type 4): the VOB tag's registry entry and the
// view tag's, with both tags and regions.
//
//   CTG:workspace (746)   the view of the view tag, by the uuid of its entry; a view tag without one is not
//                         found (program message 22 naming the view tag in canonical form, reason 53)
//
// Its supported set (without the framework's repo-uri) names further ids it does not answer: those are
// answered as unsupported. Every put is refused (reason 9 or 64).
#ifndef WQRPC_PROPS_VOB_TAG_AS_DIRECTORY_PROPS_H
#define WQRPC_PROPS_VOB_TAG_AS_DIRECTORY_PROPS_H

#include "server/tav/wqrpc/props/props_resource.h"
#include "server/tav/wqrpc/registry/view_tag_entry.h"
#include "server/tav/wqrpc/registry/vob_tag_entry.h"

#include <memory>

namespace WqRpc {

class VobTagAsDirectoryProps : public PropsResource {
 public:
  // Takes both entries (either may be null).
  VobTagAsDirectoryProps(rgy_entry_t vob_tag_entry, const Kesh::UString& vob_tag,
                         const Kesh::UString& vob_region, rgy_entry_t view_tag_entry,
                         const Kesh::UString& view_tag, const Kesh::UString& view_region);
  ~VobTagAsDirectoryProps() override;

  void fetch_prop(FetchPropResponses& sink, int32_t prop_id) override;
  const std::set<int32_t>& supported_properties() const override;

 private:
  std::unique_ptr<VobTagEntry> vob_tag_entry_;
  Kesh::UString vob_tag_;
  Kesh::UString vob_region_;
  std::unique_ptr<ViewTagEntry> view_tag_entry_;
  Kesh::UString view_tag_;
  Kesh::UString view_region_;
};

}  // namespace WqRpc

#endif
