#include "lib/tavrpcsvc/svc_run.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "lib/pellutil/thr.h"
#include "lib/tavrpcsvc/svc_log.h"
#include "lib/tavrpcsvc/svc_vc.h"
#include "lib/tavrpcsvc/sysutl.h"

namespace {

constexpr int kSelectTimeoutMs = 30 * 1000;
constexpr int kIdleLimitSeconds = 30;
constexpr int kDefaultWorkers = 16;
// After serving a connection a worker keeps it this long in case its client sends the next call at once,
// as clients issuing a run of calls do: the call then reaches the worker directly, without a round through
// the loop, its socket set and the wake-up channel.
constexpr long kLingerMicros = 2 * 1000;

// One worker thread of the pool; owned by the pool and freed by the thread itself when it leaves.
struct ks_svc_worker {
  ks_svc_worker *next;
  thr_cond_t cond;    // signalled when work arrives
  thr_mutex_t mutex;  // guards the wait on cond
  thr_t thread_id;
  std::atomic<int> working;
  std::atomic<int> state;  // 0 idle, 1 work handed over, other: leave
  // Written under the worker-list lock (and the transport lock when cleared for a destroyed transport);
  // the worker itself reads it without a lock to know it still holds its transport.
  std::atomic<SVCXPRT *> xprt;
  int seq;
};

enum : int { kIdle = 0, kWork = 1, kLeave = 2 };

// Settings.
std::atomic<int> g_max_record{0};
std::atomic<int> g_threaded{0};
std::atomic<int> g_worker_count{kDefaultWorkers};
std::atomic<int> g_started{0};
// After ks_svc_exit no transport is watched again (set under the transport lock).
std::atomic<bool> g_exiting{false};

// Wake-up channel, under the wake lock.
thr_rwlock_t g_wake_lock;
int g_wake_fd = -1;
int g_loop_waiting = 1;
int g_wake_pending = 0;
SVCXPRT *g_wake_xprt = nullptr;

// Worker pool, under the worker-list lock.
thr_rwlock_t g_worker_lock;
ks_svc_worker *g_free_list = nullptr;
ks_svc_worker *g_busy_list = nullptr;
int g_seq = 0;

// The loop's wait for a free worker.
thr_mutex_t g_free_worker_mutex;
thr_cond_t g_free_worker_cond;
int g_loop_needs_worker = 0;

// The record of the worker running on this thread, if any.
thread_local ks_svc_worker *t_worker = nullptr;

// Single-threaded mode: the transport the loop thread serves and its sequence number.
SVCXPRT *g_current_xprt = nullptr;
int g_current_seq = 0;

bool remove_from(ks_svc_worker **list, ks_svc_worker *w) {
  for (ks_svc_worker **p = list; *p; p = &(*p)->next) {
    if (*p == w) {
      *p = w->next;
      w->next = nullptr;
      return true;
    }
  }
  return false;
}

[[noreturn]] void never_reached() { std::abort(); }
bool_t wake_getargs(SVCXPRT *, xdrproc_t, void *) { never_reached(); }
bool_t wake_reply(SVCXPRT *, rpc_msg *) { never_reached(); }
XDR *wake_reply_stream(SVCXPRT *) { never_reached(); }
xprt_stat wake_stat(SVCXPRT *) { return XPRT_IDLE; }

bool_t update_select_request(SVCXPRT *xprt, rpc_msg *) {
  char byte;
  ssize_t n;
  do n = recv(xprt->xp_fd, &byte, 1, MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  if (n != 1) ks_svc_log("update_select_request: bad read count");
  thr_rwlock_wrlock(&g_wake_lock);
  g_wake_pending = 0;
  thr_rwlock_unlock(&g_wake_lock);
  return 0;
}

void wake_destroy(SVCXPRT *xprt) {
  ks_xprt_unregister(xprt);
  close(xprt->xp_fd);
  thr_rwlock_wrlock(&g_wake_lock);
  if (g_wake_fd >= 0) close(g_wake_fd);
  g_wake_fd = -1;
  g_wake_xprt = nullptr;
  thr_rwlock_unlock(&g_wake_lock);
  std::free(xprt);
}

const svc_xprt_ops kWakeOps = {update_select_request, wake_stat,  wake_getargs, wake_reply,
                               wake_reply_stream,     wake_reply, wake_getargs, wake_destroy};

// The loop's wake-up channel: a local socket pair, so no outside peer can reach it.
void mk_update_select_pipe() {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) < 0) {
    ks_svc_log_syserr("ks_mk_update_select_pipe: problem creating wake-up socket pair");
    std::abort();
  }
  if (duvirad_sysutl_set_socket_nonblocking(sv[1], 1) != 0) {
    ks_svc_log_syserr("ks_mk_update_select_pipe: problem setting write socket NBIO");
    std::abort();
  }
  SVCXPRT *xprt = static_cast<SVCXPRT *>(std::calloc(1, sizeof(SVCXPRT)));
  if (!xprt) {
    ks_svc_log("ks_mk_update_select_pipe: out of memory");
    std::abort();
  }
  xprt->xp_fd = sv[0];
  xprt->xp_ops = &kWakeOps;
  thr_rwlock_wrlock(&g_wake_lock);
  g_wake_xprt = xprt;
  thr_rwlock_unlock(&g_wake_lock);
  if (!ks_xprt_register(xprt)) std::abort();
  thr_rwlock_wrlock(&g_wake_lock);
  g_wake_fd = sv[1];
  thr_rwlock_unlock(&g_wake_lock);
}

