// The provider of a view tag (target type 6): the registry entry of the tag.
//
//   WQ:is-oxa-view (111)     the entry's view is an Oxa view
//   WQ:view-type (217)       dynamic, snapshot or web; any other kind fails with program message 75
//   TEAM:comment (1044)      the entry's comment
//   TEAM:display-name (1061) the tag in canonical form
//
// Its supported set also names ids it does not answer (the object-id family, repository and resource ids):
// those are answered as unsupported. Every put is refused (reason 9 or 64).
#ifndef WQRPC_PROPS_VIEW_TAG_PROPS_H
#define WQRPC_PROPS_VIEW_TAG_PROPS_H

#include "server/tav/wqrpc/props/props_resource.h"
#include "server/tav/wqrpc/registry/view_tag_entry.h"

#include <memory>

namespace WqRpc {

class ViewTagProps : public PropsResource {
 public:
  // Takes the entry; `region` is kept, not read.
  ViewTagProps(rgy_entry_t entry, const Kesh::UString& display_name, const Kesh::UString& region);
  ~ViewTagProps() override;

  void fetch_prop(FetchPropResponses& sink, int32_t prop_id) override;
  const std::set<int32_t>& supported_properties() const override;

 private:
  std::unique_ptr<ViewTagEntry> entry_;
  Kesh::UString display_name_;
  Kesh::UString region_;
};

}  // namespace WqRpc

#endif
