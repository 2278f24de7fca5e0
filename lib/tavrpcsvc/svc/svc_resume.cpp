#include "lib/tavrpcsvc/svc/svc_resume.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "lib/tavrpcsvc/svc/svc_log.h"
#include "lib/tavrpcsvc/svc/svc_run.h"
#include "lib/tavrpcsvc/svc/svc_state.h"
#include "lib/tavrpcsvc/svc/svc_vc.h"
#include "lib/tavrpcsvc/svc/svc_workers.h"

namespace {

constexpr int kWaitSeconds = 30;
// The longest wait of the nested loop while a clock of the caller's measures the time-out.
constexpr int kClockSliceMs = 100;

std::atomic<ks_resume_clock_t> g_clock{nullptr};

std::atomic<int> g_resume_timeout{315};

// Single-threaded resume state; only the loop thread touches it. A resumption stores the transport with the
// sequence it resumed, so only the nested loop of that operation ends.
int g_waiting_seq = 0;
SVCXPRT *g_resumed_xprt = nullptr;
int g_resumed_seq = 0;

// Reads one decimal int (optional sign) and moves past it. Keys come from clients: nothing but digits is
// taken, and a number out of range is not a key.
bool read_int(const char *&p, int *out) {
  while (*p == ' ' || *p == '\t' || *p == '\n') p++;
  char *end;
  errno = 0;
  long v = std::strtol(p, &end, 10);
  if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  p = end;
  return true;
}

bool parse_key(const char *key, int *process, int *worker, int *seq) {
  if (!key) return false;
  const char *p = key;
  if (!read_int(p, process) || *p++ != '.') return false;
  if (!read_int(p, worker) || *p++ != '.') return false;
  return read_int(p, seq);
}

// Whether the client of a waiting call has gone: its connection closed, failed or was closed meanwhile. A
// question of the call can no longer be answered to anyone: the wait ends at once, whatever procedure asked.
bool asker_gone(SVCXPRT *asker) { return asker != nullptr && ks_svc_vc_peer_gone(asker); }

// A nested service loop on the loop thread that runs until a call resumes `sequence` (KS_RESUME_OK), the
// resume time-out passes or the wait fails (KS_RESUME_TIMEDOUT), or the client of the suspended call, on
// `asker`, goes (KS_RESUME_CALLER_GONE). Each level has its own socket sets: a suspension inside this one
// runs a loop of its own while this one is still walking its ready set.
int run_until_resume(int sequence, SVCXPRT *asker) {
  g_resumed_xprt = nullptr;
  g_waiting_seq = sequence;
  const ks_resume_clock_t clock = g_clock.load();
  const double start = clock ? clock() : static_cast<double>(time(nullptr));
  auto sets = std::make_unique<ks_svc_loop_sets>();
  sets->asker = asker;
  while (!g_resumed_xprt || g_resumed_seq != sequence) {
    int wait_ms = kWaitSeconds * 1000;
    const double now = clock ? clock() : static_cast<double>(time(nullptr));
    // time() answers -1 when it fails: the wall clock then sets no limit.
    if (clock || (start > 0 && now > 0)) {
      const double remaining = g_resume_timeout - (now - start);
      if (remaining <= 0) return KS_RESUME_TIMEDOUT;
      if (clock) {
        wait_ms = kClockSliceMs;
      } else if (remaining < kWaitSeconds) {
        wait_ms = static_cast<int>(remaining) * 1000;
        if (wait_ms <= 0) wait_ms = 1000;
      }
    }
    if (!ks_svc_poll_once(sets.get(), wait_ms, "ks_svc_run_until_resume")) return KS_RESUME_TIMEDOUT;
    // Judged after the turn: what the client sent before it went (its answer, say) has been served first.
    if ((!g_resumed_xprt || g_resumed_seq != sequence) && asker_gone(asker)) return KS_RESUME_CALLER_GONE;
  }
  return KS_RESUME_OK;
}

double monotonic_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int resume_single(int op, int seq, SVCXPRT **xprtp) {
  int current_seq;
  SVCXPRT *current = ks_svc_current(&current_seq);
  switch (op) {
    case KS_RESUME_SUSPEND: return run_until_resume(seq, *xprtp);
    case KS_RESUME_RESUME:
      if (g_waiting_seq != seq) return KS_RESUME_STALE;
      g_resumed_xprt = *xprtp;
      g_resumed_seq = seq;
      return KS_RESUME_OK;
    case KS_RESUME_FETCH:
      if (g_waiting_seq == seq) {
        *xprtp = g_resumed_xprt;
        return KS_RESUME_OK;
      }
      if (current_seq == seq) {
        *xprtp = current;
        return KS_RESUME_OK;
      }
      return KS_RESUME_STALE;
    default: return KS_RESUME_BADOP;
  }
}

int resume_threaded(int op, int worker, int seq, SVCXPRT **xprtp) {
  ks_busy_op busy;
  switch (op) {
    case KS_RESUME_SUSPEND: busy = KS_BUSY_SUSPEND; break;
    case KS_RESUME_RESUME: busy = KS_BUSY_RESUME; break;
    case KS_RESUME_FETCH: busy = KS_BUSY_FETCH; break;
    default: return KS_RESUME_BADOP;
  }
  switch (ks_svc_busy_operation(busy, worker, seq, xprtp)) {
    case KS_BUSY_OK: return KS_RESUME_OK;
    case KS_BUSY_STALE: return KS_RESUME_STALE;
    case KS_BUSY_HELD: return KS_RESUME_HELD;
    case KS_BUSY_NOMATCH: break;
  }
  return KS_RESUME_NOMATCH;
}

}  // namespace

