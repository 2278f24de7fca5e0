// The arguments of the resume procedures (25 to 33), after the ARM correlator: the client's answer to the
// interaction request of a suspended operation (a text of at most MAX_RESUME_ANSWER_BYTES UTF-8 bytes, as a
// post value; a longer one is refused by its length with reason 71 before any of it is read).
#ifndef WQRPC_MESSAGES_IREQ_RESUME_ARGS_H
#define WQRPC_MESSAGES_IREQ_RESUME_ARGS_H

#include "server/tav/common/arm_correlator_arg.h"
#include "server/tav/wqrpc/messages/session_arg.h"

#include "lib/pellutil/ustring.h"

namespace WqRpc {

constexpr unsigned MAX_RESUME_ANSWER_BYTES = 1024 * 1024;
// The most bytes the arguments take on the wire: correlator and answer, each a count and padded bytes.
constexpr unsigned MAX_RESUME_ARGS_BYTES =
    4 + ((TavCommon::ARM_CORRELATOR_MAX + 3) & ~3u) + 4 + MAX_RESUME_ANSWER_BYTES;

class IreqResumeArgs : public SessionArg {
 public:
  bool_t xdr_operation(XDR* xdrs) override;

  Kesh::UString resume_key() const { return resume_key_; }

 private:
  Kesh::UString resume_key_;
};

}  // namespace WqRpc

#endif
