// The arguments of compare_baselines (procedure 14), after the ARM correlator: the most entries sent per
// reply (an int), whether the call continues an earlier one (a bool) and then either that call's state
// handle, and nothing more, or the mask (an int; 0x1 list activities, 0x10 list versions) and the two
// streams or baselines to compare (two targets).
#ifndef WQRPC_MESSAGES_COMPARE_BASELINES_ARGS_H
#define WQRPC_MESSAGES_COMPARE_BASELINES_ARGS_H

#include "server/tav/tavrpc/xdr_object.h"
#include "server/tav/wqrpc/messages/generic_op_args.h"
#include "server/tav/wqrpc/messages/session_arg.h"

namespace WqRpc {

class CompareBaselinesArgs : public SessionArg, public GenericOpArgs, public TavRpc::InterruptibleArgs {
 public:
  enum { MASK_ACTIVITIES = 0x1, MASK_VERSIONS = 0x10 };

  bool_t xdr_operation(XDR* xdrs) override;

  int mask() const { return mask_; }
  // The first of the two: this object's own target.
  GenericOpArgs& first() { return *this; }
  GenericOpArgs& second() { return second_; }

 private:
  int mask_ = 0;
  GenericOpArgs second_;
};

}  // namespace WqRpc

#endif
