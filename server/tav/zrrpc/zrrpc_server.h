// The life of the zrrpc process: command line, process set-up, the two listening sockets on one port, the
// handshake line for the launching process, the service loop, and the orderly stop.
#ifndef ZRRPC_ZRRPC_SERVER_H
#define ZRRPC_ZRRPC_SERVER_H

#include <sys/socket.h>

// Runs the server; returns the process exit status: 0 after the service loop has ended, -1 for a refused
// option or a failed start-up step (a parent sees -1 as 255).
int start_rpc_program(int argc, char** argv);

// The orderly stop: ends the service loop and closes both listening sockets. Called by procedure 1 and on a
// signal; safe to call more than once.
void shutdown_nice();

// What happens on SIGINT, and on SIGTERM and SIGABRT unless -no_sig_handler: the orderly stop (skipped with
// -just_exit), then the process ends with status 0. Runs on the signal thread, never inside a signal handler.
[[noreturn]] void tavrpc_interrupt(int signum);

namespace ZrRpc {

// The value handed to the RPC runtime to switch threaded mode on.
int multithreaded_mode();

// Reads DUVIRAD_UPFRONT_REC_REF_VALIDATE: the setting is on exactly when its value reads as the integer 1.
void read_upfront_validation_setting();

// Prepares the process for the object model; always true.
bool setup_process();

// Binds a stream socket of `family` to the any-address and `port` (0 = any free port), sets `port` to the
// port actually bound, wraps the socket in a TCP transport and registers the program with the dispatcher.
// Returns the socket, or -1 when any step fails.
int open_listener(int family, sockaddr_storage& address, int& port);

// Ends the process at once with `status`, without running destructors or exit handlers.
[[noreturn]] void exit_process(int status);

// Ends the process with SIGABRT (a non-zero status), bypassing the orderly stop that a signal would run.
[[noreturn]] void abort_process();

}  // namespace ZrRpc

#endif
