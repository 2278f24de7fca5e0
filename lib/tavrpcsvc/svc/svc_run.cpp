#include "lib/tavrpcsvc/svc/svc_run.h"

#include <poll.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <memory>

#include "lib/tavrpcsvc/svc/svc_log.h"
#include "lib/tavrpcsvc/svc/svc_vc.h"
#include "lib/tavrpcsvc/svc/svc_wake.h"
#include "lib/tavrpcsvc/svc/svc_workers.h"

namespace {

constexpr int kSelectTimeoutMs = 30 * 1000;
constexpr int kDefaultWorkers = 16;
// After serving, the loop thread looks at its sockets again without sleeping for this long before it waits
// in the kernel: a client in conversation sends its next call within a few tens of microseconds, and a
// thread that went to sleep takes about as long again to be woken for it. Single-threaded mode only (a
// pool's workers leave the processors to one another) and only where the process may run on a second
// processor, which the client can have meanwhile.
constexpr long kQuickWaitNs = 50 * 1000;
// The clean-up runs on its own clock, also while sockets keep becoming ready: it closes non-blocking
// connections idle for longer than the idle limit, and any connection that has stopped inside a record for
// longer than the stall limit (records are assembled without blocking, so no thread waits on it).
// In milliseconds; tests shorten them with ks_svc_set_clean_up_limits.
std::atomic<long> g_sweep_ms{5 * 1000};
std::atomic<long> g_idle_limit_ms{30 * 1000};
std::atomic<long> g_stall_limit_ms{35 * 1000};

// Settings.
std::atomic<int> g_max_record{0};
std::atomic<int> g_threaded{0};
std::atomic<int> g_worker_count{kDefaultWorkers};
std::atomic<int> g_started{0};
// After ks_svc_exit no transport is watched again (set under the transport lock).
std::atomic<bool> g_exiting{false};

// Changed on the loop thread only (hand-offs happen there too).
std::atomic<int> g_seq{0};
// Single-threaded mode: the transport the loop thread serves and its sequence number.
SVCXPRT *g_current_xprt = nullptr;
int g_current_seq = 0;
// When the next clean-up is due, in monotonic milliseconds (loop thread only).
long g_next_sweep = 0;

long monotonic_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

bool start_loop() {
  if (g_started.exchange(1)) return false;
  if (!g_threaded) return true;
  bool started = ks_svc_workers_start(g_worker_count);
  ks_svc_wake_open();
  return started;
}

// Threaded mode: the wake-up channel and the listeners are served on the loop thread; a connection is
// handed to a worker only once a whole call has arrived, so no worker ever waits on a slow client.
void dispatch_xprt(SVCXPRT *xprt) {
  if (!g_threaded || ks_svc_wake_is(xprt) || ks_svc_vc_is_listener(xprt)) {
    ks_svc_getreq_xprt(xprt);
    return;
  }
  ks_xprt_lock_read();
  bool watched = ks_fd_isset(xprt->xp_fd, &ks_svc_fdset) && ks_xprt_is_registered_locked(xprt);
  ks_xprt_unlock();
  if (!watched) return;
  int intake = ks_svc_vc_intake(xprt);
  if (intake < 0)
    SVC_DESTROY(xprt);
  else if (intake > 0)
    ks_svc_workers_hand_off(xprt);
}

struct ConnIdle {
  long quiet_ms;  // since the last receipt
  bool nonblock, midrecord;
};

// Closes, under the transport lock, every connection in `set` for which `expired` says so.
template <typename Expired>
int close_expired(const ks_fd_set *set, Expired expired) {
  long now = monotonic_ms();
  int closed = 0;
  ks_xprt_lock_write();
  SVCXPRT *xprt;
  for (unsigned i = 0; (xprt = ks_xprt_at_locked(i)) != nullptr;) {
    timeval last;
    ConnIdle c;
    if (ks_fd_isset(xprt->xp_fd, set) && ks_svc_vc_idle_info(xprt, &last, &c.nonblock, &c.midrecord)) {
      c.quiet_ms = now - (last.tv_sec * 1000 + last.tv_usec / 1000);
      if (expired(c)) {
        ks_xprt_unregister_locked(xprt);
        ks_svc_vc_release(xprt);
        closed++;
        continue;  // the next transport moved into this place
      }
    }
    i++;
  }
  ks_xprt_unlock();
  return closed;
}

// Closes the watched connections that are idle or stalled beyond their limits (watched ones only: a
// worker's connection is its own).
void sweep() {
  close_expired(&ks_svc_fdset, [](const ConnIdle &c) {
    return (c.midrecord && c.quiet_ms > g_stall_limit_ms) || (c.nonblock && c.quiet_ms > g_idle_limit_ms);
  });
}

void sweep_when_due() {
  long now = monotonic_ms();
  if (g_next_sweep == 0) g_next_sweep = now + g_sweep_ms;
  if (now < g_next_sweep) return;
  sweep();
  g_next_sweep = now + g_sweep_ms;
}

long monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000L + ts.tv_nsec;
}

