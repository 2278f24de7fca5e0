#include "lib/tavrpcsvc/svc/svc.h"

#include <cstring>
#include <mutex>

#include "lib/tavrpcsvc/svc/svc_auth.h"
#include "lib/tavrpcsvc/svc/svc_reg.h"
#include "lib/tavrpcsvc/svc/svc_state.h"
#include "lib/tavrpcsvc/sysutl.h"

ks_fd_set ks_svc_fdset;

namespace {

// Watched sockets whose transport holds a whole call already read: ready whatever the socket says. Under the
// transport lock.
ks_fd_set g_ready_now;

void forget_ready(int fd) {
  for (unsigned i = 0; i < g_ready_now.fd_count; i++) {
    if (g_ready_now.fd_array[i] == fd) {
      g_ready_now.fd_array[i] = g_ready_now.fd_array[--g_ready_now.fd_count];
      return;
    }
  }
}

constexpr unsigned kMaxBufferSize = 262144;

// A plain mutex, not a read-write lock: the loop thread is the table's only steady reader (a worker knows
// its transport by its hold), every hold is short, and the loop takes it a few times per call, where a
// read-write lock costs several times as much.
std::mutex g_xprt_lock;
SVCXPRT *g_xports[KS_MAX_XPRTS];
unsigned g_nxports = 0;

int find_xprt(SVCXPRT *xprt) {
  for (unsigned i = 0; i < g_nxports; i++)
    if (g_xports[i] == xprt) return static_cast<int>(i);
  return -1;
}

// Room for one served call: the credential and verifier bodies and the decoded credential.
struct CallArea {
  char cred[MAX_AUTH_BYTES];
  char verf[MAX_AUTH_BYTES];
  alignas(16) char clntcred[RQCRED_SIZE];
};

void send_accepted(SVCXPRT *xprt, accept_stat stat, uint32_t low = 0, uint32_t high = 0) {
  rpc_msg rply;
  std::memset(&rply, 0, sizeof rply);
  rply.rm_direction = REPLY;
  rply.ru.RM_rmb.rp_stat = MSG_ACCEPTED;
  accepted_reply &ar = rply.ru.RM_rmb.ru.RP_ar;
  ar.ar_verf = xprt->xp_verf;
  ar.ar_stat = stat;
  if (stat == PROG_MISMATCH) {
    ar.ru.AR_versions.low = low;
    ar.ru.AR_versions.high = high;
  }
  xprt->xp_ops->xp_reply(xprt, &rply);
}

}  // namespace

bool ks_fd_isset(int fd, const ks_fd_set *set) {
  for (unsigned i = 0; i < set->fd_count; i++)
    if (set->fd_array[i] == fd) return true;
  return false;
}

void ks_xprt_lock_read() { g_xprt_lock.lock(); }
void ks_xprt_lock_write() { g_xprt_lock.lock(); }
void ks_xprt_unlock() { g_xprt_lock.unlock(); }

int ks_xprt_register(SVCXPRT *xprt) {
  ks_xprt_lock_write();
  if (g_nxports >= KS_MAX_XPRTS) {
    ks_xprt_unlock();
    return 0;
  }
  g_xports[g_nxports++] = xprt;
  ks_xprt_add_watch(xprt);
  duvirad_sysutl_set_cloexec_other(xprt->xp_fd, 1);
  ks_xprt_unlock();
  return 1;
}

void ks_xprt_drop_watch(SVCXPRT *xprt) {
  forget_ready(xprt->xp_fd);
  for (unsigned i = 0; i < ks_svc_fdset.fd_count; i++) {
    if (ks_svc_fdset.fd_array[i] == xprt->xp_fd) {
      std::memmove(&ks_svc_fdset.fd_array[i], &ks_svc_fdset.fd_array[i + 1],
                   (ks_svc_fdset.fd_count - i - 1) * sizeof(int));
      ks_svc_fdset.fd_count--;
      return;
    }
  }
}

void ks_xprt_unregister_locked(SVCXPRT *xprt) {
  int index = find_xprt(xprt);
  if (index < 0) return;
  ks_xprt_drop_watch(xprt);
  std::memmove(&g_xports[index], &g_xports[index + 1],
               (g_nxports - static_cast<unsigned>(index) - 1) * sizeof(SVCXPRT *));
  g_nxports--;
  ks_svc_hold_forget(xprt);
}

void ks_xprt_unregister(SVCXPRT *xprt) {
  ks_xprt_lock_write();
  ks_xprt_unregister_locked(xprt);
  ks_xprt_unlock();
}

unsigned ks_xprt_count() {
  ks_xprt_lock_read();
  unsigned n = g_nxports;
  ks_xprt_unlock();
  return n;
}

