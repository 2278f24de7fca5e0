#include "lib/tavrpcsvc/svc/svc_workers.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "lib/pellutil/thr.h"
#include "lib/tavrpcsvc/svc/svc_state.h"
#include "lib/tavrpcsvc/svc/svc_vc.h"

namespace {

// After serving a connection a worker keeps it this long in case its client sends the next call at once,
// as clients issuing a run of calls do: the call then reaches the worker directly, without a round through
// the loop, its socket set and the wake-up channel. It does so only while no other connection waits for a
// worker; once one does, the worker gives its connection back after the call it is serving (a call already
// read goes back with it), and the connection takes its turn behind the others. A client that sends call
// after call, or many at once, cannot keep a worker to itself.
constexpr long kLingerMicros = 2 * 1000;

// One worker thread of the pool; owned by the pool and freed by the thread itself when it leaves.
struct ks_svc_worker {
  ks_svc_worker *next;
  thr_cond_t cond;    // signalled when work arrives
  thr_mutex_t mutex;  // guards the wait on cond
  thr_t thread_id;
  std::atomic<int> working;
  std::atomic<int> state;  // idle, work handed over, or leave
  // The transport handed over; cleared when that transport is destroyed or its operation suspended.
  ks_svc_hold hold;
  int seq;
};

enum : int { kIdle = 0, kWork = 1, kLeave = 2 };

// Under the worker-list lock.
ks_svc_worker *g_free_list = nullptr;
ks_svc_worker *g_busy_list = nullptr;

// The loop's wait for a free worker, or for the workers to give their transports back.
thr_mutex_t g_free_worker_mutex;
thr_cond_t g_free_worker_cond;
// Set under the mutex; workers also read it without the mutex to know whether others wait.
std::atomic<int> g_loop_needs_worker{0};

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

// Waits a short while for the next call on the connection the worker holds; true when one has arrived.
// The worker keeps the connection meanwhile, so nobody else serves it.
bool linger_for_more(ks_svc_worker *w, SVCXPRT *xprt) {
  if (w->hold.xprt.load() != xprt || ks_svc_exiting()) return false;
  return ks_svc_vc_wait_call(xprt, kLingerMicros) && w->hold.xprt.load() == xprt;
}

// Tells a loop waiting for a free worker (or for the pool to drain) that this one is done.
void tell_loop() {
  thr_mutex_lock(&g_free_worker_mutex);
  if (g_loop_needs_worker) thr_cond_signal(&g_free_worker_cond);
  thr_mutex_unlock(&g_free_worker_mutex);
}

void serve_handed(ks_svc_worker *w) {
  w->working = 1;
  ks_svc_worker_lock_read();
  SVCXPRT *xprt = w->hold.xprt;
  ks_svc_worker_unlock();
  bool call_waiting = false;
  if (xprt) {
    ks_serve_result r = ks_svc_serve_calls(xprt, 1);
    while (r != KS_SERVE_GONE && !g_loop_needs_worker.load()) {
      if (r == KS_SERVE_IDLE && !linger_for_more(w, xprt)) break;
      r = ks_svc_serve_calls(xprt, 1);
    }
    call_waiting = r == KS_SERVE_MORE;
  }
  // The record lets go of the connection before the loop may hand it on: a record still naming a watched
  // connection would be taken for the worker of its next call (a resumption clears that worker's record).
  ks_svc_worker_lock_write();
  SVCXPRT *held = w->hold.xprt;
  w->hold.xprt = nullptr;
  ks_svc_worker_unlock();
  ks_xprt_lock_write();
  // A connection given back with its next call already read is served by the loop at its next turn: its
  // socket may have nothing more to tell.
  if (held == xprt && call_waiting)
    ks_xprt_add_watch_ready(held);
  else if (held)
    ks_xprt_add_watch(held);
  ks_xprt_unlock();
  ks_svc_worker_lock_write();
  if (remove_from(&g_busy_list, w)) {
    w->hold.xprt = nullptr;
    w->next = g_free_list;
    g_free_list = w;
    w->state = kIdle;
  } else {
    w->state = kLeave;
  }
  ks_svc_worker_unlock();
}

void *worker_main(void *arg) {
  ks_svc_worker *w = static_cast<ks_svc_worker *>(arg);
  ks_svc_set_thread_hold(&w->hold);
  for (;;) {
    int state = w->state.load();
    if (state == kIdle) {
      w->working = 0;
      tell_loop();
      thr_mutex_lock(&w->mutex);
      while (w->state.load() == kIdle) thr_cond_wait(&w->cond, &w->mutex);
      thr_mutex_unlock(&w->mutex);
    } else if (state == kWork) {
      serve_handed(w);
    } else {
      ks_svc_worker_lock_write();
      if (!remove_from(w->working ? &g_busy_list : &g_free_list, w)) remove_from(&g_free_list, w);
      ks_svc_hold_remove(&w->hold);
      ks_svc_worker_unlock();
      thr_cond_destroy(&w->cond);
      thr_mutex_destroy(&w->mutex);
      delete w;
      return nullptr;
    }
  }
}

bool any_worker_holds_a_transport() {
  ks_svc_worker_lock_read();
  bool holding = false;
  for (ks_svc_worker *w = g_busy_list; w && !holding; w = w->next) holding = w->hold.xprt.load() != nullptr;
  ks_svc_worker_unlock();
  return holding;
}

bool any_worker_free() {
  ks_svc_worker_lock_read();
  bool free_one = g_free_list != nullptr;
  ks_svc_worker_unlock();
  return free_one;
}

// Waits, on the loop thread, until `ready` holds; workers re-check it each time one of them is done.
void wait_for_workers(bool (*ready)()) {
  thr_mutex_lock(&g_free_worker_mutex);
  while (!ready()) {
    g_loop_needs_worker = 1;
    thr_cond_wait(&g_free_worker_cond, &g_free_worker_mutex);
    g_loop_needs_worker = 0;
  }
  thr_mutex_unlock(&g_free_worker_mutex);
}

}  // namespace

