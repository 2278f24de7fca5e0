// The root of every wire message of both servers, and the empty message.
//
// Every wire operation returns a truth value: non-zero for success, 0 for failure; a failure makes its
// caller fail in turn, up to the dispatcher.
#ifndef TAVCOMMON_XDR_OBJECT_H
#define TAVCOMMON_XDR_OBJECT_H

#include "lib/tavrpcsvc/xdr/xdr.h"

namespace TavCommon {

// An argument or result of a procedure. `xdr` performs the direction of the stream it is given: encode
// writes the fields, decode reads them into the object, free releases what a decode allocated.
class XdrObject {
 public:
  virtual ~XdrObject();
  virtual bool_t xdr(XDR* xdrs) = 0;

  // The resume key of the call whose reply this result is, when the reply goes out through an
  // interaction-request handler; the object does not own the text. Null otherwise.
  void set_resume_key(const char* key) { resume_key_ = key; }
  const char* resume_key() const { return resume_key_; }

 private:
  const char* resume_key_ = nullptr;
};

// The argument and result of procedures that carry no data: reads and writes nothing.
class XdrVoid : public XdrObject {
 public:
  bool_t xdr(XDR* xdrs) override;
};

}  // namespace TavCommon

#endif
