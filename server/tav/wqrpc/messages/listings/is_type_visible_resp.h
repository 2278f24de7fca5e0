// The reply of is_type_visible (procedure 17), after the leading FALSE: whether the type is visible (a bool).
#ifndef WQRPC_MESSAGES_IS_TYPE_VISIBLE_RESP_H
#define WQRPC_MESSAGES_IS_TYPE_VISIBLE_RESP_H

#include "server/tav/tavrpc/xdr_object.h"

namespace WqRpc {

class IsTypeVisibleResp : public TavRpc::XdrObject {
 public:
  explicit IsTypeVisibleResp(int visible) : visible_(visible) {}
  // Encoding only.
  bool_t xdr(XDR* xdrs) override;

 private:
  int visible_;
};

}  // namespace WqRpc

#endif
