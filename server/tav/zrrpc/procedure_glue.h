// What each row of the procedure table needs: the argument factory, the typed argument decoder and result
// encoder, and the guarded downcast that they and the handlers use.
#ifndef ZRRPC_PROCEDURE_GLUE_H
#define ZRRPC_PROCEDURE_GLUE_H

#include "lib/tavrpcsvc/xdr.h"
#include "server/tav/zrrpc/xdr_object.h"

#include <new>

namespace ZrRpc {

// Raises Kesh::TAVException reason 40 with catalogue entry 44 naming `name`.
[[noreturn]] void raise_bad_cast(const char* name);

// The object as a T. A null object raises with the name "non-null"; an object of another class raises with
// `name`.
template <class T, class Base>
T* checked_cast(Base* object, const char* name) {
  if (object == nullptr) {
    raise_bad_cast("non-null");
  }
  T* typed = dynamic_cast<T*>(object);
  if (typed == nullptr) {
    raise_bad_cast(name);
  }
  return typed;
}

template <class T>
XdrObject* make_args(void* storage) {
  return new (storage) T();
}

// Only the decode direction does anything; the arguments are destroyed by the dispatcher, not freed here.
template <class T>
bool_t decode_args(XDR* xdrs, void* object) {
  if (xdrs->x_op != XDR_DECODE) {
    return 0;
  }
  return checked_cast<T>(static_cast<XdrObject*>(object), "T")->xdr(xdrs);
}

// Encodes a result, first writing the "is error" = FALSE flag when the row has a leading flag (the others
// write it themselves, or have an empty body); the free direction deletes the result.
template <class R, bool LeadingFlag>
bool_t encode_result(XDR* xdrs, void* object) {
  switch (xdrs->x_op) {
    case XDR_ENCODE: {
      if (LeadingFlag) {
        bool is_error = false;
        if (!xdr_cpp_bool(xdrs, &is_error)) {
          return 0;
        }
      }
      return checked_cast<R>(static_cast<XdrObject*>(object), "T")->xdr(xdrs);
    }
    case XDR_FREE: delete static_cast<XdrObject*>(object); return 1;
    case XDR_DECODE: return 0;
  }
  return 0;
}

}  // namespace ZrRpc

#endif
