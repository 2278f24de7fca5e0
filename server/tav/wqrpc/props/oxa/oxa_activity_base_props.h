// The base of the providers of activities, streams, projects and folders: the objects that carry a title.
#ifndef WQRPC_PROPS_OXA_ACTIVITY_BASE_PROPS_H
#define WQRPC_PROPS_OXA_ACTIVITY_BASE_PROPS_H

#include "server/tav/wqrpc/props/oxa/oxa_named_object_props.h"

namespace WqRpc {

class OxaActivityBaseProps : public OxaNamedObjectProps {
 public:
  OxaActivityBaseProps();
  ~OxaActivityBaseProps() override;

  const std::set<int32_t>& supported_properties() const override;
  void fetch_prop(FetchPropResponses& sink, int32_t prop_id) override;
  SUM_NamedObject get_sum_named_object() override;

  // The object.
  virtual SUM_ActivityBase get_sum_activity_base() = 0;
};

}  // namespace WqRpc

#endif
