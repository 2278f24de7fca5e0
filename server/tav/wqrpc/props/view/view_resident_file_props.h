// The provider of a file seen through a view (target type 11): see view_resident_non_slink_props.h.
#ifndef WQRPC_PROPS_VIEW_RESIDENT_FILE_PROPS_H
#define WQRPC_PROPS_VIEW_RESIDENT_FILE_PROPS_H

#include "server/tav/wqrpc/props/view/view_resident_non_slink_props.h"

namespace WqRpc {

class ViewResidentFileProps : public ViewResidentNonSlinkProps {
 public:
  explicit ViewResidentFileProps(const FsoHandle& handle);
  ~ViewResidentFileProps() override;
};

}  // namespace WqRpc

#endif
