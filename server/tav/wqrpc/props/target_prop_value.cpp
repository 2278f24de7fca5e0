/*
 * Decodes an object reference by reading its target type first, because the target needs it to
 * decode the rest.
 */
#include "server/tav/wqrpc/props/target_prop_value.h"

namespace WqRpc {

bool_t xdr_prop_payload(XDR* xdrs, TargetResourceArg* target) {
  if (xdrs->x_op != XDR_DECODE) return 0;
  enum_t type = 0;
  if (!xdr_enum(xdrs, &type)) return 0;
  *target = TargetResourceArg();
  // Set after the reset, which would wipe it, and before the target decodes itself.
  target->set_type(type);
  return target->xdr(xdrs);
}

}  // namespace WqRpc
