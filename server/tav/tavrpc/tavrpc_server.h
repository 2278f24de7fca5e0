// The life of a framework process: the command line, the process set-up with the program's hooks, one IPv6
// and one IPv4 listening socket on one port serving program 0x20031855 version 1, the logger, the handshake
// line for the launcher, the ARM registration, the crash test and the service loop, and every way the process
// ends.
//
// Exit codes: 0 after shutdown, a signal or the end of the service loop; -1 (seen as 255) for every start-up
// failure and every fatal condition of the framework; an exception or fault that no handler takes ends the
// process abnormally (SIGABRT, or the fault's own signal).
#ifndef TAVRPC_TAVRPC_SERVER_H
#define TAVRPC_TAVRPC_SERVER_H

#include "server/tav/tavrpc/procedure_entry.h"

namespace TavRpc {

// Every connection is held to calls of at most this many bytes: a record mark that claims more is refused
// before anything is read for it.
constexpr int MAX_CALL_RECORD_BYTES = 64 * 1024 * 1024;

// The server main; returns the process exit status.
int start_rpc_program(int argc, char** argv, const ProgramHooks& hooks);

// SIGINT and SIGHUP, and SIGABRT and SIGTERM unless -no_sig_handler: the line "Executing signal handler", the
// orderly shutdown unless -just_exit, then the process ends with 0. Runs on the signal thread.
[[noreturn]] void tvrpc_interrupt(int signum);

// The crash test of mode M (above 0), run just before the service loop; its texts go to the verbose writer.
// 2 raises the framework's internal error; 3 a language exception of no server type; 4 an illegal
// instruction; 5 an integer division by zero; 1 and every mode above 5 a read through a null pointer. None
// is taken by any handler, so the process ends abnormally.
void run_crash_test(int mode);

// The process-wide exception filter: a fault signal or an exception that leaves everything is offered to
// the program's filter hook; only when the hook chooses the framework's handler, and -on_error is 1, does the
// framework abort at once; either way the process ends abnormally.
void install_exception_filter();

}  // namespace TavRpc

#endif
