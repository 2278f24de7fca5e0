// The provider of an Oxa component (target type 9).
//
//   WQ:has-root-directory-element (81), WQ:root-directory-element (168), WQ:initial-baseline (92)
//
// Puts: those of the named object.
#ifndef WQRPC_PROPS_OXA_COMPONENT_PROPS_H
#define WQRPC_PROPS_OXA_COMPONENT_PROPS_H

#include "server/tav/wqrpc/props/oxa/oxa_named_object_props.h"

namespace WqRpc {

class OxaComponentProps : public OxaNamedObjectProps {
 public:
  explicit OxaComponentProps(const SUM_Component& component);
  ~OxaComponentProps() override;

  const std::set<int32_t>& supported_properties() const override;
  void fetch_prop(FetchPropResponses& sink, int32_t prop_id) override;
  SUM_NamedObject get_sum_named_object() override;

 private:
  SUM_Component component_;
};

}  // namespace WqRpc

#endif
