// The arguments of wq_get_my_activity_list (procedure 18), after the ARM correlator: an int and a bool that
// the client sends and the server ignores, then the stream whose activities are listed (a target).
#ifndef WQRPC_MESSAGES_WQ_GET_MY_ACTIVITY_LIST_ARGS_H
#define WQRPC_MESSAGES_WQ_GET_MY_ACTIVITY_LIST_ARGS_H

#include "server/tav/wqrpc/messages/generic_op_args.h"
#include "server/tav/wqrpc/messages/session_arg.h"

namespace WqRpc {

class WqGetMyActivityListArgs : public SessionArg, public GenericOpArgs {
 public:
  bool_t xdr_operation(XDR* xdrs) override;
};

}  // namespace WqRpc

#endif