SVCXPRT *ks_xprt_at(unsigned index) {
  ks_xprt_lock_read();
  SVCXPRT *x = index < g_nxports ? g_xports[index] : nullptr;
  ks_xprt_unlock();
  return x;
}

SVCXPRT *ks_xprt_at_locked(unsigned index) { return index < g_nxports ? g_xports[index] : nullptr; }

bool ks_xprt_is_registered(SVCXPRT *xprt) {
  ks_xprt_lock_read();
  bool found = find_xprt(xprt) >= 0;
  ks_xprt_unlock();
  return found;
}

bool ks_xprt_is_registered_locked(SVCXPRT *xprt) { return find_xprt(xprt) >= 0; }

bool ks_xprt_watch_fd(int fd) {
  if (ks_fd_isset(fd, &ks_svc_fdset)) return true;
  if (ks_svc_fdset.fd_count >= KS_FD_SETSIZE) return false;
  ks_svc_fdset.fd_array[ks_svc_fdset.fd_count++] = fd;
  return true;
}

void ks_xprt_add_watch(SVCXPRT *xprt) {
  if (ks_svc_exiting() || !ks_xprt_is_registered_locked(xprt)) return;
  if (!ks_xprt_watch_fd(xprt->xp_fd)) return;
  ks_svc_wake_loop();
}

bool ks_xprt_is_watched_locked(SVCXPRT *xprt) {
  // Only a registered transport is alive to be read: one a worker destroyed meanwhile is not looked into.
  return ks_xprt_is_registered_locked(xprt) && ks_fd_isset(xprt->xp_fd, &ks_svc_fdset);
}

void ks_xprt_add_watch_ready(SVCXPRT *xprt) {
  if (ks_svc_exiting() || !ks_xprt_is_registered_locked(xprt)) return;
  if (!ks_xprt_watch_fd(xprt->xp_fd)) return;
  if (!ks_fd_isset(xprt->xp_fd, &g_ready_now)) g_ready_now.fd_array[g_ready_now.fd_count++] = xprt->xp_fd;
  ks_svc_wake_loop();
}

void ks_xprt_copy_ready(ks_fd_set *ready) {
  ready->fd_count = 0;
  for (unsigned i = 0; i < g_ready_now.fd_count; i++)
    if (ks_fd_isset(g_ready_now.fd_array[i], &ks_svc_fdset))
      ready->fd_array[ready->fd_count++] = g_ready_now.fd_array[i];
}

void ks_xprt_unmark_ready(SVCXPRT *xprt) { forget_ready(xprt->xp_fd); }

bool ks_xprt_is_marked_ready(SVCXPRT *xprt) { return ks_fd_isset(xprt->xp_fd, &g_ready_now); }

void ks_xprt_clear_watched() {
  ks_svc_fdset.fd_count = 0;
  g_ready_now.fd_count = 0;
}

void ks_xprt_copy_watched(ks_fd_set *copy) {
  copy->fd_count = ks_svc_fdset.fd_count;
  std::memcpy(copy->fd_array, ks_svc_fdset.fd_array, ks_svc_fdset.fd_count * sizeof(int));
}

unsigned ks_rpc_get_buffer_size(int size, unsigned default_size) {
  if (size <= 0) return default_size;
  if (static_cast<unsigned>(size) > kMaxBufferSize) return kMaxBufferSize;
  return static_cast<unsigned>(size);
}

bool ks_svc_holds(SVCXPRT *xprt) {
  if (ks_svc_hold *hold = ks_svc_thread_hold()) return hold->xprt.load() == xprt;
  return ks_xprt_is_registered(xprt);
}

void ks_svc_pin(SVCXPRT *xprt) {
  if (!ks_svc_threaded()) xprt->xp_pins++;
}

void ks_svc_unpin(SVCXPRT *xprt) {
  if (!ks_svc_threaded() && --xprt->xp_pins == 0 && xprt->xp_retired) SVC_DESTROY(xprt);
}

void ks_svc_set_low_priority(SVCXPRT *xprt, bool low, uint64_t sender) {
  xprt->low_priority = low ? KS_PRIORITY_LOW : KS_PRIORITY_NORMAL;
  xprt->low_sender = low ? sender : 0;
}

bool ks_svc_defer_call(SVCXPRT *xprt, uint64_t sender) {
  if (!ks_svc_threaded() || xprt->low_priority != KS_PRIORITY_NORMAL || !xprt->xp_ops2 ||
      !xprt->xp_ops2->xp_control || !xprt->xp_ops2->xp_control(xprt, SVCSET_CALL_AGAIN, nullptr))
    return false;
  xprt->low_priority = KS_PRIORITY_LOW_SENDER;
  xprt->low_sender = sender;
  return true;
}

void ks_svc_getreq_xprt(SVCXPRT *xprt) { ks_svc_serve_calls(xprt, 0); }

