// The reply of resolve_pathname (procedure 10), after the leading FALSE: the handle's object kind (an enum,
// view_fso_handle.h), the file-system handle (fso_handle.h), a bool saying whether a text follows, and the
// link text when it does. Everything the encoding needs from the libraries is read when the reply is made,
// so a failure ends the call with an error reply instead of a half-written one.
#ifndef WQRPC_MESSAGES_RESOLVE_PATHNAME_RESP_H
#define WQRPC_MESSAGES_RESOLVE_PATHNAME_RESP_H

#include "server/tav/tavrpc/xdr_object.h"
#include "server/tav/wqrpc/views/fso_handle.h"

#include "lib/pellutil/ustring.h"

namespace WqRpc {

class ResolvePathnameResp : public TavRpc::XdrObject {
 public:
  ResolvePathnameResp(const FsoHandle& handle, bool has_text, const Kesh::UString& text);
  // Encoding only.
  bool_t xdr(XDR* xdrs) override;

 private:
  FsoHandle handle_;
  int fso_type_;
  FsoHandle::Encoded encoded_;
  bool has_text_;
  Kesh::UString text_;
};

}  // namespace WqRpc

#endif
