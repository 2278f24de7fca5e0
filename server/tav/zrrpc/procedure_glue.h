// What each row of the procedure table needs: the argument factory, the typed argument decoder and result
// encoder, and the guarded downcast that they and the handlers use.
#ifndef ZRRPC_PROCEDURE_GLUE_H
#define ZRRPC_PROCEDURE_GLUE_H

#include "lib/tavrpcsvc/xdr/xdr.h"
#include "server/tav/common/procedure_glue.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/xdr_object.h"

namespace ZrRpc {

// Raises Kesh::TAVException reason 40 with catalogue entry 44 naming `name`.
[[noreturn]] void raise_bad_cast(const char* name);

// The shared pattern, with this server's refusal of a failed downcast.
template <class T, class Base>
T* checked_cast(Base* object, const char* name) {
  return TavCommon::checked_cast<T, raise_bad_cast>(object, name);
}

// A handler's typed arguments, once the trace line naming the handler and showing them is written. The line
// is made only while its level is on: it may show a whole request text.
template <class T>
T* traced_request(XdrObject* arguments, const char* name, const char* handler) {
  T* request = checked_cast<T>(arguments, name);
  if (server_trace_enabled(1)) {
    trace_handler_info(handler, request->trace_string());
  }
  return request;
}

using TavCommon::make_args;

template <class T>
bool_t decode_args(XDR* xdrs, void* object) {
  return TavCommon::decode_args<T, raise_bad_cast>(xdrs, object);
}

template <class R, bool LeadingFlag>
bool_t encode_result(XDR* xdrs, void* object) {
  return TavCommon::encode_result<R, LeadingFlag, raise_bad_cast>(xdrs, object);
}

}  // namespace ZrRpc

#endif
