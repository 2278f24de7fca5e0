// The arguments of the resume procedures (25 to 33), after the ARM correlator: the client's answer to the
// interaction request of a suspended operation (a text).
#ifndef WQRPC_MESSAGES_IREQ_RESUME_ARGS_H
#define WQRPC_MESSAGES_IREQ_RESUME_ARGS_H

#include "server/tav/wqrpc/messages/session_arg.h"

#include "lib/pellutil/ustring.h"

namespace WqRpc {

class IreqResumeArgs : public SessionArg {
 public:
  bool_t xdr_operation(XDR* xdrs) override;

  Kesh::UString resume_key() const { return resume_key_; }

 private:
  Kesh::UString resume_key_;
};

}  // namespace WqRpc

#endif
