// The arguments of get (procedure 19), after the ARM correlator: the file version or view-resident file
// whose contents are sent (a target), and the number of bytes per reply chunk (an int).
//
// The chunk size is the size of the one buffer the reply allocates, so it is bounded while decoding: a size
// outside 1 to 16 MiB fails the decode (garbage arguments), as the downloads of the other server do.
#ifndef WQRPC_MESSAGES_GET_ARGS_H
#define WQRPC_MESSAGES_GET_ARGS_H

#include "server/tav/wqrpc/messages/generic_op_args.h"
#include "server/tav/wqrpc/messages/session_arg.h"

#include "lib/pellutil/ustring.h"

namespace WqRpc {

class GetArgs : public SessionArg, public GenericOpArgs {
 public:
  static constexpr int MAX_CHUNK_SIZE = 16 * 1024 * 1024;

  bool_t xdr_operation(XDR* xdrs) override;
  // The target's URI labels the call's ARM transaction.
  Kesh::UString arm_uri() override;

  int chunk_size() const { return chunk_size_; }
  // The path of the file holding the contents: the clear-text copy of a view-resident file, or the
  // content-store file of a version. Other target types raise the internal-error exception; library
  // failures raise through the status record.
  Kesh::UString pathname();

 private:
  int chunk_size_ = 0;
};

}  // namespace WqRpc

#endif
