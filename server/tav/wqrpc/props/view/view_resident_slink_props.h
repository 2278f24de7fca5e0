// The provider of a symbolic link seen through a view (target type 12): the properties of every
// view-resident object; the properties of a version (those a file or directory answers) are refused with
// reason 17.
#ifndef WQRPC_PROPS_VIEW_RESIDENT_SLINK_PROPS_H
#define WQRPC_PROPS_VIEW_RESIDENT_SLINK_PROPS_H

#include "server/tav/wqrpc/props/view/view_resident_fso_props.h"

namespace WqRpc {

class ViewResidentSlinkProps : public ViewResidentFsoProps {
 public:
  explicit ViewResidentSlinkProps(const FsoHandle& handle);
  ~ViewResidentSlinkProps() override;

  void fetch_prop(FetchPropResponses& sink, int32_t prop_id) override;
};

}  // namespace WqRpc

#endif
