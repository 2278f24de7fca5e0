// Arguments of fetch_props (procedure 3): the property request (props_op_args.h) with the framework's fetch
// body. In place of the framework's reserved flag it reads a bool and, when true, the context of the
// target (enum context type, then a target).
#ifndef WQRPC_MESSAGES_FETCH_PROPS_ARGS_H
#define WQRPC_MESSAGES_FETCH_PROPS_ARGS_H

#include "server/tav/tavrpc/props/fetch_props_args.h"
#include "server/tav/wqrpc/messages/props_op_args.h"

namespace WqRpc {

class FetchPropsArgs : public PropsOpArgs, public virtual TavRpc::FetchPropsArgs {
 public:
  FetchPropsArgs();
  ~FetchPropsArgs() override;

  bool_t xdr_fetch_context(XDR* xdrs) override;
};

}  // namespace WqRpc

#endif
