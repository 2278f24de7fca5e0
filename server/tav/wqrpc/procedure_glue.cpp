/*
 * Turns a failed checked cast of an argument or result object into an exception whose catalogue
 * message names the expected class, so the row functions need no error return for it.
 */
#include "server/tav/wqrpc/procedure_glue.h"

#include "server/tav/wqrpc/wqrpc_catalogue.h"

#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"

namespace WqRpc {

void raise_bad_cast(const char* name) {
  throw Kesh::TAVException(Kesh::TAVException::REASON_INTERNAL_ERROR,
                           Kesh::UMessage(wqrpc_catalogue, MSG_EXPECTED_OBJECT, Kesh::UMessage::Arg(name),
                                          Kesh::UMessage::Arg::nil),
                           nullptr, nullptr, Kesh::TAVException::TAV_LOG_INFO);
}

}  // namespace WqRpc
