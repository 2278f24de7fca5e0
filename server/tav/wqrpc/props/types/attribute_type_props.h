// The provider of an attribute type (target type 16): the properties every type has.
#ifndef WQRPC_PROPS_ATTRIBUTE_TYPE_PROPS_H
#define WQRPC_PROPS_ATTRIBUTE_TYPE_PROPS_H

#include "platform/vcstore/oxa/sum_oxa.h"
#include "server/tav/wqrpc/props/types/vob_object_type_props.h"

namespace WqRpc {

class AttributeTypeProps : public VobObjectTypeProps {
 public:
  explicit AttributeTypeProps(const SUM_NamedObject& type);
  ~AttributeTypeProps() override;

  SUM_NamedObject get_sum_named_object() override;

 private:
  SUM_NamedObject type_;
};

}  // namespace WqRpc

#endif
