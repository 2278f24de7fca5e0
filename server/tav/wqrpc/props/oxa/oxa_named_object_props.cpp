/*
 * Forwards puts and fetches unchanged to VobObjectProps and supplies its repository object by
 * converting what a subclass returns from get_sum_named_object.
 */
#include "server/tav/wqrpc/props/oxa/oxa_named_object_props.h"

namespace WqRpc {

OxaNamedObjectProps::OxaNamedObjectProps() = default;

OxaNamedObjectProps::~OxaNamedObjectProps() = default;

void OxaNamedObjectProps::put_prop(TavRpc::BasePropValue& value) { VobObjectProps::put_prop(value); }

void OxaNamedObjectProps::fetch_prop(FetchPropResponses& sink, int32_t prop_id) {
  VobObjectProps::fetch_prop(sink, prop_id);
}

SUM_VobObject OxaNamedObjectProps::get_sum_vob_object() { return get_sum_named_object(); }

}  // namespace WqRpc
