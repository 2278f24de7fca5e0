#include "server/tav/zrrpc/xdr_object.h"

#include "server/tav/zrrpc/exception_encoder.h"
#include "server/tav/zrrpc/server_diagnostics.h"

#include "lib/pellutil/tav_exception.h"

namespace ZrRpc {

XdrObject::~XdrObject() = default;

bool_t XdrVoid::xdr(XDR* xdrs) {
  (void)xdrs;
  return 1;
}

bool_t xdr_error_result(XDR* xdrs, const Kesh::TAVException* exception) {
  switch (xdrs->x_op) {
    case XDR_ENCODE: {
      bool is_error = true;
      if (!xdr_cpp_bool(xdrs, &is_error)) {
        return 0;
      }
      return xdr_exception(xdrs, exception) ? 1 : 0;
    }
    case XDR_DECODE: return 0;
    case XDR_FREE: return 1;
  }
  return 0;
}

bool_t xdr_error_reply(const char* method, XDR* xdrs, const Kesh::TAVException* exception) {
  trace_exception(method, *exception);
  return xdr_error_result(xdrs, exception);
}

}  // namespace ZrRpc
