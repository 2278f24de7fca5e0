#include "lib/tavrpcsvc/svc/svc_wake.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "lib/pellutil/thr.h"
#include "lib/tavrpcsvc/svc/svc_log.h"
#include "lib/tavrpcsvc/sysutl.h"

namespace {

// Under the wake lock.
thr_rwlock_t g_wake_lock;
int g_wake_fd = -1;
int g_loop_waiting = 1;
int g_wake_pending = 0;
SVCXPRT *g_wake_xprt = nullptr;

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

}  // namespace

// A local socket pair, so no outside peer can reach it.
void ks_svc_wake_open() {
  thr_rwlock_rdlock(&g_wake_lock);
  bool open = g_wake_fd >= 0;
  thr_rwlock_unlock(&g_wake_lock);
  if (open) return;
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

bool ks_svc_wake_is(SVCXPRT *xprt) {
  thr_rwlock_rdlock(&g_wake_lock);
  bool wake = xprt == g_wake_xprt;
  thr_rwlock_unlock(&g_wake_lock);
  return wake;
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
