// Request of deliver_change_context (procedure 10): the session header, then the list of operations to
// deliver, each introduced by TRUE and its kind code (0 to 11) and followed by its body, the list ended by
// FALSE.
//
// The request owns its operations and destroys them with itself.
#ifndef ZRRPC_DELIVER_CHANGE_CONTEXT_ARGS_H
#define ZRRPC_DELIVER_CHANGE_CONTEXT_ARGS_H

#include <memory>
#include <string>
#include <vector>

#include "lib/pellutil/ustring.h"
#include "server/tav/zrrpc/calls/request_header.h"
#include "server/tav/zrrpc/records/deliver_operation.h"

namespace ZrRpc {

class DeliverChangeContextArgs : public SessionArg {
 public:
  typedef std::vector<std::unique_ptr<DeliverOperation>>::const_iterator OpIter;

  DeliverChangeContextArgs() = default;
  ~DeliverChangeContextArgs() override;

  bool_t xdr_operation(XDR* xdrs) override { return xdr_body(xdrs); }
  // "<dbset>/<user database>" of the session's database; empty without a user session.
  Kesh::UString arm_uri() override;
  // "<header text> :: (ops_size:<number of operations>)".
  std::string trace_string() override;

  // Reads the list, appending each operation once its body has been read. A kind code outside 0 to 11
  // raises Kesh::TAVException reason 40 with no message; a body that cannot be read fails the decode and the
  // half-read operation goes at once.
  bool_t xdr_body(XDR* xdrs);

  OpIter ops_begin() const { return operations_.begin(); }
  OpIter ops_end() const { return operations_.end(); }
  size_t ops_size() const { return operations_.size(); }

 private:
  std::vector<std::unique_ptr<DeliverOperation>> operations_;
};

}  // namespace ZrRpc

#endif
