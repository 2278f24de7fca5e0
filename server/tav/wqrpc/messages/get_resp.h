// The reply of get (procedure 19), written while it is encoded, with its own leading FALSE: the contents of
// the file the arguments name, in chunks of the arguments' chunk size, each FALSE, a byte count and the
// bytes (none for a count of 0). The last chunk is shorter than the chunk size, so contents whose size is a
// multiple of it (none at all too) end with a chunk of 0 bytes.
//
// A failure after the leading FALSE is written as TRUE and the exception, and nothing follows: the path not
// found or the target type unsupported (the exception of GetArgs::pathname), reading refused (reason 31,
// program message 104), any other failed open (the internal-error exception "Error opening file"), a read
// that fails before the end of the file (reason 69). One buffer of the chunk size is used for the whole
// reply, and the file is read once, in order.
#ifndef WQRPC_MESSAGES_GET_RESP_H
#define WQRPC_MESSAGES_GET_RESP_H

#include "server/tav/tavrpc/xdr_object.h"
#include "server/tav/wqrpc/messages/get_args.h"

namespace WqRpc {

class GetResp : public TavRpc::XdrObject {
 public:
  // The arguments outlive the reply (the dispatcher destroys them after the reply is sent).
  explicit GetResp(GetArgs& args) : args_(args) {}
  // Encoding only; false when an XDR write failed.
  bool_t xdr(XDR* xdrs) override;

 private:
  GetArgs& args_;
};

}  // namespace WqRpc

#endif
