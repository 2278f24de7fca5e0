// The program's side of the procedure-row pattern (server/tav/common/procedure_glue.h): its checked casts,
// which refuse with reason 40 and program message 38 naming the expected class ("non-null" for a missing
// object), and the row functions built on them. The argument and result xdr functions pass the name "T".
#ifndef WQRPC_PROCEDURE_GLUE_H
#define WQRPC_PROCEDURE_GLUE_H

#include "server/tav/common/procedure_glue.h"

#include "lib/tavrpcsvc/xdr/xdr.h"

namespace WqRpc {

using TavCommon::XdrObject;

// Raises Kesh::TAVException reason 40 with program message 38 naming `name`.
[[noreturn]] void raise_bad_cast(const char* name);

template <class T>
T* checked_args_cast(XdrObject* object, const char* name) {
  return TavCommon::checked_cast<T, raise_bad_cast>(object, name);
}

template <class T>
T* checked_result_cast(XdrObject* object, const char* name) {
  return TavCommon::checked_cast<T, raise_bad_cast>(object, name);
}

template <class T>
bool_t decode_args(XDR* xdrs, void* object) {
  return TavCommon::decode_args<T, raise_bad_cast>(xdrs, object);
}

// The plain encoder: the result alone.
template <class R>
bool_t encode_plain(XDR* xdrs, void* object) {
  return TavCommon::encode_result<R, false, raise_bad_cast>(xdrs, object);
}

// The flagged encoder: FALSE (no error), then the result.
template <class R>
bool_t encode_flagged(XDR* xdrs, void* object) {
  return TavCommon::encode_result<R, true, raise_bad_cast>(xdrs, object);
}

}  // namespace WqRpc

#endif
