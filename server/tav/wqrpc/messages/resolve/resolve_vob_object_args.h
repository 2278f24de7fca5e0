// The arguments of resolve_vob_object (procedure 9), after the ARM correlator: the path to resolve into a
// repository object (a text).
#ifndef WQRPC_MESSAGES_RESOLVE_VOB_OBJECT_ARGS_H
#define WQRPC_MESSAGES_RESOLVE_VOB_OBJECT_ARGS_H

#include "server/tav/wqrpc/messages/session_arg.h"

#include "lib/pellutil/ustring.h"

namespace WqRpc {

class ResolveVobObjectArgs : public SessionArg {
 public:
  bool_t xdr_operation(XDR* xdrs) override;

  Kesh::UString pathname() const { return pathname_; }

 private:
  Kesh::UString pathname_;
};

}  // namespace WqRpc

#endif
