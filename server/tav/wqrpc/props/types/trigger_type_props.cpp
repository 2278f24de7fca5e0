/*
 * Holds its own copy of one trigger type and gives it to the base class on request.
 */
#include "server/tav/wqrpc/props/types/trigger_type_props.h"

namespace WqRpc {

TriggerTypeProps::TriggerTypeProps(const SUM_NamedObject& type) : type_(type) {}

TriggerTypeProps::~TriggerTypeProps() = default;

SUM_NamedObject TriggerTypeProps::get_sum_named_object() { return type_; }

}  // namespace WqRpc
