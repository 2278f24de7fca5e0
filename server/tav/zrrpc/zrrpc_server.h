// The life of the zrrpc process: command line, process set-up, the two listening sockets on one port, the
// handshake line for the launching process, the service loop, and the orderly stop (shutdown_nice, in
// server/tav/common/process_end.h).
#ifndef ZRRPC_ZRRPC_SERVER_H
#define ZRRPC_ZRRPC_SERVER_H

// Runs the server; returns the process exit status: 0 after the service loop has ended, -1 for a refused
// option or a failed start-up step (a parent sees -1 as 255).
int start_rpc_program(int argc, char** argv);

// What happens on SIGINT and SIGHUP, and on SIGTERM and SIGABRT unless -no_sig_handler: the orderly stop
// (skipped with -just_exit), then the process ends with status 0. Runs on the signal thread, never inside a
// signal handler.
[[noreturn]] void tavrpc_interrupt(int signum);

namespace ZrRpc {

// The value handed to the RPC runtime to switch threaded mode on.
int multithreaded_mode();

// Reads DUVIRAD_UPFRONT_REC_REF_VALIDATE: the setting is on exactly when its value reads as the integer 1.
void read_upfront_validation_setting();

// Prepares the process for the object model; always true.
bool setup_process();

}  // namespace ZrRpc

#endif
