#include "lib/tavrpcsvc/svc/svc_state.h"

#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

namespace {

std::atomic<int> g_threaded{0};
std::atomic<int> g_max_record{0};
// After ks_svc_exit no transport is watched again.
std::atomic<bool> g_exiting{false};

// Changed on the loop thread only (hand-offs happen there too).
std::atomic<int> g_seq{0};
// Single-threaded mode: the transport the loop thread serves and its sequence number.
SVCXPRT *g_current_xprt = nullptr;
int g_current_seq = 0;

// Plain mutexes, not read-write locks, for the wake-up signal and the worker list: both are taken a few
// times per call by every worker and the loop, each time briefly, where a read-write lock costs several
// times as much and, contended, wakes every waiter at each release.
// The wake lock guards the write end; the two flags are changed under it and read without it first, so that
// a worker giving a connection back while the loop is busy or already woken takes no lock for the wake.
std::mutex g_wake_lock;
int g_wake_fd = -1;
std::atomic<int> g_loop_waiting{1};
std::atomic<int> g_wake_pending{0};

// Under the worker-list lock.
std::mutex g_worker_lock;
ks_svc_hold *g_holds = nullptr;

thread_local ks_svc_hold *t_hold = nullptr;

}  // namespace

bool ks_svc_threaded() { return g_threaded != 0; }
void ks_svc_set_threaded(bool threaded) { g_threaded = threaded ? 1 : 0; }
int ks_svc_max_record_size() { return g_max_record; }
void ks_svc_set_max_record_size(int size) { g_max_record = size; }

bool ks_svc_exiting() { return g_exiting; }
void ks_svc_set_exiting() { g_exiting = true; }

int ks_svc_sequence() { return g_seq; }
int ks_svc_next_sequence() { return ++g_seq; }

void ks_svc_serving_begin(SVCXPRT *xprt) {
  g_current_seq = ks_svc_next_sequence();
  g_current_xprt = xprt;
}

SVCXPRT *ks_svc_current(int *seq) {
  *seq = g_current_seq;
  return g_current_xprt;
}

void ks_svc_set_current(SVCXPRT *xprt, int seq) {
  g_current_xprt = xprt;
  g_current_seq = seq;
}

void ks_svc_wake_loop() {
  if (g_loop_waiting.load() == 0 || g_wake_pending.load() == 1) return;
  std::lock_guard<std::mutex> lock(g_wake_lock);
  if (g_loop_waiting == 1 && g_wake_pending == 0 && g_wake_fd >= 0) {
    char byte = 0;
    if (send(g_wake_fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) g_wake_pending = 1;
  }
}

void ks_svc_wake_serving(bool serving) {
  std::lock_guard<std::mutex> lock(g_wake_lock);
  g_loop_waiting = serving ? 0 : 1;
}

bool ks_svc_wake_signal_open() {
  std::lock_guard<std::mutex> lock(g_wake_lock);
  return g_wake_fd >= 0;
}

void ks_svc_wake_signal_set(int write_fd) {
  std::lock_guard<std::mutex> lock(g_wake_lock);
  g_wake_fd = write_fd;
}

void ks_svc_wake_signal_close() {
  std::lock_guard<std::mutex> lock(g_wake_lock);
  if (g_wake_fd >= 0) close(g_wake_fd);
  g_wake_fd = -1;
}

void ks_svc_wake_received() {
  std::lock_guard<std::mutex> lock(g_wake_lock);
  g_wake_pending = 0;
}

void ks_svc_worker_lock_read() { g_worker_lock.lock(); }
void ks_svc_worker_lock_write() { g_worker_lock.lock(); }
void ks_svc_worker_unlock() { g_worker_lock.unlock(); }

void ks_svc_hold_add(ks_svc_hold *hold) {
  hold->next_hold = g_holds;
  g_holds = hold;
}

void ks_svc_hold_remove(ks_svc_hold *hold) {
  for (ks_svc_hold **p = &g_holds; *p; p = &(*p)->next_hold) {
    if (*p == hold) {
      *p = hold->next_hold;
      hold->next_hold = nullptr;
      return;
    }
  }
}

// Only a busy worker's hold names a transport: a free worker's is empty.
void ks_svc_hold_forget(SVCXPRT *xprt) {
  ks_svc_worker_lock_write();
  for (ks_svc_hold *h = g_holds; h; h = h->next_hold) {
    if (h->xprt == xprt) {
      h->xprt = nullptr;
      break;
    }
  }
  ks_svc_worker_unlock();
}

void ks_svc_set_thread_hold(ks_svc_hold *hold) { t_hold = hold; }
ks_svc_hold *ks_svc_thread_hold() { return t_hold; }
