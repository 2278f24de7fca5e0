/*
 * Writes a resolved object's type, database id and oid as one reply, stopping at the first field
 * that fails to encode.
 */
#include "server/tav/wqrpc/messages/resolve/resolve_vob_object_resp.h"

#include "server/tav/wqrpc/targets/wqrpc_xdr.h"

namespace WqRpc {

bool_t ResolveVobObjectResp::xdr(XDR* xdrs) {
  // Freeing succeeds with nothing to do; decoding is refused.
  if (xdrs->x_op != XDR_ENCODE) return xdrs->x_op == XDR_FREE;
  // xdr_enum works through an enum_t pointer, so the int member goes through a local copy.
  enum_t kind = kind_;
  return xdr_enum(xdrs, &kind) && xdr_dbid(xdrs, &dbid_) && xdr_oid(xdrs, &oid_);
}

}  // namespace WqRpc
