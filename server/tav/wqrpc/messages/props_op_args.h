// The program's property requests: the framework's property body (server/tav/tavrpc/props/) joined to the
// program's request header and target. Decoded only.
//
// Wire form: the ARM correlator; the domain flag (a bool that must be true); the target (type and
// target); then the framework's body. The correlator is read once, before the flag.
//
// The provider of the request is made by the resource factory over the target and its type; the request's
// ARM context is the target's URI.
#ifndef WQRPC_MESSAGES_PROPS_OP_ARGS_H
#define WQRPC_MESSAGES_PROPS_OP_ARGS_H

#include "server/tav/tavrpc/props/props_op_args.h"
#include "server/tav/wqrpc/messages/generic_op_args.h"
#include "server/tav/wqrpc/messages/session_arg.h"

namespace WqRpc {

class PropsOpArgs : public SessionArg, public GenericOpArgs, public virtual TavRpc::PropsOpArgs {
 public:
  PropsOpArgs();
  ~PropsOpArgs() override;

  // The correlator, the domain flag, then the header's fields.
  bool_t xdr(XDR* xdrs) override;
  bool omits_correlator() const override;
  // The target's URI; the empty text for a target without one.
  Kesh::UString arm_uri() override;
  // A bool that must be true.
  bool_t xdr_domain_bool(XDR* xdrs) override;
  TavRpc::PropsResource* make_props_resource() override;
};

}  // namespace WqRpc

#endif
