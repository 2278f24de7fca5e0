#include "server/tav/common/signal_thread.h"

#include "server/tav/common/handshake.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace TavCommon {

namespace {

sigset_t g_handled_signals;
void (*g_handler)(int) = nullptr;
pthread_t g_thread;
pid_t g_thread_process = 0;  // a forked child has no such thread
std::atomic<bool> g_ending{false};

void* signal_thread(void*) {
  for (;;) {
    int signum = 0;
    if (sigwait(&g_handled_signals, &signum) != 0) continue;
    if (g_ending) return nullptr;
    g_handler(signum);
  }
}

// The process's exit has begun: a handler would stop in order what the exit is taking apart, so the thread
// takes no more signals and is waited for (a handler under way ends the process itself). A signal that comes
// later stays blocked while the exit ends the process.
void stop_taking_signals() {
  if (g_thread_process != getpid() || pthread_equal(g_thread, pthread_self())) return;
  g_ending = true;
  pthread_kill(g_thread, SIGINT);
  pthread_join(g_thread, nullptr);
  g_thread_process = 0;
}

}  // namespace

bool install_signal_thread(const char* program, bool all_signals, void (*handler)(int signum)) {
  g_handler = handler;
  sigemptyset(&g_handled_signals);
  sigaddset(&g_handled_signals, SIGINT);
  // A hang-up (the terminal that started the server closed) stops it in order as Ctrl-C does.
  sigaddset(&g_handled_signals, SIGHUP);
  if (all_signals) {
    sigaddset(&g_handled_signals, SIGTERM);
    sigaddset(&g_handled_signals, SIGABRT);
  }
  pthread_sigmask(SIG_BLOCK, &g_handled_signals, nullptr);
  const int error = pthread_create(&g_thread, nullptr, signal_thread, nullptr);
  if (error != 0) {
    fprintf(stderr, "%s: cannot start the thread that takes signals: %s\n", program_name(program),
            strerror(error));
    fflush(stderr);
    return false;
  }
  g_thread_process = getpid();
  atexit(stop_taking_signals);
  return true;
}

}  // namespace TavCommon
