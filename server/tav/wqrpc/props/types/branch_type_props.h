// The provider of a branch type (target type 17): the properties every type has.
#ifndef WQRPC_PROPS_BRANCH_TYPE_PROPS_H
#define WQRPC_PROPS_BRANCH_TYPE_PROPS_H

#include "platform/vcstore/vob/sum/sum_type_objects.h"
#include "server/tav/wqrpc/props/types/vob_object_type_props.h"

namespace WqRpc {

class BranchTypeProps : public VobObjectTypeProps {
 public:
  explicit BranchTypeProps(const SUM_BranchType& type);
  ~BranchTypeProps() override;

  SUM_NamedObject get_sum_named_object() override;

 private:
  SUM_BranchType type_;
};

}  // namespace WqRpc

#endif
