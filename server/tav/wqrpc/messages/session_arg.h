// The request header of every program procedure that has one: the ARM correlator (unless the class reads it
// itself, omits_correlator), then the class's own fields (xdr_operation). No session handle, client locale
// or trace value travels in it.
#ifndef WQRPC_MESSAGES_SESSION_ARG_H
#define WQRPC_MESSAGES_SESSION_ARG_H

#include "server/tav/tavrpc/xdr_object.h"

namespace WqRpc {

class SessionArg : public TavRpc::ContextArg {
 public:
  // True only when every step succeeded.
  bool_t xdr(XDR* xdrs) override;
};

}  // namespace WqRpc

#endif
