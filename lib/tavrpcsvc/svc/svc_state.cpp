#include "lib/tavrpcsvc/svc/svc_state.h"

#include <sys/socket.h>
#include <unistd.h>

#include "lib/pellutil/thr.h"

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

// Under the wake lock.
thr_rwlock_t g_wake_lock;
int g_wake_fd = -1;
int g_loop_waiting = 1;
int g_wake_pending = 0;

// Under the worker-list lock.
thr_rwlock_t g_worker_lock;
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

void ks_svc_wake_loop() {
  thr_rwlock_wrlock(&g_wake_lock);
  if (g_loop_waiting == 1 && g_wake_pending == 0 && g_wake_fd >= 0) {
    char byte = 0;
    if (send(g_wake_fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) g_wake_pending = 1;
  }
  thr_rwlock_unlock(&g_wake_lock);
}

void ks_svc_wake_serving(bool serving) {
  thr_rwlock_wrlock(&g_wake_lock);
  g_loop_waiting = serving ? 0 : 1;
  thr_rwlock_unlock(&g_wake_lock);
}

bool ks_svc_wake_signal_open() {
  thr_rwlock_rdlock(&g_wake_lock);
  bool open = g_wake_fd >= 0;
  thr_rwlock_unlock(&g_wake_lock);
  return open;
}

void ks_svc_wake_signal_set(int write_fd) {
  thr_rwlock_wrlock(&g_wake_lock);
  g_wake_fd = write_fd;
  thr_rwlock_unlock(&g_wake_lock);
}

void ks_svc_wake_signal_close() {
  thr_rwlock_wrlock(&g_wake_lock);
  if (g_wake_fd >= 0) close(g_wake_fd);
  g_wake_fd = -1;
  thr_rwlock_unlock(&g_wake_lock);
}

void ks_svc_wake_received() {
  thr_rwlock_wrlock(&g_wake_lock);
  g_wake_pending = 0;
  thr_rwlock_unlock(&g_wake_lock);
}

void ks_svc_worker_lock_read() { thr_rwlock_rdlock(&g_worker_lock); }
void ks_svc_worker_lock_write() { thr_rwlock_wrlock(&g_worker_lock); }
void ks_svc_worker_unlock() { thr_rwlock_unlock(&g_worker_lock); }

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
