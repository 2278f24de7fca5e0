#include "lib/tavrpcsvc/svc/svc_workers.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>

#include "lib/pellutil/thr.h"
#include "lib/tavrpcsvc/svc/svc_state.h"
#include "lib/tavrpcsvc/svc/svc_vc.h"
#include "platform/envsettings/env_setting.h"

namespace {

// A worker's stack size in bytes. Its value has no effect: it is read only by the start's check of every
// setting, which refuses one that is not a number.
const envsettings::NumberSetting g_thread_stack_size("DUVIRAD_THREAD_STACK_SIZE", {0, 1LL << 40, true}, 0);

// The pool is shaped by what a call costs when many clients share few workers: the loop thread reads
// whole calls from idle sockets and puts their connections at the back of a run queue; workers take
// connections from its front and, done with a call, put a connection that has its next call already read at
// the back and take the front, so clients are served in turn and a worker does not sleep while calls wait.
// A connection with nothing more to read goes back to the loop's watched set. Only a worker with nothing to
// take sleeps, and only its wake costs a condition-variable signal.
//
// After a call, a worker with no queue behind it keeps its connection a short while (the linger) in case its
// client sends the next call at once, as clients issuing a run of calls do: the call then reaches the worker
// directly, without a round through the loop. It first looks for the call without sleeping, for about the
// time a client takes to answer, while no connection waits for a worker and at most half the processors'
// worth of workers hold connections (more would take the processors from the clients); then it waits
// inside the receive, bounded by the linger. A client that sends call after call cannot keep a worker to
// itself: once another connection waits, the worker gives its connection back after the call it is serving.
// (The receive's time-out counts in the kernel's clock ticks, so the wait may last a few milliseconds more.)
constexpr long kLingerMicros = 2 * 1000;
constexpr long kQuickWaitNs = 50 * 1000;
constexpr long kMostLingersWithoutQuickWait = 1024;

// One worker thread of the pool; owned by the pool and freed by the thread itself when it leaves.
struct ks_svc_worker {
  ks_svc_worker *next = nullptr;  // the pool's list, under the worker-list lock
  thr_t thread_id = 0;
  // The transport served; cleared when that transport is destroyed or its operation suspended, and set to
  // the resuming call's transport when a suspended operation resumes.
  ks_svc_hold hold;
  int seq = 0;
  // Serving work taken from the queue (also while its operation is suspended); under the worker-list lock.
  bool busy = false;
};

// Under the worker-list lock.
ks_svc_worker *g_workers = nullptr;

// The run queue: connections with a whole call read, watched by nobody and held by no worker, in the order
// they are to be served. A transport is in it at most once: only the loop (taking it out of the watched
// set) and the worker that holds it put it there. Connections wait in one of three lines: those whose call
// arrived while they were idle (the loop's, among them every new connection); those a worker put back with
// their next call read (clients with calls in flight, which have just had their turn); and those marked low
// priority, in two low lines: those refused themselves, and those marked for their sender only (a sender's
// reconnections, or a client that shares a refused sender's address and login name). The first two take
// turns when both hold connections: a new or occasional client does not wait behind every client that keeps
// calls in flight, and those are never starved either. Each low line is taken by one worker at a time, one
// call at a time, when the other two are empty or have had kTurnsBeforeLow turns since its last: the
// expensive calls of its clients (password checks, which on some hosts do not even run in parallel within a
// process) leave the workers and the processors to the others, and however busy the others keep the pool, a
// client that mistyped its password once still has its turn. Reconnections wait in a line of their own, so
// that neither they nor the connections that keep sending wrong passwords make the other kind wait.
struct Line {
  SVCXPRT *ring[KS_MAX_XPRTS];
  unsigned head = 0;
  unsigned count = 0;
  void push(SVCXPRT *xprt) { ring[(head + count++) % KS_MAX_XPRTS] = xprt; }
  SVCXPRT *pop() {
    SVCXPRT *xprt = ring[head];
    head = (head + 1) % KS_MAX_XPRTS;
    count--;
    return xprt;
  }
};
// A low line takes its senders (see ks_svc_set_low_priority) in turn, whatever the number of connections
// each has waiting: a sender of wrong passwords over many connections has one turn, as a client that
// mistyped once has; one sender's connections in the order they came. Operations scan the line, which holds
// few connections and serves expensive calls.
struct LowLine {
  SVCXPRT *waiting[KS_MAX_XPRTS];  // in the order they came
  unsigned count = 0;
  uint64_t senders[KS_MAX_XPRTS];  // the senders with a connection waiting, in the order of their turns
  unsigned sender_count = 0;