bool quick_wait_worthwhile() {
  static const bool several_processors = [] {
    cpu_set_t allowed;
    return sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 1;
  }();
  return several_processors && !g_threaded && !g_exiting;
}

// Checks the sockets without sleeping until one is ready or the quick wait is over; poll's answer.
int poll_quickly(pollfd *fds, nfds_t count) {
  const long until = monotonic_ns() + kQuickWaitNs;
  int r;
  do r = poll(fds, count, 0);
  while (r == 0 && monotonic_ns() < until);
  return r;
}

int ms_until_sweep(int timeout_ms) {
  if (g_next_sweep == 0) return timeout_ms;
  long left = g_next_sweep - monotonic_ms();
  return static_cast<int>(std::max(0L, std::min<long>(timeout_ms, left)));
}

}  // namespace

int ks_rpc_control(int request, void *info) {
  int *value = static_cast<int *>(info);
  switch (request) {
    case KS_RPC_SET_MAX_RECORD:
      if (*value > 0) {
        g_max_record = *value;
        return 1;
      }
      return 0;
    case KS_RPC_GET_MAX_RECORD: *value = g_max_record; return 1;
    case KS_RPC_SET_THREADED:
      if ((*value == 0 || *value == 1) && !g_started) g_threaded = *value;
      return 0;
    case KS_RPC_GET_THREADED: *value = g_threaded; return 1;
    case KS_RPC_SET_WORKERS:
      if (*value > 0 && !g_started) {
        g_worker_count = *value;
        return 1;
      }
      return 0;
    case KS_RPC_GET_WORKERS: *value = g_worker_count; return 1;
  }
  return 0;
}

void ks_svc_set_clean_up_limits(long period_ms, long idle_ms, long stall_ms) {
  g_sweep_ms = period_ms;
  g_idle_limit_ms = idle_ms;
  g_stall_limit_ms = stall_ms;
}

bool ks_svc_threaded() { return g_threaded != 0; }
bool ks_svc_exiting() { return g_exiting; }
int ks_svc_max_record_size() { return g_max_record; }

bool ks_svc_holds(SVCXPRT *xprt) {
  bool holds;
  if (ks_svc_worker_holds(xprt, &holds)) return holds;
  return ks_xprt_is_registered(xprt);
}

void ks_svc_serving_begin(SVCXPRT *xprt) {
  g_current_seq = ks_svc_next_sequence();
  g_current_xprt = xprt;
}

int ks_svc_sequence() { return g_seq; }
int ks_svc_next_sequence() { return ++g_seq; }

SVCXPRT *ks_svc_current(int *seq) {
  *seq = g_current_seq;
  return g_current_xprt;
}

void ks_xprt_add_watch(SVCXPRT *xprt) {
  if (g_exiting || !ks_xprt_is_registered_locked(xprt)) return;
  if (!ks_xprt_watch_fd(xprt->xp_fd)) return;
  ks_svc_wake_loop();
}

void ks_svc_exit() {
  ks_xprt_lock_write();
  g_exiting = true;
  ks_svc_fdset.fd_count = 0;
  ks_xprt_unlock();
  ks_svc_wake_loop();
}

