// The provider of a label type (target type 25): the properties every type has.
#ifndef WQRPC_PROPS_LABEL_TYPE_PROPS_H
#define WQRPC_PROPS_LABEL_TYPE_PROPS_H

#include "platform/vcstore/vob/sum/sum_type_objects.h"
#include "server/tav/wqrpc/props/types/vob_object_type_props.h"

namespace WqRpc {

class LabelTypeProps : public VobObjectTypeProps {
 public:
  explicit LabelTypeProps(const SUM_LabelType& type);
  ~LabelTypeProps() override;

  SUM_NamedObject get_sum_named_object() override;

 private:
  SUM_LabelType type_;
};

}  // namespace WqRpc

#endif
