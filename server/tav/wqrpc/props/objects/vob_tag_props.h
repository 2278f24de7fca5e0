// The provider of a VOB tag (target type 3): the registry entry of the tag in its region, read through
// the entry's accessors (server/tav/wqrpc/registry/vob_tag_entry.h).
//
//   WQ:global-path (78), WQ:host-name (88), WQ:host-path (89), WQ:mount-options (148), TEAM:comment (1044)
//                                       the entry's text, converted from the server code page
//   WQ:is-project-vob (106), WQ:is-public (107)   booleans of the entry
//   TEAM:display-name (1061)            the tag in canonical form
//
// Its supported set also names ids it does not answer (the object-id family, repository and resource
// ids): those are answered as unsupported. Every put is refused (reason 9 or 64).
#ifndef WQRPC_PROPS_VOB_TAG_PROPS_H
#define WQRPC_PROPS_VOB_TAG_PROPS_H

#include "server/tav/wqrpc/props/props_resource.h"
#include "server/tav/wqrpc/registry/vob_tag_entry.h"

#include <memory>

namespace WqRpc {

class VobTagProps : public PropsResource {
 public:
  // Takes the entry.
  VobTagProps(rgy_entry_t entry, const Kesh::UString& tag, const Kesh::UString& region);
  ~VobTagProps() override;

  void fetch_prop(FetchPropResponses& sink, int32_t prop_id) override;
  const std::set<int32_t>& supported_properties() const override;

 private:
  std::unique_ptr<VobTagEntry> entry_;
  Kesh::UString tag_;
  Kesh::UString region_;
};

}  // namespace WqRpc

#endif
