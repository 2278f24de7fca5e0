#include "lib/tavrpcsvc/svc/svc_run.h"

#include <poll.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "lib/tavrpcsvc/svc/svc_log.h"
#include "lib/tavrpcsvc/svc/svc_state.h"
#include "lib/tavrpcsvc/svc/svc_vc.h"
#include "lib/tavrpcsvc/svc/svc_wake.h"
#include "lib/tavrpcsvc/svc/svc_workers.h"
#include "platform/envsettings/env_setting.h"

namespace {

constexpr int kSelectTimeoutMs = 30 * 1000;
constexpr int kDefaultWorkers = 16;
// After serving, the loop thread looks at its sockets again without sleeping for this long before it waits
// in the kernel: a client in conversation sends its next call within a few tens of microseconds, and a
// thread that went to sleep takes about as long again to be woken for it. Single-threaded mode only (a
// pool's workers leave the processors to one another) and only where the process may run on a second
// processor, which the client can have meanwhile.
constexpr long kQuickWaitNs = 50 * 1000;
// A quick wait that ends with nothing ready was a waste of the processor, and on a busy machine it can keep
// the client from running at all (it may be waiting for this very processor). After one, the loop goes
// straight to the kernel for the next 1, 2, 4 ... services, up to this many, and waits quickly again only
// when one succeeds.
constexpr long kMostServicesWithoutQuickWait = 1024;
// The clean-up runs on its own clock, also while sockets keep becoming ready: it closes any connection that
// has stopped inside a record for longer than the stall limit (records are assembled without blocking, so no
// thread waits on it). A connection idle between calls stays open however long: a client may hold one
// connection for a whole session with pauses between its calls. Idle connections give way only when the
// transport table or the descriptors run out (the one idle the longest, to admit a new client).
// In milliseconds; tests shorten them with ks_svc_set_clean_up_limits.
std::atomic<long> g_sweep_ms{5 * 1000};
std::atomic<long> g_stall_limit_ms{35 * 1000};

// Settings.
std::atomic<int> g_worker_count{kDefaultWorkers};
// Where the loop's threads stand: none started, started (ks_svc_start) and waiting for the loop, the loop
// running or run, or a start that failed.
enum LoopState : int { kFresh, kStarted, kRunning, kFailed };
std::atomic<int> g_started{kFresh};
// When the next clean-up is due, and when the loop last looked at every watched socket (a wait for them
// returned), in monotonic milliseconds (loop thread only). A connection is silent only up to that look: what
// arrived while the loop served has not been read yet.
long g_next_sweep = 0;
long g_last_look = 0;
// Services left before the next quick wait, and the length of the last such pause (loop thread only).
long g_quick_wait_pause_left = 0;
long g_quick_wait_pause = 0;

long monotonic_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// The settings of the loop, read as it starts (README, Settings): the stall limit in seconds and the budget
// of unfinished records in bytes.
const envsettings::DecimalSetting g_stall_seconds("TAVRPCSVC_STALL_SECONDS", 0.001, 86400, 0);
const envsettings::NumberSetting g_unfinished_bytes("TAVRPCSVC_UNFINISHED_RECORDS_BYTES",
                                                    {1, 1000000000000000}, 0);

// A server has refused a bad value at its start (its check of every setting); read anyway, it leaves the
// defaults.
void read_settings() {
  try {
    if (const double seconds = g_stall_seconds.value(); seconds > 0) {
      // The clean-up looks every seventh of the stall limit, as it looks every 5 seconds for 35.
      const long stall_ms = std::max(1L, static_cast<long>(seconds * 1000));
      ks_svc_set_clean_up_limits(std::max(1L, stall_ms / 7), stall_ms);
    }
    if (const long long bytes = g_unfinished_bytes.value(); bytes > 0) ks_svc_vc_set_unfinished_limit(bytes);
  } catch (const envsettings::SettingError &) {
  }
}

bool start_loop() {
  int fresh = kFresh;
  if (!g_started.compare_exchange_strong(fresh, kStarted)) return false;
  read_settings();
  if (!ks_svc_threaded()) return true;
  bool started = ks_svc_workers_start(g_worker_count);
  const int error = errno;
  ks_svc_wake_open();
  if (!started) {
    g_started = kFailed;
    errno = error;
  }
  return started;
}

// Threaded mode: the wake-up channel and the listeners are served on the loop thread; a connection is
// handed to a worker only once a whole call has arrived, so no worker ever waits on a slow client.
void dispatch_xprt(SVCXPRT *xprt) {
  if (!ks_svc_threaded() || ks_svc_wake_is(xprt) || ks_svc_vc_is_listener(xprt)) {
    ks_svc_getreq_xprt(xprt);
    return;
  }
  ks_xprt_lock_write();
  bool watched = ks_xprt_is_watched_locked(xprt);
  ks_xprt_unmark_ready(xprt);
  ks_xprt_unlock();
  if (!watched) return;
  int intake = ks_svc_vc_intake(xprt);
  if (intake < 0)
    SVC_DESTROY(xprt);
  else if (intake > 0)
    ks_svc_workers_hand_off(xprt);
}

// Closes the watched connections stalled inside a record beyond the limit (watched ones only: a worker's
// connection is its own).
void sweep() { ks_svc_vc_close_quiet(nullptr, -1, false, g_stall_limit_ms, g_last_look); }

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
  return several_processors && !ks_svc_threaded() && !ks_svc_exiting();
}

