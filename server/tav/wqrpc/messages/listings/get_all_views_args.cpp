/*
 * Decoding reads the correlator alone, freeing has nothing to do, and encoding is refused.
 */
#include "server/tav/wqrpc/messages/listings/get_all_views_args.h"

namespace WqRpc {

bool_t GetAllViewsArgs::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_DECODE) return xdrs->x_op == XDR_FREE;
  return xdr_correlator(xdrs);
}

}  // namespace WqRpc