int ks_svc_resume_get_key(SVCXPRT *xprt, char *key) {
  int worker = 0, seq;
  if (ks_svc_threaded()) {
    if (!ks_svc_busy_key(xprt, &worker, &seq)) return 0;
  } else {
    int current_seq;
    SVCXPRT *current = ks_svc_current(&current_seq);
    seq = current == xprt ? current_seq : ks_svc_sequence();
  }
  std::snprintf(key, KS_RESUME_KEY_SIZE, "%d.%d.%d", static_cast<int>(getpid()), worker, seq);
  return 1;
}

int ks_svc_resume_operation(int op, const char *key, SVCXPRT **xprtp) {
  int process, worker, seq;
  if (!parse_key(key, &process, &worker, &seq)) return KS_RESUME_BADKEY;
  if (process != static_cast<int>(getpid())) return KS_RESUME_OTHERPROC;
  if (ks_svc_threaded()) return resume_threaded(op, worker, seq, xprtp);
  return resume_single(op, seq, xprtp);
}

void ks_svc_resume_set_clock(ks_resume_clock_t clock) { g_clock = clock; }

int ks_svc_serve_for(double seconds) {
  if (ks_svc_threaded()) return 0;
  int waiting_seq = 0;
  SVCXPRT *waiting = ks_svc_current(&waiting_seq);
  // A call read from the waiting call's connection now would be decoded from the stream its reply is being
  // written to.
  bool unwatched = false;
  if (waiting != nullptr) {
    ks_xprt_lock_write();
    unwatched = ks_xprt_is_watched_locked(waiting);
    if (unwatched) ks_xprt_drop_watch(waiting);
    ks_xprt_unlock();
  }
  const double end = monotonic_seconds() + seconds;
  auto sets = std::make_unique<ks_svc_loop_sets>();
  sets->asker = waiting;
  int served = 1;
  while (!asker_gone(waiting)) {
    const double remaining = std::min<double>(end - monotonic_seconds(), kWaitSeconds);
    if (!ks_svc_poll_once(sets.get(), remaining > 0 ? static_cast<int>(remaining * 1000) : 0,
                          "ks_svc_serve_for")) {
      served = 0;
      break;
    }
    if (monotonic_seconds() >= end) break;
  }
  ks_svc_set_current(waiting, waiting_seq);
  if (unwatched) {
    ks_xprt_lock_write();
    ks_xprt_add_watch(waiting);
    ks_xprt_unlock();
  }
  return served;
}

int ks_svc_resume_set_timeout(int seconds) {
  if (seconds > 0) g_resume_timeout = seconds;
  return g_resume_timeout;
}