bool ks_svc_workers_start(int count) {
  if (const char *stack = std::getenv("DUVIRAD_THREAD_STACK_SIZE")) (void)std::strtol(stack, nullptr, 0);
  bool failed = false;
  ks_svc_worker_lock_write();
  for (int i = 0; i < count; i++) {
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
    ks_svc_hold_add(&w->hold);
  }
  ks_svc_worker_unlock();
  return !failed;
}

void ks_svc_workers_hand_off(SVCXPRT *xprt) {
  wait_for_workers(any_worker_free);
  // A transport whose socket is no longer watched belongs to a worker already (or the loop is ending).
  ks_xprt_lock_write();
  bool watched = ks_xprt_is_watched_locked(xprt);
  if (watched) ks_xprt_drop_watch(xprt);
  ks_xprt_unlock();
  if (!watched) return;

  ks_svc_worker_lock_write();
  ks_svc_worker *w = g_free_list;
  g_free_list = w->next;
  w->next = g_busy_list;
  g_busy_list = w;
  w->hold.xprt = xprt;
  w->seq = ks_svc_next_sequence();
  w->state = kWork;
  ks_svc_worker_unlock();
  thr_cond_signal(&w->cond);
}

void ks_svc_workers_drain() {
  wait_for_workers([] { return !any_worker_holds_a_transport(); });
}

bool ks_svc_busy_key(SVCXPRT *xprt, int *worker, int *seq) {
  bool found = false;
  ks_svc_worker_lock_read();
  for (ks_svc_worker *w = g_busy_list; w; w = w->next) {
    if (w->hold.xprt == xprt) {
      *worker = w->thread_id;
      *seq = w->seq;
      found = true;
      break;
    }
  }
  ks_svc_worker_unlock();
  return found;
}

ks_busy_result ks_svc_busy_operation(ks_busy_op op, int worker, int seq, SVCXPRT **xprtp) {
  ks_svc_worker_lock_write();
  ks_svc_worker *suspended = nullptr, *resuming = nullptr;
  for (ks_svc_worker *w = g_busy_list; w; w = w->next) {
    bool keyed = w->thread_id == worker;
    if (keyed && w->seq != seq) {
      ks_svc_worker_unlock();
      return KS_BUSY_STALE;
    }
    if (op == KS_BUSY_SUSPEND && keyed) {
      // The connection goes back to the loop while the suspended operation keeps its worker. No busy
      // record names it once the loop can hand it on.
      w->hold.xprt = nullptr;
      ks_svc_worker_unlock();
      ks_xprt_lock_write();
      ks_xprt_add_watch(*xprtp);
      ks_xprt_unlock();
      *xprtp = nullptr;
      return KS_BUSY_OK;
    }
    if (op == KS_BUSY_RESUME) {
      if (keyed) {
        if (w->hold.xprt) {
          ks_svc_worker_unlock();
          return KS_BUSY_HELD;
        }
        suspended = w;
      } else if (w->hold.xprt == *xprtp) {
        resuming = w;
      }
    }
    if (op == KS_BUSY_FETCH && keyed) {
      *xprtp = w->hold.xprt;
      ks_svc_worker_unlock();
      return KS_BUSY_OK;
    }
  }
  ks_busy_result result = KS_BUSY_NOMATCH;
  if (op == KS_BUSY_RESUME && suspended && resuming && *xprtp) {
    resuming->hold.xprt = nullptr;
    suspended->hold.xprt = *xprtp;
    result = KS_BUSY_OK;
  }
  ks_svc_worker_unlock();
  return result;
}
