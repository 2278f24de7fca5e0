// The ways a server process ends: at once with a status, by abort, or by the orderly stop that ends the
// service loop and closes the listening sockets while the process goes on to return from its main.
#ifndef TAVCOMMON_PROCESS_END_H
#define TAVCOMMON_PROCESS_END_H

// The orderly stop: tells the service loop to end and closes the IPv6 and then the IPv4 listening socket
// of the process (TavCommon::process_listeners()), each step traced through the server's stop trace. Called
// by the shutdown procedure and on a signal; safe to call more than once.
void shutdown_nice();

namespace TavCommon {

// The steps of the orderly stop, in order; each server traces them in its own words.
enum class StopStep {
  exit_loop_begin,
  exit_loop_done,
  closing_ipv6,
  closed_ipv6,
  closing_ipv4,
  closed_ipv4,
  cleanup_begin,
  cleanup_done,
};

// Set once by start-up, before the service loop; null traces nothing.
void set_stop_trace(void (*trace)(StopStep step));

// Ends the process at once with `status`, without running destructors or exit handlers; buffered output is
// flushed first.
[[noreturn]] void exit_process(int status);

// Ends the process with SIGABRT (a non-zero status), bypassing the orderly stop that a signal would run.
[[noreturn]] void abort_process();

}  // namespace TavCommon

#endif
