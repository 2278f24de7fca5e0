// The provider of a hyperlink type (target type 23): the properties every type has.
#ifndef WQRPC_PROPS_HYPERLINK_TYPE_PROPS_H
#define WQRPC_PROPS_HYPERLINK_TYPE_PROPS_H

#include "platform/vcstore/oxa/sum_oxa.h"
#include "server/tav/wqrpc/props/types/vob_object_type_props.h"

namespace WqRpc {

class HyperlinkTypeProps : public VobObjectTypeProps {
 public:
  explicit HyperlinkTypeProps(const SUM_NamedObject& type);
  ~HyperlinkTypeProps() override;

  SUM_NamedObject get_sum_named_object() override;

 private:
  SUM_NamedObject type_;
};

}  // namespace WqRpc

#endif
