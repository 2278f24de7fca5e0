/*
 * Holds one label type and passes it to the base class as a plain named object.
 */
#include "server/tav/wqrpc/props/types/label_type_props.h"

namespace WqRpc {

LabelTypeProps::LabelTypeProps(const SUM_LabelType& type) : type_(type) {}

LabelTypeProps::~LabelTypeProps() = default;

SUM_NamedObject LabelTypeProps::get_sum_named_object() { return type_; }

}  // namespace WqRpc
