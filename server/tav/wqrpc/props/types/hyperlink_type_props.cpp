/*
 * Holds its own copy of one hyperlink type, which the base class asks for when it needs the
 * object.
 */
#include "server/tav/wqrpc/props/types/hyperlink_type_props.h"

namespace WqRpc {

HyperlinkTypeProps::HyperlinkTypeProps(const SUM_NamedObject& type) : type_(type) {}

HyperlinkTypeProps::~HyperlinkTypeProps() = default;

SUM_NamedObject HyperlinkTypeProps::get_sum_named_object() { return type_; }

}  // namespace WqRpc