void ks_svc_getreqset(ks_fd_set *ready) {
  // Only a worker pool has the wake-up channel (opened as the loop starts) for others to interrupt the wait.
  const bool pool = g_threaded != 0;
  if (pool) ks_svc_wake_serving(true);
  // One look at the table per transport: past the last one ks_xprt_at answers null.
  SVCXPRT *xprt;
  for (unsigned i = 0; (xprt = ks_xprt_at(i)) != nullptr; i++)
    if (ks_fd_isset(xprt->xp_fd, ready)) dispatch_xprt(xprt);
  if (pool) ks_svc_wake_serving(false);
}

void ks_svc_run() {
  if (!start_loop()) {
    ks_svc_log_syserr("ks_svc_run: could not initiate thread state");
    return;
  }
  auto sets = std::make_unique<ks_svc_loop_sets>();
  while (ks_svc_poll_once(sets.get(), kSelectTimeoutMs, "ks_svc_run")) {
  }
  if (g_threaded) ks_svc_workers_drain();
}

int ks_svc_poll_once(ks_svc_loop_sets *sets, int timeout_ms, const char *who) {
  ks_xprt_lock_read();
  ks_xprt_copy_watched(&sets->watched);
  ks_xprt_unlock();
  // An empty set ends the loop, as a failing wait on an empty socket set does where select refuses one;
  // after ks_svc_exit that is the orderly end and nothing is said.
  if (sets->watched.fd_count == 0) {
    if (g_exiting) return 0;
    errno = EINVAL;
    ks_svc_log_syserr("%s: - select failed", who);
    return 0;
  }
  for (unsigned i = 0; i < sets->watched.fd_count; i++)
    sets->fds[i] = pollfd{sets->watched.fd_array[i], POLLIN, 0};
  int r = 0;
  if (sets->served && timeout_ms != 0 && quick_wait_worthwhile())
    r = poll_quickly(sets->fds, sets->watched.fd_count);
  if (r == 0) r = poll(sets->fds, sets->watched.fd_count, ms_until_sweep(timeout_ms));
  sets->served = r > 0;
  if (r > 0) {
    sets->ready.fd_count = 0;
    for (unsigned i = 0; i < sets->watched.fd_count; i++)
      if (sets->fds[i].revents & (POLLIN | POLLHUP | POLLERR))
        sets->ready.fd_array[sets->ready.fd_count++] = sets->fds[i].fd;
    ks_svc_getreqset(&sets->ready);
  } else if (r < 0 && errno != EINTR) {
    if (g_exiting) return 0;
    ks_svc_log_syserr("%s: - select failed", who);
    return 0;
  }
  sweep_when_due();
  return 1;
}

int ks_svc_clean_idle(ks_fd_set *set, int limit, int also_blocking) {
  if (limit > 0)
    return close_expired(set, [&](const ConnIdle &c) {
             return (also_blocking || c.nonblock) && c.quiet_ms > limit * 1000L;
           }) > 0;
  SVCXPRT *least = nullptr;
  timeval least_last{0, 0};
  ks_xprt_lock_write();
  SVCXPRT *xprt;
  for (unsigned i = 0; (xprt = ks_xprt_at_locked(i)) != nullptr; i++) {
    timeval last;
    bool nonblock, midrecord;
    if (!ks_fd_isset(xprt->xp_fd, set) || !ks_svc_vc_idle_info(xprt, &last, &nonblock, &midrecord) ||
        (!also_blocking && !nonblock))
      continue;
    if (!least || last.tv_sec < least_last.tv_sec ||
        (last.tv_sec == least_last.tv_sec && last.tv_usec < least_last.tv_usec)) {
      least = xprt;
      least_last = last;
    }
  }
  if (least) {
    ks_xprt_unregister_locked(least);
    ks_svc_vc_release(least);
  }
  ks_xprt_unlock();
  return least != nullptr;
}

bool ks_svc_close_idlest() {
  ks_fd_set watched;
  ks_xprt_lock_read();
  ks_xprt_copy_watched(&watched);
  ks_xprt_unlock();
  return ks_svc_clean_idle(&watched, 0, 1) != 0;
}
