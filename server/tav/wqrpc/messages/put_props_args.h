// Arguments of put_props (procedure 4): the property request (props_op_args.h) with the framework's put
// body. The program's value factory makes the reference values first (target_prop_value.h): codes 1, 4, 8,
// 9 and 14 one reference, 100016 a list of references; every other code goes to the framework's factory.
#ifndef WQRPC_MESSAGES_PUT_PROPS_ARGS_H
#define WQRPC_MESSAGES_PUT_PROPS_ARGS_H

#include "server/tav/tavrpc/props/put_props_args.h"
#include "server/tav/wqrpc/messages/props_op_args.h"

namespace WqRpc {

class PutPropsArgs : public PropsOpArgs, public virtual TavRpc::PutPropsArgs {
 public:
  PutPropsArgs();
  ~PutPropsArgs() override;

  bool_t xdr_value(XDR* xdrs, int32_t prop_id, int32_t value_type, TavRpc::BasePropValue** value) override;
};

}  // namespace WqRpc

#endif
