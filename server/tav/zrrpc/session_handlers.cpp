/*
 * Serves the shutdown call, testing the exit flag before any result is made.
 */
#include "session_handlers.h"

#include "server_diagnostics.h"
#include "server_settings.h"
#include "xdr_object.h"
#include "zrrpc_server.h"

namespace ZrRpc {

bool zrrpc_shutdown(XdrObject* arguments, XdrObject** result)
{
    (void)arguments;
    server_trace(1, "%s", "Info: (zrrpc_shutdown)");
    if (just_exit_requested()) {
        server_trace(1, "%s", "Exiting...");
        exit_process(0);
    }
    *result = new XdrVoid();
    // The result is set by now, so returning true has something to answer with.
    shutdown_nice();
    return true;
}

}  // namespace ZrRpc