// Sends the wake byte when the loop sits in its wait and none is pending.
void wake_loop() {
  thr_rwlock_wrlock(&g_wake_lock);
  if (g_loop_waiting == 1 && g_wake_pending == 0 && g_wake_fd >= 0) {
    char byte = 0;
    if (send(g_wake_fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) g_wake_pending = 1;
  }
  thr_rwlock_unlock(&g_wake_lock);
}

// Waits a short while for the next call on the connection the worker holds; true when one has arrived.
// The worker keeps the connection meanwhile, so nobody else serves it.
bool linger_for_more(ks_svc_worker *w, SVCXPRT *xprt) {
  if (w->xprt.load() != xprt || g_exiting) return false;
  return ks_svc_vc_wait_call(xprt, kLingerMicros) && w->xprt.load() == xprt;
}

void *worker_main(void *arg) {
  ks_svc_worker *w = static_cast<ks_svc_worker *>(arg);
  t_worker = w;
  for (;;) {
    int state = w->state.load();
    if (state == kIdle) {
      w->working = 0;
      thr_mutex_lock(&g_free_worker_mutex);
      if (g_loop_needs_worker) thr_cond_signal(&g_free_worker_cond);
      thr_mutex_unlock(&g_free_worker_mutex);
      thr_mutex_lock(&w->mutex);
      while (w->state.load() == kIdle) thr_cond_wait(&w->cond, &w->mutex);
      thr_mutex_unlock(&w->mutex);
    } else if (state == kWork) {
      w->working = 1;
      thr_rwlock_rdlock(&g_worker_lock);
      SVCXPRT *xprt = w->xprt;
      thr_rwlock_unlock(&g_worker_lock);
      if (xprt) {
        ks_svc_getreq_xprt(xprt);
        while (linger_for_more(w, xprt)) ks_svc_getreq_xprt(xprt);
      }
      ks_xprt_lock_write();
      if (SVCXPRT *held = w->xprt) ks_xprt_add_watch(held);
      ks_xprt_unlock();
      thr_rwlock_wrlock(&g_worker_lock);
      if (remove_from(&g_busy_list, w)) {
        w->xprt = nullptr;
        w->next = g_free_list;
        g_free_list = w;
        w->state = kIdle;
      } else {
        w->state = kLeave;
      }
      thr_rwlock_unlock(&g_worker_lock);
    } else {
      thr_rwlock_wrlock(&g_worker_lock);
      if (!remove_from(w->working ? &g_busy_list : &g_free_list, w)) remove_from(&g_free_list, w);
      thr_rwlock_unlock(&g_worker_lock);
      thr_cond_destroy(&w->cond);
      thr_mutex_destroy(&w->mutex);
      delete w;
      return nullptr;
    }
  }
}

int start_workers() {
  if (g_started.exchange(1)) return 0;
  if (!g_threaded) return 1;
  if (const char *stack = std::getenv("DUVIRAD_THREAD_STACK_SIZE")) (void)std::strtol(stack, nullptr, 0);
  bool failed = false;
  thr_rwlock_wrlock(&g_worker_lock);
  for (int i = 0; i < g_worker_count; i++) {
    ks_svc_worker *w = new (std::nothrow) ks_svc_worker();
    if (w && (thr_cond_init(&w->cond) != 0 || thr_mutex_init(&w->mutex) != 0)) {
      delete w;
      w = nullptr;
    }
    if (w && thr_create(&w->thread_id, nullptr, worker_main, w) != 0) {
      thr_cond_destroy(&w->cond);
      thr_mutex_destroy(&w->mutex);
      delete w;
      w = nullptr;
    }
    if (!w) {
      // The workers made so far are told to leave; each takes itself off the free list and frees its record.
      for (ks_svc_worker *f = g_free_list; f; f = f->next) {
        f->state = kLeave;
        thr_cond_signal(&f->cond);
      }
      failed = true;
      break;
    }
    w->next = g_free_list;
    g_free_list = w;
  }
  thr_rwlock_unlock(&g_worker_lock);
  thr_rwlock_rdlock(&g_wake_lock);
  bool need_pipe = g_wake_fd < 0;
  thr_rwlock_unlock(&g_wake_lock);
  if (need_pipe) mk_update_select_pipe();
  return failed ? 0 : 1;
}

void dispatch_xprt(SVCXPRT *xprt) {
  bool wake;
  thr_rwlock_rdlock(&g_wake_lock);
  wake = xprt == g_wake_xprt;
  thr_rwlock_unlock(&g_wake_lock);
  if (!g_threaded || wake) {
    ks_svc_getreq_xprt(xprt);
    return;
  }
  thr_mutex_lock(&g_free_worker_mutex);
  for (;;) {
    thr_rwlock_rdlock(&g_worker_lock);
    bool free_one = g_free_list != nullptr;
    thr_rwlock_unlock(&g_worker_lock);
    if (free_one) break;
    g_loop_needs_worker = 1;
    thr_cond_wait(&g_free_worker_cond, &g_free_worker_mutex);
    g_loop_needs_worker = 0;
  }
  thr_mutex_unlock(&g_free_worker_mutex);

  // A transport whose socket is no longer watched belongs to a worker already (or the loop is ending).
  ks_xprt_lock_write();
  bool watched = ks_fd_isset(xprt->xp_fd, &ks_svc_fdset) && ks_xprt_is_registered_locked(xprt);
  if (watched) ks_xprt_drop_watch(xprt);
  ks_xprt_unlock();
  if (!watched) return;

  thr_rwlock_wrlock(&g_worker_lock);
  ks_svc_worker *w = g_free_list;
  g_free_list = w->next;
  w->next = g_busy_list;
  g_busy_list = w;
  w->xprt = xprt;
  w->seq = ++g_seq;
  w->state = kWork;
  thr_rwlock_unlock(&g_worker_lock);
  thr_cond_signal(&w->cond);
}

long monotonic_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec;
}

}  // namespace