  bool has_sender(uint64_t sender, unsigned *at) const {
    for (unsigned i = 0; i < count; i++) {
      if (waiting[i]->low_sender == sender) {
        if (at) *at = i;
        return true;
      }
    }
    return false;
  }
  void push(SVCXPRT *xprt) {
    if (!has_sender(xprt->low_sender, nullptr)) senders[sender_count++] = xprt->low_sender;
    waiting[count++] = xprt;
  }
  SVCXPRT *pop() {
    const uint64_t sender = senders[0];
    std::memmove(senders, senders + 1, --sender_count * sizeof senders[0]);
    unsigned at = 0;
    has_sender(sender, &at);
    SVCXPRT *xprt = waiting[at];
    std::memmove(waiting + at, waiting + at + 1, (--count - at) * sizeof waiting[0]);
    if (has_sender(sender, nullptr)) senders[sender_count++] = sender;
    return xprt;
  }
};
std::mutex g_queue_mutex;
// Never destroyed: idle workers still wait on them as the process ends, and destroying a condition
// variable that has waiters blocks.
std::condition_variable &g_work = *new std::condition_variable;     // idle workers wait here
std::condition_variable &g_drained = *new std::condition_variable;  // ks_svc_workers_drain waits here
Line g_arrived;
Line g_again;
// The low lines by priority less one; the workers serving a connection taken from each, and the turns of the
// other lines since it could have taken one.
LowLine g_low[2];
int g_low_serving[2] = {0, 0};
unsigned g_turns_past_low[2] = {0, 0};
bool g_again_next = false;   // with both lines waiting, whose turn it is
std::atomic<int> g_idle{0};  // workers waiting for work (changed under the mutex)
bool g_leave = false;        // the pool could not be completed: every worker leaves
bool g_draining = false;
// Read without the lock by serving workers: how many connections wait that a worker may take, and how many
// workers are busy (a suspended operation's worker counts).
std::atomic<unsigned> g_waiting{0};
std::atomic<int> g_busy{0};
// Read without the lock by the worker serving a low line: whether other connections wait in it.
std::atomic<bool> g_low_waiting[2];

long monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000L + ts.tv_nsec;
}

int processors() {
  static const int count = [] {
    cpu_set_t allowed;
    return sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
  }();
  return count;
}

// Workers that may serve connections of the low line at once.
constexpr int kLowPriorityWorkers = 1;
// While the low line waits, the other lines have at most this many turns before it has one.
constexpr unsigned kTurnsBeforeLow = 4;

// Queue mutex held. Whether a worker may take a connection of the low line.
bool low_may_locked(int i) { return g_low[i].count > 0 && g_low_serving[i] < kLowPriorityWorkers; }

// Queue mutex held. The connections waiting, those of low priority only while they may be taken.
unsigned queued_locked() {
  unsigned count = g_arrived.count + g_again.count;
  for (int i = 0; i < 2; i++)
    if (low_may_locked(i)) count += g_low[i].count;
  return count;
}

// What serving workers read without the lock.
void publish_waiting_locked() {
  g_waiting.store(queued_locked(), std::memory_order_relaxed);
  for (int i = 0; i < 2; i++) g_low_waiting[i].store(g_low[i].count > 0, std::memory_order_relaxed);
}

