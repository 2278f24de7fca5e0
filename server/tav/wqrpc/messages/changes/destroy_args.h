// The arguments of destroy (procedure 11), after the ARM correlator: the object to destroy (a target) and
// the comment handed to each repository destroy call (a text).
#ifndef WQRPC_MESSAGES_DESTROY_ARGS_H
#define WQRPC_MESSAGES_DESTROY_ARGS_H

#include "server/tav/wqrpc/messages/generic_op_args.h"
#include "server/tav/wqrpc/messages/session_arg.h"

#include "lib/pellutil/ustring.h"

namespace WqRpc {

class DestroyArgs : public SessionArg, public GenericOpArgs {
 public:
  bool_t xdr_operation(XDR* xdrs) override;

  Kesh::UString comment() const { return comment_; }

 private:
  Kesh::UString comment_;
};

}  // namespace WqRpc

#endif