int ks_rpc_control(int request, void *info) {
  int *value = static_cast<int *>(info);
  switch (request) {
    case 0:
      if (*value > 0) {
        g_max_record = *value;
        return 1;
      }
      return 0;
    case 1: *value = g_max_record; return 1;
    case 2:
      if ((*value == 0 || *value == 1) && !g_started) g_threaded = *value;
      return 0;
    case 3: *value = g_threaded; return 1;
    case 4:
      if (*value > 0 && !g_started) {
        g_worker_count = *value;
        return 1;
      }
      return 0;
    case 5: *value = g_worker_count; return 1;
  }
  return 0;
}

bool ks_svc_threaded() { return g_threaded != 0; }

bool ks_svc_holds(SVCXPRT *xprt) {
  if (t_worker) return t_worker->xprt.load() == xprt;
  return ks_xprt_is_registered(xprt);
}
int ks_svc_max_record_size() { return g_max_record; }

void ks_svc_serving_begin(SVCXPRT *xprt) {
  g_current_seq = ++g_seq;
  g_current_xprt = xprt;
}

void ks_xprt_add_watch(SVCXPRT *xprt) {
  if (g_exiting || !ks_xprt_is_registered_locked(xprt)) return;
  if (!ks_xprt_watch_fd(xprt->xp_fd)) return;
  wake_loop();
}

