/*
 * Sends status 0 to shutdown_nice and logs any other before exit_process; `text` passes through
 * "%s", so percent signs in it stay literal.
 */
#include "server/tav/tavrpc/tavrpc_shutdown.h"

#include "server/tav/common/process_end.h"
#include "server/tav/tavrpc/tavrpc_log.h"

namespace TavRpc {

void tvrpc_shutdown_nice(int status, const char* text) {
  if (status != 0) {
    tavrpc_log(Severity::error, TVRPC_SHUTDOWN_LABEL, __LINE__, "%s", "Unexpected Exception");
    tavrpc_log(Severity::error, TVRPC_SHUTDOWN_LABEL, __LINE__, "%s", text != nullptr ? text : "");
    TavCommon::exit_process(status);
  }
  shutdown_nice();
}

}  // namespace TavRpc
