/*
 * Ends the process in one of three ways: _exit after a flush, abort with SIGABRT's default action,
 * or an orderly stop that returns to its caller. The stop reports its steps through one
 * process-wide sink.
 */
#include "server/tav/common/process_end.h"

#include "server/tav/common/listener_pair.h"

#include <pthread.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "lib/tavrpcsvc/svc/svc_run.h"

namespace TavCommon {

namespace {

std::atomic<void (*)(StopStep)> g_stop_trace{nullptr};

void trace(StopStep step) {
  // Loaded once, so the null test and the call see the same sink.
  if (void (*sink)(StopStep) = g_stop_trace.load()) {
    sink(step);
  }
}

}  // namespace

void set_stop_trace(void (*sink)(StopStep step)) { g_stop_trace = sink; }

void exit_process(int status) {
  fflush(nullptr);
  _exit(status);
}

void abort_process() {
  // A handler installed for SIGABRT would otherwise run first.
  signal(SIGABRT, SIG_DFL);
  sigset_t abort_only;
  sigemptyset(&abort_only);
  sigaddset(&abort_only, SIGABRT);
  pthread_sigmask(SIG_UNBLOCK, &abort_only, nullptr);
  abort();
}

}  // namespace TavCommon

void shutdown_nice() {
  using TavCommon::StopStep;
  TavCommon::trace(StopStep::exit_loop_begin);
  // The loop is told to end before its sockets are closed. On a repeated stop the sockets are
  // already -1, so their closing steps are not traced again.
  ks_svc_exit();
  TavCommon::trace(StopStep::exit_loop_done);
  TavCommon::ListenerPair& listeners = TavCommon::process_listeners();
  listeners.close_ipv6([] { TavCommon::trace(StopStep::closing_ipv6); },
                       [] { TavCommon::trace(StopStep::closed_ipv6); });
  listeners.close_ipv4([] { TavCommon::trace(StopStep::closing_ipv4); },
                       [] { TavCommon::trace(StopStep::closed_ipv4); });
  // Sockets need no library clean-up here; the step keeps its traces.
  TavCommon::trace(StopStep::cleanup_begin);
  TavCommon::trace(StopStep::cleanup_done);
}