void ks_svc_worker_forget(SVCXPRT *xprt) {
  thr_rwlock_wrlock(&g_worker_lock);
  for (ks_svc_worker *w = g_busy_list; w; w = w->next) {
    if (w->xprt == xprt) {
      w->xprt = nullptr;
      break;
    }
  }
  thr_rwlock_unlock(&g_worker_lock);
}

int ks_svc_sequence() { return g_seq; }

SVCXPRT *ks_svc_current(int *seq) {
  *seq = g_current_seq;
  return g_current_xprt;
}

bool ks_svc_busy_key(SVCXPRT *xprt, int *worker, int *seq) {
  bool found = false;
  thr_rwlock_rdlock(&g_worker_lock);
  for (ks_svc_worker *w = g_busy_list; w; w = w->next) {
    if (w->xprt == xprt) {
      *worker = w->thread_id;
      *seq = w->seq;
      found = true;
      break;
    }
  }
  thr_rwlock_unlock(&g_worker_lock);
  return found;
}

int ks_svc_busy_resume(int op, int worker, int seq, SVCXPRT **xprtp) {
  if (op < 0 || op > 2) return 7;
  thr_rwlock_wrlock(&g_worker_lock);
  ks_svc_worker *suspended = nullptr, *resuming = nullptr;
  for (ks_svc_worker *w = g_busy_list; w; w = w->next) {
    bool keyed = w->thread_id == worker;
    if (keyed && w->seq != seq) {
      thr_rwlock_unlock(&g_worker_lock);
      return 3;
    }
    if (op == 0 && keyed) {
      // The connection goes back to the loop while the suspended operation keeps its worker. No busy
      // record names it once the loop can hand it on.
      w->xprt = nullptr;
      thr_rwlock_unlock(&g_worker_lock);
      ks_xprt_lock_write();
      ks_xprt_add_watch(*xprtp);
      ks_xprt_unlock();
      *xprtp = nullptr;
      return 0;
    }
    if (op == 1) {
      if (keyed) {
        if (w->xprt) {
          thr_rwlock_unlock(&g_worker_lock);
          return 4;
        }
        suspended = w;
      } else if (w->xprt == *xprtp) {
        resuming = w;
      }
    }
    if (op == 2 && keyed) {
      *xprtp = w->xprt;
      thr_rwlock_unlock(&g_worker_lock);
      return 0;
    }
  }
  int result = 5;
  if (op == 1 && suspended && resuming && *xprtp) {
    resuming->xprt = nullptr;
    suspended->xprt = *xprtp;
    result = 0;
  }
  thr_rwlock_unlock(&g_worker_lock);
  return result;
}

