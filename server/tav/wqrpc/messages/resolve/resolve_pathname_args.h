// The arguments of resolve_pathname (procedure 10), after the ARM correlator: the view name (view_name.h),
// the path within the view (a text) and a bool: follow a symbolic link, and answer its text.
#ifndef WQRPC_MESSAGES_RESOLVE_PATHNAME_ARGS_H
#define WQRPC_MESSAGES_RESOLVE_PATHNAME_ARGS_H

#include "server/tav/wqrpc/messages/session_arg.h"
#include "server/tav/wqrpc/views/view_name.h"

#include "lib/pellutil/ustring.h"

namespace WqRpc {

class ResolvePathnameArgs : public SessionArg {
 public:
  bool_t xdr_operation(XDR* xdrs) override;

  const ViewName& view() const { return view_; }
  const Kesh::UString& pathname() const { return pathname_; }
  bool flag() const { return flag_; }
  // The path in the server code page, converted on the first call and kept; null when it holds a zero
  // character or its code-page form does not fit 1023 bytes (such a path names nothing). A character the
  // code page lacks raises the character-encoding exception.
  const char* native_pathname();

 private:
  ViewName view_;
  Kesh::UString pathname_;
  bool flag_ = false;
  bool converted_ = false;
  bool fits_ = false;
  char native_[1024] = {};
};

}  // namespace WqRpc

#endif
