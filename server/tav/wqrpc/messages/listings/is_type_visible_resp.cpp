/*
 * Encodes the stored int as one XDR bool, so any nonzero value, such as 2, goes out as TRUE.
 */
#include "server/tav/wqrpc/messages/listings/is_type_visible_resp.h"

namespace WqRpc {

bool_t IsTypeVisibleResp::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_ENCODE) return xdrs->x_op == XDR_FREE;
  bool_t visible = visible_ != 0;
  return xdr_bool(xdrs, &visible);
}

}  // namespace WqRpc
