// The request header of every program procedure that has one: the ARM correlator (unless the class reads it
// itself, omits_correlator), then the class's own fields (xdr_operation). No session handle, client locale
// or trace value travels in it. The context base is virtual, so that the property requests join it with the
// framework's property body.
#ifndef WQRPC_MESSAGES_SESSION_ARG_H
#define WQRPC_MESSAGES_SESSION_ARG_H

#include "server/tav/tavrpc/xdr_object.h"

namespace WqRpc {

class SessionArg : public virtual TavRpc::ContextArg {
 public:
  // True only when every step succeeded.
  bool_t xdr(XDR* xdrs) override;
};

}  // namespace WqRpc

#endif