// Checks the sockets without sleeping until one is ready or the quick wait is over; poll's answer (0 also
// while quick waits pause after one that found nothing).
int poll_quickly(pollfd *fds, nfds_t count) {
  if (g_quick_wait_pause_left > 0) {
    g_quick_wait_pause_left--;
    return 0;
  }
  const long until = monotonic_ns() + kQuickWaitNs;
  int r;
  do r = poll(fds, count, 0);
  while (r == 0 && monotonic_ns() < until);
  if (r == 0) {
    g_quick_wait_pause = std::min(kMostServicesWithoutQuickWait, std::max(1L, 2 * g_quick_wait_pause));
    g_quick_wait_pause_left = g_quick_wait_pause;
  } else {
    g_quick_wait_pause = 0;
  }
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
        ks_svc_set_max_record_size(*value);
        return 1;
      }
      return 0;
    case KS_RPC_GET_MAX_RECORD: *value = ks_svc_max_record_size(); return 1;
    case KS_RPC_SET_THREADED:
      if ((*value == 0 || *value == 1) && g_started == kFresh) ks_svc_set_threaded(*value == 1);
      return 0;
    case KS_RPC_GET_THREADED: *value = ks_svc_threaded() ? 1 : 0; return 1;
    case KS_RPC_SET_WORKERS:
      if (*value > 0 && g_started == kFresh) {
        g_worker_count = *value;
        return 1;
      }
      return 0;
    case KS_RPC_GET_WORKERS: *value = g_worker_count; return 1;
  }
  return 0;
}

void ks_svc_set_clean_up_limits(long period_ms, long stall_ms) {
  g_sweep_ms = period_ms;
  g_stall_limit_ms = stall_ms;
}

void ks_svc_exit() {
  ks_xprt_lock_write();
  ks_svc_set_exiting();
  ks_xprt_clear_watched();
  ks_xprt_unlock();
  ks_svc_wake_loop();
}

void ks_svc_getreqset(ks_fd_set *ready) {
  // Only a worker pool has the wake-up channel (opened as the loop starts) for others to interrupt the wait.
  const bool pool = ks_svc_threaded();
  if (pool) ks_svc_wake_serving(true);
  // One look at the table per transport, under the transport lock: a worker may destroy the connection it
  // holds at any moment, so a transport is looked into only while the lock keeps it registered. The lock is
  // let go only to serve one.
  ks_xprt_lock_read();
  SVCXPRT *xprt;
  for (unsigned i = 0; (xprt = ks_xprt_at_locked(i)) != nullptr; i++) {
    // A connection accepted or given back during this turn, with a call to serve, is looked at in this turn.
    bool now = ks_fd_isset(xprt->xp_fd, ready) || (pool && ks_xprt_is_marked_ready(xprt));
    if (!now) continue;
    ks_xprt_unlock();
    dispatch_xprt(xprt);
    ks_xprt_lock_read();
  }
  ks_xprt_unlock();
  if (pool) ks_svc_wake_serving(false);
}

