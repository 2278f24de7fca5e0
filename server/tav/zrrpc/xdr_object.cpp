/*
 * Writes exceptions as error replies, delegating the encoding to TavCommon with the wire form of
 * zrrpc.
 */
#include "server/tav/zrrpc/xdr_object.h"

#include "server/tav/zrrpc/exception_encoder.h"
#include "server/tav/zrrpc/server_diagnostics.h"

#include "lib/pellutil/tav_exception.h"

namespace ZrRpc {

bool_t xdr_error_result(XDR* xdrs, const Kesh::TAVException* exception) {
  return TavCommon::xdr_error_reply(xdrs, exception, exception_wire_form());
}

// `exception` must not be null: it is dereferenced for the trace before anything is written.
bool_t xdr_error_reply(const char* method, XDR* xdrs, const Kesh::TAVException* exception) {
  trace_exception(method, *exception);
  return xdr_error_result(xdrs, exception);
}

}  // namespace ZrRpc
