// The arguments of bind_activity (procedure 24), after the ARM correlator: the view (a target), whether the
// activity is a version-control one (a bool); when it is, that activity (a second target), else the
// change-request record as three texts; then whether to leave the view's current activity alone (a bool).
#ifndef WQRPC_MESSAGES_BIND_ACTIVITY_ARGS_H
#define WQRPC_MESSAGES_BIND_ACTIVITY_ARGS_H

#include "server/tav/wqrpc/messages/generic_op_args.h"
#include "server/tav/wqrpc/messages/session_arg.h"

#include "lib/pellutil/ustring.h"

namespace WqRpc {

class BindActivityArgs : public SessionArg, public GenericOpArgs {
 public:
  bool_t xdr_operation(XDR* xdrs) override;

  bool is_wq_activity() const { return is_wq_activity_; }
  bool keep_view_activity() const { return keep_view_activity_; }
  // The change-request record's parts; the internal-error exception for a version-control activity.
  Kesh::UString zr_entity_part1() const;
  Kesh::UString zr_entity_part2() const;
  Kesh::UString zr_entity_part3() const;
  // A copy of the activity's target; the internal-error exception "is not a Wiqmar activity" for a
  // change-request record.
  GenericOpArgs activity_target() const;

 private:
  bool is_wq_activity_ = false;
  GenericOpArgs activity_;
  Kesh::UString zr_entity_[3];
  bool keep_view_activity_ = false;
};

}  // namespace WqRpc

#endif
