#include "server/tav/common/signal_thread.h"

#include "server/tav/common/handshake.h"

#include <pthread.h>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace TavCommon {

namespace {

sigset_t g_handled_signals;
void (*g_handler)(int) = nullptr;

void* signal_thread(void*) {
  for (;;) {
    int signum = 0;
    if (sigwait(&g_handled_signals, &signum) == 0) {
      g_handler(signum);
    }
  }
  return nullptr;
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
  pthread_t thread;
  const int error = pthread_create(&thread, nullptr, signal_thread, nullptr);
  if (error != 0) {
    fprintf(stderr, "%s: cannot start the thread that takes signals: %s\n", program_name(program),
            strerror(error));
    fflush(stderr);
    return false;
  }
  pthread_detach(thread);
  return true;
}

}  // namespace TavCommon
