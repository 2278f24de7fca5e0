/*
 * Writes the bind_activity reply, with the failure flag choosing between the activity and an
 * exception built from the detail text.
 */
#include "server/tav/wqrpc/messages/bind_activity_resp.h"

#include "server/tav/tavrpc/exception_encoder.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/wqrpc/targets/wqrpc_xdr.h"

namespace WqRpc {

bool_t BindActivityResp::xdr(XDR* xdrs) {
  // Freeing succeeds without doing anything; decoding returns false.
  if (xdrs->x_op != XDR_ENCODE) return xdrs->x_op == XDR_FREE;
  bool_t failed = failed_ ? 1 : 0;
  if (!xdr_bool(xdrs, &failed)) return false;
  if (!failed_) return xdr_vob_object(xdrs, activity_);
  const TavRpc::InternalErrorException error(detail_, nullptr);
  return TavRpc::xdr_exception(xdrs, &error);
}

}  // namespace WqRpc