namespace {

// Serves the calls; a nested resume loop inside a dispatch may destroy the transport meanwhile.
ks_serve_result serve_calls(SVCXPRT *xprt, int max_calls) {
  CallArea area;
  rpc_msg msg;
  svc_req r;
  xprt_stat stat;
  int served = 0;
  do {
    // Every call has a sequence number of its own, also the calls served one after another from the same
    // connection: a resume key names one call, and a call suspended earlier keeps its own.
    if (!ks_svc_threaded()) ks_svc_serving_begin(xprt);
    std::memset(&msg, 0, sizeof msg);
    msg.ru.RM_cmb.cb_cred.oa_base = area.cred;
    msg.ru.RM_cmb.cb_verf.oa_base = area.verf;
    if (xprt->xp_ops->xp_recv(xprt, &msg)) {
      const call_body &cb = msg.ru.RM_cmb;
      r.rq_xprt = xprt;
      r.rq_prog = cb.cb_prog;
      r.rq_vers = cb.cb_vers;
      r.rq_proc = cb.cb_proc;
      r.rq_cred = cb.cb_cred;
      r.rq_clntcred = area.clntcred;
      auth_stat why = _ks_authenticate(&r, &msg);
      if (why != AUTH_OK) {
        ks_svcerr_auth(xprt, why);
      } else {
        uint32_t low, high;
        ks_dispatch_fn dispatch = ks_svc_lookup(r.rq_prog, r.rq_vers, &low, &high);
        if (dispatch)
          dispatch(&r, xprt);
        else if (high >= low)
          ks_svcerr_progvers(xprt, low, high);
        else
          ks_svcerr_noprog(xprt);
      }
    }
    // A dispatch routine may have run a nested loop that destroyed this transport, or given it away.
    if (!ks_svc_holds(xprt)) return KS_SERVE_GONE;
    stat = xprt->xp_ops->xp_stat(xprt);
    if (stat == XPRT_DIED) {
      SVC_DESTROY(xprt);
      return KS_SERVE_GONE;
    }
  } while (stat == XPRT_MOREREQS && (max_calls <= 0 || ++served < max_calls));
  return stat == XPRT_MOREREQS ? KS_SERVE_MORE : KS_SERVE_IDLE;
}

}  // namespace

ks_serve_result ks_svc_serve_calls(SVCXPRT *xprt, int max_calls) {
  // On the loop thread a dispatch may run a nested loop that destroys this very transport: pinned, its memory
  // stays until this frame has looked at it, and no newer transport can take its address meanwhile. A
  // worker's transport is kept by the worker's hold instead.
  if (ks_svc_threaded()) return serve_calls(xprt, max_calls);
  ks_svc_pin(xprt);
  const ks_serve_result result = serve_calls(xprt, max_calls);
  ks_svc_unpin(xprt);
  return result;
}

int ks_svc_sendreply(SVCXPRT *xprt, xdrproc_t xdr_results, void *results) {
  rpc_msg rply;
  std::memset(&rply, 0, sizeof rply);
  rply.rm_direction = REPLY;
  rply.ru.RM_rmb.rp_stat = MSG_ACCEPTED;
  accepted_reply &ar = rply.ru.RM_rmb.ru.RP_ar;
  ar.ar_verf = xprt->xp_verf;
  ar.ar_stat = SUCCESS;
  ar.ru.AR_results.where = results;
  ar.ru.AR_results.proc = xdr_results;
  return xprt->xp_ops->xp_reply(xprt, &rply);
}

void ks_svcerr_noproc(SVCXPRT *xprt) { send_accepted(xprt, PROC_UNAVAIL); }
void ks_svcerr_decode(SVCXPRT *xprt) { send_accepted(xprt, GARBAGE_ARGS); }
void ks_svcerr_systemerr(SVCXPRT *xprt) { send_accepted(xprt, SYSTEM_ERR); }
void ks_svcerr_noprog(SVCXPRT *xprt) { send_accepted(xprt, PROG_UNAVAIL); }
void ks_svcerr_progvers(SVCXPRT *xprt, uint32_t low, uint32_t high) {
  send_accepted(xprt, PROG_MISMATCH, low, high);
}

void ks_svcerr_auth(SVCXPRT *xprt, auth_stat why) {
  rpc_msg rply;
  std::memset(&rply, 0, sizeof rply);
  rply.rm_direction = REPLY;
  rply.ru.RM_rmb.rp_stat = MSG_DENIED;
  rply.ru.RM_rmb.ru.RP_dr.rj_stat = AUTH_ERROR;
  rply.ru.RM_rmb.ru.RP_dr.ru.RJ_why = why;
  xprt->xp_ops->xp_reply(xprt, &rply);
}

void ks_svcerr_weakauth(SVCXPRT *xprt) { ks_svcerr_auth(xprt, AUTH_TOOWEAK); }
