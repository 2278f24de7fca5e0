// The provider of a replica of a repository (target type 33): the properties of a named repository object.
#ifndef WQRPC_PROPS_REPLICA_PROPS_H
#define WQRPC_PROPS_REPLICA_PROPS_H

#include "server/tav/wqrpc/props/objects/vob_object_props.h"

namespace WqRpc {

class ReplicaProps : public VobObjectProps {
 public:
  explicit ReplicaProps(const SUM_VobObject& replica);
  ~ReplicaProps() override;

  SUM_VobObject get_sum_vob_object() override;

 private:
  SUM_VobObject replica_;
};

}  // namespace WqRpc

#endif
