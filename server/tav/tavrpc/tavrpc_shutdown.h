// The framework's stop, which the server, the dispatcher and the interaction-request handlers all call: the
// orderly shutdown or the fatal stop.
#ifndef TAVRPC_TAVRPC_SHUTDOWN_H
#define TAVRPC_TAVRPC_SHUTDOWN_H

namespace TavRpc {

// The label under which the stop's steps are logged.
constexpr const char* TVRPC_SHUTDOWN_LABEL = "tavrpc.tvrpc_shutdown_nice()";

// Status 0: the orderly shutdown (the service loop is told to end, the listening sockets are closed, each
// step logged). Any other status: the fatal stop: the error lines "Unexpected Exception" and `text`, then
// the process ends at once with that status, closing nothing.
void tvrpc_shutdown_nice(int status, const char* text);

}  // namespace TavRpc

#endif
