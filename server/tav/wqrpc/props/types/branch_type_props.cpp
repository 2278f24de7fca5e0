/*
 * Holds one branch type and passes it to the base class as a plain named object.
 */
#include "server/tav/wqrpc/props/types/branch_type_props.h"

namespace WqRpc {

BranchTypeProps::BranchTypeProps(const SUM_BranchType& type) : type_(type) {}

BranchTypeProps::~BranchTypeProps() = default;

SUM_NamedObject BranchTypeProps::get_sum_named_object() { return type_; }

}  // namespace WqRpc
