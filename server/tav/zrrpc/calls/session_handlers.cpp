/*
 * Carries out the requests that stop the server, free state items and log a client on. Each
 * handler leaves its reply in *result and returns true. Login and deletion do their work through
 * the reply objects, with deletion passing the registry's removal function along.
 */
#include "server/tav/zrrpc/calls/session_handlers.h"

#include "server/tav/common/process_end.h"
#include "server/tav/zrrpc/calls/login.h"
#include "server/tav/zrrpc/delete_state.h"
#include "server/tav/zrrpc/handle_registry.h"
#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/server_settings.h"
#include "server/tav/zrrpc/xdr_object.h"

namespace ZrRpc {

bool zrrpc_shutdown(XdrObject* arguments, XdrObject** result) {
  (void)arguments;
  server_trace(1, "%s", "Info: (zrrpc_shutdown)");
  if (just_exit_requested()) {
    server_trace(1, "%s", "Exiting...");
    TavCommon::exit_process(0);
  }
  *result = new XdrVoid();
  // Comes after the reply is set, so the caller has a result to send once this returns.
  shutdown_nice();
  return true;
}

bool zrrpc_delete_state(XdrObject* arguments, XdrObject** result) {
  DeleteStateArgs* request = checked_cast<DeleteStateArgs>(arguments, "DeleteStateArgs");
  *result = new DeleteStateResp(*request, remove_pointer_entry);
  trace_handler_info("zrrpc_delete_state", request->trace_string());
  return true;
}

bool zrrpc_login(XdrObject* arguments, XdrObject** result) {
  auto* request = traced_request<LoginArgs>(arguments, "LoginArgs", "zrrpc_login");
  *result = new LoginResp(*request);
  return true;
}

}  // namespace ZrRpc
