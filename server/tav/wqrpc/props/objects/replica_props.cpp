/*
 * Holds a replica as a repository object and hands it to VobObjectProps, which answers the
 * properties.
 */
#include "server/tav/wqrpc/props/objects/replica_props.h"

namespace WqRpc {

ReplicaProps::ReplicaProps(const SUM_VobObject& replica) : replica_(replica) {}

ReplicaProps::~ReplicaProps() = default;

SUM_VobObject ReplicaProps::get_sum_vob_object() { return replica_; }

}  // namespace WqRpc
