/*
 * Holds its own copy of one attribute type and hands it to the base class, which answers the
 * properties.
 */
#include "server/tav/wqrpc/props/types/attribute_type_props.h"

namespace WqRpc {

AttributeTypeProps::AttributeTypeProps(const SUM_NamedObject& type) : type_(type) {}

AttributeTypeProps::~AttributeTypeProps() = default;

SUM_NamedObject AttributeTypeProps::get_sum_named_object() { return type_; }

}  // namespace WqRpc