// Puts the connection at the back of its line: a low line when it is marked low priority, else `again`
// when a worker puts it back with its next call read.
void push_locked(SVCXPRT *xprt, bool again) {
  if (xprt->low_priority != KS_PRIORITY_NORMAL)
    g_low[xprt->low_priority - 1].push(xprt);
  else
    (again ? g_again : g_arrived).push(xprt);
  publish_waiting_locked();
}

// Takes the next connection (queued_locked() above 0); *again tells whether a worker put it back, *low
// which line it came from: a low priority for a low line (counted among those served until it goes back).
SVCXPRT *pop_locked(bool *again, ks_svc_priority *low) {
  const bool others = g_again.count + g_arrived.count > 0;
  for (int i = 0; i < 2; i++) {
    if (low_may_locked(i) && (!others || g_turns_past_low[i] >= kTurnsBeforeLow)) {
      g_turns_past_low[i] = 0;
      g_low_serving[i]++;
      *again = false;
      *low = static_cast<ks_svc_priority>(i + 1);
      SVCXPRT *xprt = g_low[i].pop();
      publish_waiting_locked();
      return xprt;
    }
  }
  for (int i = 0; i < 2; i++)
    if (low_may_locked(i)) g_turns_past_low[i]++;
  SVCXPRT *xprt;
  {
    Line *line = g_again.count == 0     ? &g_arrived
                 : g_arrived.count == 0 ? &g_again
                 : g_again_next         ? &g_again
                                        : &g_arrived;
    g_again_next = line == &g_arrived;
    *again = line == &g_again;
    *low = KS_PRIORITY_NORMAL;
    xprt = line->pop();
  }
  publish_waiting_locked();
  return xprt;
}

bool any_hold() {
  ks_svc_worker_lock_read();
  bool holding = false;
  for (ks_svc_worker *w = g_workers; w && !holding; w = w->next) holding = w->hold.xprt.load() != nullptr;
  ks_svc_worker_unlock();
  return holding;
}

// The worker takes the transport: its hold names it, under a sequence number of its own for resume keys.
void take_hold(ks_svc_worker *w, SVCXPRT *xprt) {
  ks_svc_worker_lock_write();
  w->hold.xprt = xprt;
  w->seq = ks_svc_next_sequence();
  w->busy = true;
  ks_svc_worker_unlock();
  g_busy++;
}

// Lets go of the hold; the transport it still named (null when the transport was destroyed or given away).
// The record lets go before the transport goes anywhere: a record still naming a watched connection would
// be taken for the worker of its next call.
SVCXPRT *drop_hold(ks_svc_worker *w) {
  ks_svc_worker_lock_write();
  SVCXPRT *held = w->hold.xprt;
  w->hold.xprt = nullptr;
  ks_svc_worker_unlock();
  g_busy--;
  return held;
}

// Wakes an idle worker for a connection just queued, when one may take it; queue mutex held.
void wake_for_locked(const SVCXPRT *xprt) {
  if (g_idle > 0 && (xprt->low_priority == KS_PRIORITY_NORMAL || low_may_locked(xprt->low_priority - 1)))
    g_work.notify_one();
}

// Waits for a connection at the front of the queue, first putting `requeue` (when not null) back; null
// when the worker is to leave. `low` tells which line the worker's last connection came from (a low priority
// for a low line), and tells the same of the one taken; *again whether a worker put it back.
SVCXPRT *next_work(ks_svc_worker *w, SVCXPRT *requeue, bool *again, ks_svc_priority *low) {
  std::unique_lock<std::mutex> lock(g_queue_mutex);
  if (*low != KS_PRIORITY_NORMAL) {
    g_low_serving[*low - 1]--;
    publish_waiting_locked();
  }
  *low = KS_PRIORITY_NORMAL;
  if (requeue) push_locked(requeue, true);
  if (queued_locked() == 0) {
    ks_svc_worker_lock_write();
    w->busy = false;
    ks_svc_worker_unlock();
    if (g_draining) g_drained.notify_all();
    while (queued_locked() == 0 && !g_leave) {
      g_idle++;
      g_work.wait(lock);
      g_idle--;
    }
  }
  if (g_leave) return nullptr;
  SVCXPRT *xprt = pop_locked(again, low);
  // A turn of a low line that this worker left free goes to an idle one.
  for (int i = 0; i < 2 && g_idle > 0; i++)
    if (*low != i + 1 && low_may_locked(i)) g_work.notify_one();
  return xprt;
}

