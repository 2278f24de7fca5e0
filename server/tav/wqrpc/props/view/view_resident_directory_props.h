// The provider of a directory seen through a view (target type 10): the properties of a view-resident file
// or directory, and
//
//   is-vob-root (112)                 whether it is its repository's root directory
//   CTG:child-list (352), CTG:child-map (353)   the names of its entries the view resolves, in name order
//                                     (empty MPT:resource-list and MPT:child-map for an empty directory)
#ifndef WQRPC_PROPS_VIEW_RESIDENT_DIRECTORY_PROPS_H
#define WQRPC_PROPS_VIEW_RESIDENT_DIRECTORY_PROPS_H

#include "server/tav/wqrpc/props/view/view_resident_non_slink_props.h"

namespace WqRpc {

class ViewResidentDirectoryProps : public ViewResidentNonSlinkProps {
 public:
  explicit ViewResidentDirectoryProps(const FsoHandle& handle);
  ~ViewResidentDirectoryProps() override;

  void fetch_prop(FetchPropResponses& sink, int32_t prop_id) override;
  const std::set<int32_t>& supported_properties() const override;
};

}  // namespace WqRpc

#endif
