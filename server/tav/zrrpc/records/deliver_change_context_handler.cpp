/*
 * Turns a request into a reply object without doing any of its work: the true returned says only
 * that the run may start, since operations succeed or fail later.
 */
#include "server/tav/zrrpc/records/deliver_change_context_handler.h"

#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/records/deliver_change_context_resp.h"
#include "server/tav/zrrpc/records/record_action_checks.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

namespace ZrRpc {

bool zrrpc_deliver_change_context(XdrObject* arguments, XdrObject** result) {
  auto* request = traced_request<DeliverChangeContextArgs>(arguments, "DeliverChangeContextArgs",
                                                           "zrrpc_deliver_change_context");
  // Checked before the allocation, so a refusal leaves *result untouched.
  if (is_user_database_locked(request->ad_session())) {
    throw LockedDatabaseException();
  }
  *result = new DeliverChangeContextResp(*request);
  return true;
}

}  // namespace ZrRpc
