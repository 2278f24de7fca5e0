// The pattern every procedure-table row of both servers is made of: the argument factory that builds the
// arguments in the dispatcher's own storage, the holder that destroys them there, the typed argument decoder,
// the result encoders (plain, or with the leading "is error" = FALSE) and the guarded downcast. Each server
// names its own refusal of a failed downcast (`Raise`, given the expected class name; it must throw).
#ifndef TAVCOMMON_PROCEDURE_GLUE_H
#define TAVCOMMON_PROCEDURE_GLUE_H

#include "server/tav/common/text_xdr.h"
#include "server/tav/common/xdr_object.h"

#include <new>
#include <typeinfo>

#include "lib/tavrpcsvc/xdr/xdr.h"

namespace TavCommon {

using RaiseBadCast = void (*)(const char* name);

// The object as a T. A null object raises with the name "non-null"; an object of another class raises with
// `name`.
template <class T, RaiseBadCast Raise, class Base>
T* checked_cast(Base* object, const char* name) {
  if (object == nullptr) {
    Raise("non-null");
  }
  // An object made as a T (the usual case) is found from its most derived address without searching the
  // class tree, which a T with virtual bases makes costly.
  if (typeid(*object) == typeid(T)) {
    return static_cast<T*>(dynamic_cast<void*>(object));
  }
  T* typed = dynamic_cast<T*>(object);
  if (typed == nullptr) {
    Raise(name);
  }
  return typed;
}

template <class T>
XdrObject* make_args(void* storage) {
  return new (storage) T();
}

// Only the decode direction does anything; the arguments are destroyed by the dispatcher, not freed here.
template <class T, RaiseBadCast Raise>
bool_t decode_args(XDR* xdrs, void* object) {
  if (xdrs->x_op != XDR_DECODE) {
    return 0;
  }
  return checked_cast<T, Raise>(static_cast<XdrObject*>(object), "T")->xdr(xdrs);
}

// Encodes a result, first writing the "is error" = FALSE flag when the row has a leading flag (the others
// write it themselves, or have an empty body); the free direction deletes the result.
template <class R, bool LeadingFlag, RaiseBadCast Raise>
bool_t encode_result(XDR* xdrs, void* object) {
  switch (xdrs->x_op) {
    case XDR_ENCODE: {
      if (LeadingFlag) {
        bool is_error = false;
        if (!xdr_byte_bool(xdrs, &is_error)) {
          return 0;
        }
      }
      return checked_cast<R, Raise>(static_cast<XdrObject*>(object), "T")->xdr(xdrs);
    }
    case XDR_FREE: delete static_cast<XdrObject*>(object); return 1;
    case XDR_DECODE: return 0;
  }
  return 0;
}

// Owns the argument object of one call, which lives in the dispatcher's storage: freeing runs its destructor
// but leaves the storage alone.
class ArgsHolder {
 public:
  ArgsHolder() : args_(nullptr) {}
  ~ArgsHolder() { free(); }
  ArgsHolder(const ArgsHolder&) = delete;
  ArgsHolder& operator=(const ArgsHolder&) = delete;

  void hold(XdrObject* object) { args_ = object; }
  XdrObject* args() const { return args_; }
  bool free() {
    if (args_ == nullptr) {
      return true;
    }
    XdrObject* object = args_;
    args_ = nullptr;
    object->~XdrObject();
    return true;
  }

 private:
  XdrObject* args_;
};

}  // namespace TavCommon

#endif
