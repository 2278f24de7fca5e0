/*
 * Picks the value class for a put property from its type code, then lets the new object decode its
 * own body from the stream.
 */
#include "server/tav/wqrpc/messages/put_props_args.h"

#include "server/tav/wqrpc/props/prop_value_types.h"
#include "server/tav/wqrpc/props/target_prop_value.h"

namespace WqRpc {

PutPropsArgs::PutPropsArgs() = default;

PutPropsArgs::~PutPropsArgs() = default;

bool_t PutPropsArgs::xdr_value(XDR* xdrs, int32_t prop_id, int32_t value_type,
                               TavRpc::BasePropValue** value) {
  switch (value_type) {
    case PVT_VOB:
    case PVT_VIEW:
    case PVT_ACTIVITY:
    case PVT_BASELINE:
    case PVT_STREAM: *value = new TargetPropValue(prop_id, value_type); break;
    case PVT_ACTIVITY_LIST: *value = new TargetListPropValue(prop_id, value_type); break;
    default: return TavRpc::PutPropsArgs::xdr_value(xdrs, prop_id, value_type, value);
  }
  // The object is already in *value when its decoding fails, so the caller still holds it after a
  // 0 return.
  return (*value)->xdr(xdrs);
}

}  // namespace WqRpc
