// The provider of an element type (target type 20): the properties every type has, and
//
//   WQ:merge-type (142)     auto, user, never (the tag WQ:merge-type-nevero) or copy
//   WQ:type-manager (193)   the name of the element type's type manager
#ifndef WQRPC_PROPS_ELEMENT_TYPE_PROPS_H
#define WQRPC_PROPS_ELEMENT_TYPE_PROPS_H

#include "platform/vcstore/oxa/sum_oxa.h"
#include "server/tav/wqrpc/props/types/vob_object_type_props.h"

namespace WqRpc {

class ElementTypeProps : public VobObjectTypeProps {
 public:
  explicit ElementTypeProps(const SUM_NamedObject& type);
  ~ElementTypeProps() override;

  void fetch_prop(FetchPropResponses& sink, int32_t prop_id) override;
  const std::set<int32_t>& supported_properties() const override;

  SUM_NamedObject get_sum_named_object() override;

 private:
  SUM_NamedObject type_;
};

}  // namespace WqRpc

#endif