void ks_svc_exit() {
  ks_xprt_lock_write();
  g_exiting = true;
  ks_svc_fdset.fd_count = 0;
  ks_xprt_unlock();
  wake_loop();
}

void ks_svc_getreqset(ks_fd_set *ready) {
  thr_rwlock_wrlock(&g_wake_lock);
  g_loop_waiting = 0;
  thr_rwlock_unlock(&g_wake_lock);
  for (unsigned i = 0; i < ks_xprt_count(); i++) {
    SVCXPRT *xprt = ks_xprt_at(i);
    if (xprt && ks_fd_isset(xprt->xp_fd, ready)) dispatch_xprt(xprt);
  }
  thr_rwlock_wrlock(&g_wake_lock);
  g_loop_waiting = 1;
  thr_rwlock_unlock(&g_wake_lock);
}

void ks_svc_run() {
  if (!start_workers()) {
    ks_svc_log_syserr("ks_svc_run: could not initiate thread state");
    return;
  }
  static ks_svc_loop_sets sets;
  while (ks_svc_poll_once(&sets, kSelectTimeoutMs, "ks_svc_run")) {
  }
}

int ks_svc_poll_once(ks_svc_loop_sets *sets, int timeout_ms, const char *who) {
  ks_xprt_lock_read();
  ks_xprt_copy_watched(&sets->watched);
  ks_xprt_copy_watched(&sets->idle_copy);
  ks_xprt_unlock();
  // An empty set ends the loop, as a failing wait on an empty socket set does where select refuses one.
  if (sets->watched.fd_count == 0) {
    errno = EINVAL;
    ks_svc_log_syserr("%s: - select failed", who);
    return 0;
  }
  for (unsigned i = 0; i < sets->watched.fd_count; i++)
    sets->fds[i] = pollfd{sets->watched.fd_array[i], POLLIN, 0};
  int r = poll(sets->fds, sets->watched.fd_count, timeout_ms);
  if (r > 0) {
    sets->ready.fd_count = 0;
    for (unsigned i = 0; i < sets->watched.fd_count; i++)
      if (sets->fds[i].revents & (POLLIN | POLLHUP | POLLERR))
        sets->ready.fd_array[sets->ready.fd_count++] = sets->fds[i].fd;
    ks_svc_getreqset(&sets->ready);
  } else if (r == 0) {
    ks_svc_clean_idle(&sets->idle_copy, kIdleLimitSeconds, 0);
  } else if (errno != EINTR) {
    ks_svc_log_syserr("%s: - select failed", who);
    return 0;
  }
  return 1;
}

int ks_svc_clean_idle(ks_fd_set *set, int limit, int also_blocking) {
  long sec = monotonic_seconds();
  int cleaned = 0;
  SVCXPRT *least = nullptr;
  long least_sec = 0, least_usec = 0;
  ks_xprt_lock_write();
  SVCXPRT *xprt;
  for (unsigned i = 0; (xprt = ks_xprt_at_locked(i)) != nullptr;) {
    timeval last;
    bool nonblock;
    if (!ks_fd_isset(xprt->xp_fd, set) || !ks_svc_vc_idle_info(xprt, &last, &nonblock) ||
        (!also_blocking && !nonblock)) {
      i++;
      continue;
    }
    if (limit > 0) {
      if (sec - last.tv_sec > limit) {
        ks_xprt_unregister_locked(xprt);
        ks_svc_vc_release(xprt);
        cleaned++;
        continue;  // the next transport moved into this place
      }
    } else if (!least || last.tv_sec < least_sec || (last.tv_sec == least_sec && last.tv_usec < least_usec)) {
      least = xprt;
      least_sec = last.tv_sec;
      least_usec = last.tv_usec;
    }
    i++;
  }
  if (limit == 0 && least) {
    ks_xprt_unregister_locked(least);
    ks_svc_vc_release(least);
    cleaned++;
  }
  ks_xprt_unlock();
  return cleaned > 0;
}