// Gives a connection with nothing more read back to the loop's watched set.
void give_back(SVCXPRT *xprt) {
  ks_xprt_lock_write();
  ks_xprt_add_watch(xprt);
  ks_xprt_unlock();
}

// Whether connections wait that no idle worker is there to take: only then is a serving worker's turn over.
// While workers are idle, a waiting connection is theirs (each queued one has woken one), and a worker that
// gave its connection back meanwhile would only send that connection's next call through the loop and a
// wake as well.
bool others_wait() {
  return static_cast<int>(g_waiting.load(std::memory_order_relaxed)) > g_idle.load(std::memory_order_relaxed);
}

// After a call with nothing more read: waits a short while for the next call on the connection the worker
// holds (see above). 1 when a whole call has arrived, -1 when the connection is dead, 0 otherwise.
int linger(SVCXPRT *xprt) {
  if (ks_svc_exiting() || others_wait()) return 0;
  // A quick wait that found nothing took the processor from clients (on a busy machine, maybe from the one
  // whose call it waited for): the worker then skips it for its next 1, 2, 4 ... lingers, up to
  // kMostLingersWithoutQuickWait, and waits quickly again only after one that succeeds.
  thread_local long pause_left = 0, pause = 0;
  if (processors() > 1 && g_busy.load(std::memory_order_relaxed) * 2 <= processors()) {
    if (pause_left > 0) {
      pause_left--;
    } else {
      const long until = monotonic_ns() + kQuickWaitNs;
      do {
        int r = ks_svc_vc_intake(xprt);
        if (r != 0) {
          pause = 0;
          return r;
        }
        if (others_wait()) return 0;
      } while (monotonic_ns() < until);
      pause = std::min(kMostLingersWithoutQuickWait, std::max(1L, 2 * pause));
      pause_left = pause;
    }
  }
  // The wait in the kernel cannot be cut short when a connection comes to wait for a worker: only while
  // another worker is idle to take it.
  if (g_idle.load(std::memory_order_relaxed) == 0) return 0;
  return ks_svc_vc_wait_call(xprt, kLingerMicros);
}

// Serves the connections the worker takes until it is to leave.
void serve(ks_svc_worker *w) {
  bool in_flight = false;  // the client has had calls in flight: it sent one before the last was answered
  ks_svc_priority low = KS_PRIORITY_NORMAL;  // the line the connection came from: a low one, or neither
  SVCXPRT *xprt = next_work(w, nullptr, &in_flight, &low);
  while (xprt) {
    take_hold(w, xprt);
    ks_serve_result r = ks_svc_serve_calls(xprt, 1);
    for (;;) {
      in_flight = in_flight || r == KS_SERVE_MORE;
      if (r == KS_SERVE_GONE) {
        // Destroyed, or given away by a resumption; a suspended operation that resumed meanwhile left this
        // worker the resuming call's transport, which is served on from here.
        SVCXPRT *resumed = w->hold.xprt.load();
        if (!resumed) break;
        xprt = resumed;
        int intake = ks_svc_vc_intake(xprt);
        if (intake < 0) {
          SVC_DESTROY(xprt);
          break;
        }
        r = intake > 0 ? KS_SERVE_MORE : KS_SERVE_IDLE;
      }
      if (ks_svc_exiting()) break;
      // A connection whose priority the call changed (a login refused, put back, or accepted at last)
      // goes to the line it now belongs in, and a low line's worker serves its connections one call each
      // in turn.
      if (others_wait() || xprt->low_priority != low ||
          (low != KS_PRIORITY_NORMAL && g_low_waiting[low - 1].load(std::memory_order_relaxed))) {
        // Its turn is over. A client with calls in flight has often sent the next one meanwhile: read now,
        // it goes behind the others at once rather than through the loop (a client that waits for each
        // answer has not, and is not read in vain).
        if (r == KS_SERVE_IDLE && in_flight) {
          int intake = ks_svc_vc_intake(xprt);
          if (intake < 0) {
            SVC_DESTROY(xprt);
            r = KS_SERVE_GONE;
            continue;
          }
          if (intake > 0) r = KS_SERVE_MORE;
        }
        break;
      }
      if (r == KS_SERVE_IDLE) {
        int next = linger(xprt);
        if (next < 0) {
          SVC_DESTROY(xprt);
          r = KS_SERVE_GONE;
          continue;
        }
        if (next == 0) break;
      }
      r = ks_svc_serve_calls(xprt, 1);
    }
    SVCXPRT *held = drop_hold(w);
    SVCXPRT *requeue = nullptr;
    if (held && r == KS_SERVE_MORE && !ks_svc_exiting())
      requeue = held;  // its next call is read: behind the others
    else if (held)
      give_back(held);
    xprt = next_work(w, requeue, &in_flight, &low);
  }
}

