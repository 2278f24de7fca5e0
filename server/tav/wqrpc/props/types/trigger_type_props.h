// The provider of a trigger type (target type 27): the properties every type has.
#ifndef WQRPC_PROPS_TRIGGER_TYPE_PROPS_H
#define WQRPC_PROPS_TRIGGER_TYPE_PROPS_H

#include "platform/vcstore/oxa/sum_oxa.h"
#include "server/tav/wqrpc/props/types/vob_object_type_props.h"

namespace WqRpc {

class TriggerTypeProps : public VobObjectTypeProps {
 public:
  explicit TriggerTypeProps(const SUM_NamedObject& type);
  ~TriggerTypeProps() override;

  SUM_NamedObject get_sum_named_object() override;

 private:
  SUM_NamedObject type_;
};

}  // namespace WqRpc

#endif
