/*
 * Reads the answer under a byte limit and tells a broken text from one that is merely too long.
 */
#include "server/tav/wqrpc/messages/ireq_resume_args.h"

#include "server/tav/wqrpc/bounded_text.h"
#include "server/tav/wqrpc/wq_status.h"
#include "server/tav/wqrpc/wqrpc_catalogue.h"

#include <string>

namespace WqRpc {

bool_t IreqResumeArgs::xdr_operation(XDR* xdrs) {
  switch (xdr_bounded_ustring(xdrs, &resume_key_, MAX_RESUME_ANSWER_BYTES)) {
    case BoundedText::kRead: return 1;
    // A text that cannot be decoded fails the decoding itself, while one that is too long leaves
    // the switch and raises an exception stating the limit.
    case BoundedText::kUndecodable: return 0;
    case BoundedText::kTooLong: break;
  }
  const std::string why =
      "the interaction answer is longer than " + std::to_string(MAX_RESUME_ANSWER_BYTES) + " bytes";
  throw Kesh::TAVException(static_cast<Kesh::TAVException::tav_reason_code_t>(REASON_CALL_FAILED),
                           Kesh::UMessage(wqrpc_catalogue, MSG_FAILURE, Kesh::UMessage::Arg(why.c_str())),
                           nullptr, nullptr, Kesh::TAVException::TAV_LOG_INFO);
}

}  // namespace WqRpc
