// The arguments of make_merge_arrow (procedure 23), after the ARM correlator: the version merged from (the
// first target) and the version merged to (the second).
#ifndef WQRPC_MESSAGES_MAKE_MERGE_ARROW_ARGS_H
#define WQRPC_MESSAGES_MAKE_MERGE_ARROW_ARGS_H

#include "server/tav/wqrpc/messages/generic_op_args.h"
#include "server/tav/wqrpc/messages/session_arg.h"

namespace WqRpc {

class MakeMergeArrowArgs : public SessionArg, public GenericOpArgs {
 public:
  bool_t xdr_operation(XDR* xdrs) override;

  // The version merged from: this object's own target.
  GenericOpArgs& from() { return *this; }
  GenericOpArgs& to() { return to_; }

 private:
  GenericOpArgs to_;
};

}  // namespace WqRpc

#endif
