// The arguments of is_type_visible (procedure 17), after the ARM correlator: the repository to look in (a
// target), the type's name (a text) and the type's kind as a target type (an enum, ARG_LABEL_TYPE and so on).
#ifndef WQRPC_MESSAGES_IS_TYPE_VISIBLE_ARGS_H
#define WQRPC_MESSAGES_IS_TYPE_VISIBLE_ARGS_H

#include "server/tav/wqrpc/messages/generic_op_args.h"
#include "server/tav/wqrpc/messages/session_arg.h"

#include "lib/pellutil/ustring.h"

namespace WqRpc {

class IsTypeVisibleArgs : public SessionArg, public GenericOpArgs {
 public:
  bool_t xdr_operation(XDR* xdrs) override;

  Kesh::UString type_name() const { return type_name_; }
  int type_kind() const { return type_kind_; }

 private:
  Kesh::UString type_name_;
  int type_kind_ = 0;
};

}  // namespace WqRpc

#endif