void *worker_main(void *arg) {
  ks_svc_worker *w = static_cast<ks_svc_worker *>(arg);
  ks_svc_set_thread_hold(&w->hold);
  serve(w);
  ks_svc_worker_lock_write();
  for (ks_svc_worker **p = &g_workers; *p; p = &(*p)->next) {
    if (*p == w) {
      *p = w->next;
      break;
    }
  }
  ks_svc_hold_remove(&w->hold);
  ks_svc_worker_unlock();
  delete w;
  return nullptr;
}

}  // namespace

bool ks_svc_workers_start(int count) {
  bool failed = false;
  for (int i = 0; i < count && !failed; i++) {
    ks_svc_worker *w = new (std::nothrow) ks_svc_worker();
    if (!w) {
      failed = true;
      break;
    }
    // Listed before it runs, so that a worker that leaves at once finds itself.
    ks_svc_worker_lock_write();
    w->next = g_workers;
    g_workers = w;
    ks_svc_hold_add(&w->hold);
    ks_svc_worker_unlock();
    if (thr_create(&w->thread_id, nullptr, worker_main, w) != 0) {
      ks_svc_worker_lock_write();
      g_workers = w->next;
      ks_svc_hold_remove(&w->hold);
      ks_svc_worker_unlock();
      delete w;
      failed = true;
    }
  }
  if (failed) {
    // The workers made so far leave; each takes itself off the list and frees its record.
    std::lock_guard<std::mutex> lock(g_queue_mutex);
    g_leave = true;
    g_work.notify_all();
  }
  return !failed;
}

void ks_svc_workers_hand_off(SVCXPRT *xprt) {
  // A transport whose socket is no longer watched belongs to a worker already (or the loop is ending).
  ks_xprt_lock_write();
  bool watched = ks_xprt_is_watched_locked(xprt);
  if (watched) ks_xprt_drop_watch(xprt);
  ks_xprt_unlock();
  if (!watched) return;
  std::lock_guard<std::mutex> lock(g_queue_mutex);
  push_locked(xprt, false);
  wake_for_locked(xprt);
}

void ks_svc_workers_drain() {
  std::unique_lock<std::mutex> lock(g_queue_mutex);
  g_draining = true;
  // Workers signal as they go idle; a hold let go by a worker that goes on (with a suspended operation) is
  // seen at the next one, or at the next look.
  while ((g_arrived.count + g_again.count + g_low[0].count + g_low[1].count > 0 && !g_leave) || any_hold())
    g_drained.wait_for(lock, std::chrono::milliseconds(50));
  g_draining = false;
}

bool ks_svc_busy_key(SVCXPRT *xprt, int *worker, int *seq) {
  bool found = false;
  ks_svc_worker_lock_read();
  for (ks_svc_worker *w = g_workers; w; w = w->next) {
    if (w->busy && w->hold.xprt == xprt) {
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
  for (ks_svc_worker *w = g_workers; w; w = w->next) {
    if (!w->busy) continue;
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