bool ks_svc_start() { return start_loop(); }

void ks_svc_run() {
  int started = kStarted;
  if (!g_started.compare_exchange_strong(started, kRunning)) {
    if (!start_loop()) {
      ks_svc_log_syserr("ks_svc_run: could not initiate thread state");
      return;
    }
    g_started = kRunning;
  }
  auto sets = std::make_unique<ks_svc_loop_sets>();
  while (ks_svc_poll_once(sets.get(), kSelectTimeoutMs, "ks_svc_run")) {
  }
  if (ks_svc_threaded()) ks_svc_workers_drain();
}

int ks_svc_poll_once(ks_svc_loop_sets *sets, int timeout_ms, const char *who) {
  ks_xprt_lock_read();
  ks_xprt_copy_watched(&sets->watched);
  ks_xprt_copy_ready(&sets->waiting);
  ks_xprt_unlock();
  // An empty set ends the loop, as a failing wait on an empty socket set does where select refuses one;
  // after ks_svc_exit that is the orderly end and nothing is said.
  if (sets->watched.fd_count == 0) {
    if (ks_svc_exiting()) return 0;
    errno = EINVAL;
    ks_svc_log_syserr("%s: - select failed", who);
    return 0;
  }
  nfds_t count = sets->watched.fd_count;
  for (unsigned i = 0; i < count; i++) sets->fds[i] = pollfd{sets->watched.fd_array[i], POLLIN, 0};
  if (sets->asker != nullptr) sets->fds[count++] = pollfd{sets->asker->xp_fd, POLLRDHUP, 0};
  // Connections put back with a call already read are served at once; the others only look.
  const bool calls_waiting = sets->waiting.fd_count > 0;
  int r = 0;
  if (!calls_waiting && sets->served && timeout_ms != 0 && quick_wait_worthwhile())
    r = poll_quickly(sets->fds, count);
  if (r == 0) r = poll(sets->fds, count, calls_waiting ? 0 : ms_until_sweep(timeout_ms));
  if (r < 0 && errno != EINTR) {
    if (ks_svc_exiting()) return 0;
    ks_svc_log_syserr("%s: - select failed", who);
    return 0;
  }
  if (r >= 0) g_last_look = monotonic_ms();
  sets->served = r > 0 || calls_waiting;
  // The waiting call's client has gone: its wait ends before anything else is served, else a call that came
  // in the same turn (the user's next question, say) would be served while the call still waits, and
  // refused. Only the asker's own connection is read, for what it sent before it went; the other sockets
  // stay ready (and the connections marked so, marked) for the next turn, and the clean-up waits for it
  // too, as their unread bytes would count as silence.
  if (r > 0 && sets->asker != nullptr && sets->fds[count - 1].revents != 0 &&
      ks_svc_vc_peer_gone(sets->asker)) {
    sets->ready.fd_count = 0;
    if (ks_fd_isset(sets->asker->xp_fd, &sets->watched))
      sets->ready.fd_array[sets->ready.fd_count++] = sets->asker->xp_fd;
    ks_svc_getreqset(&sets->ready);
    return 1;
  }
  if (sets->served) {
    sets->ready.fd_count = 0;
    for (unsigned i = 0; r > 0 && i < sets->watched.fd_count; i++)
      if (sets->fds[i].revents & (POLLIN | POLLHUP | POLLERR))
        sets->ready.fd_array[sets->ready.fd_count++] = sets->fds[i].fd;
    for (unsigned i = 0; i < sets->waiting.fd_count; i++)
      if (!ks_fd_isset(sets->waiting.fd_array[i], &sets->ready))
        sets->ready.fd_array[sets->ready.fd_count++] = sets->waiting.fd_array[i];
    ks_svc_getreqset(&sets->ready);
  }
  sweep_when_due();
  return 1;
}
