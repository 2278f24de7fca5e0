/*
 * Fits titled objects into the named-object provider: a subclass supplies the activity base, which
 * is handed on as the named object.
 */
#include "server/tav/wqrpc/props/oxa/oxa_activity_base_props.h"

namespace WqRpc {

OxaActivityBaseProps::OxaActivityBaseProps() = default;

OxaActivityBaseProps::~OxaActivityBaseProps() = default;

// Copies the set of VobObjectProps once, for all instances.
const std::set<int32_t>& OxaActivityBaseProps::supported_properties() const {
  static const std::set<int32_t> ids = VobObjectProps::supported_properties();
  return ids;
}

void OxaActivityBaseProps::fetch_prop(FetchPropResponses& sink, int32_t prop_id) {
  OxaNamedObjectProps::fetch_prop(sink, prop_id);
}

SUM_NamedObject OxaActivityBaseProps::get_sum_named_object() { return get_sum_activity_base(); }

}  // namespace WqRpc
