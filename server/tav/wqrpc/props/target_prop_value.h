// Put values that refer to objects: one reference (value types 1 repository, 4 view, 8 activity,
// 9 baseline, 14 stream) or a list of references (100016, a list of activities). Decoded only.
//
// Wire form of a reference: the enum target type, then the target (marshal kind and record,
// server/tav/wqrpc/targets/target_resource_arg.h). A list: int n, then n references; a count of 0 or less
// is the empty list, one the rest of the call record cannot hold fails the decode.
#ifndef WQRPC_PROPS_TARGET_PROP_VALUE_H
#define WQRPC_PROPS_TARGET_PROP_VALUE_H

#include "server/tav/tavrpc/props/prop_value.h"
#include "server/tav/wqrpc/targets/target_resource_arg.h"

namespace WqRpc {

// The payload of a reference: a fresh target of the type read.
bool_t xdr_prop_payload(XDR* xdrs, TargetResourceArg* target);

using TargetPropValue = TavRpc::PropValue<TargetResourceArg>;
using TargetListPropValue = TavRpc::ListPropValue<TargetResourceArg>;

}  // namespace WqRpc

#endif
