// The provider of a registry region (target type 1).
//
//   WQ:view-tag-list (215)   the view tags of the region: a list of view-tag values (5)
//   WQ:vob-tag-list (223)    the VOB tags of the region: a list of VOB-tag values (2)
//   TEAM:display-name (1061) the region's name
//
// A tag list reads the registry in batches of 100 entries and lists each entry with a tag (in canonical
// form) and the region; an entry without a tag is left out. A region without tags is the empty
// MPT:resource-list value, not an empty list. A registry failure on the way is the property's error, so a
// list cut short ends with the error item and its list end and never reads as complete.
//
// Its supported set also names ids it does not answer: those are answered as unsupported. Every put is
// refused (reason 9 or 64).
#ifndef WQRPC_PROPS_RGY_REGION_PROPS_H
#define WQRPC_PROPS_RGY_REGION_PROPS_H

#include "server/tav/wqrpc/props/props_resource.h"

namespace WqRpc {

class RgyRegionProps : public PropsResource {
 public:
  explicit RgyRegionProps(const Kesh::UString& region);
  ~RgyRegionProps() override;

  void fetch_prop(FetchPropResponses& sink, int32_t prop_id) override;
  const std::set<int32_t>& supported_properties() const override;

 private:
  // The tags of one registry entry kind (1 view tag, 3 VOB tag) as values of `value_type`.
  void record_tag_list(FetchPropResponses& sink, int entry_kind, int32_t value_type);

  Kesh::UString region_;
};

}  // namespace WqRpc

#endif
