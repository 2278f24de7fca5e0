/*
 * Fixes the order of a request: the correlator first, unless the class reads it itself, then the
 * class's own fields, which are not touched when the correlator fails.
 */
#include "server/tav/wqrpc/messages/session_arg.h"

namespace WqRpc {

bool_t SessionArg::xdr(XDR* xdrs) {
  if (!omits_correlator() && !xdr_correlator(xdrs)) return 0;
  return xdr_operation(xdrs);
}

}  // namespace WqRpc
