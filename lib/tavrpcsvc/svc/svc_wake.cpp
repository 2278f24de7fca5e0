/*
 * Wraps the read end of a local socket pair in a transport, so the service loop can be woken
 * through its ordinary receive operation. Opening registers that transport first and then hands
 * the write end to the wake-up signal; destroying it undoes both.
 */
#include "lib/tavrpcsvc/svc/svc_wake.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "lib/tavrpcsvc/svc/svc_log.h"
#include "lib/tavrpcsvc/svc/svc_state.h"
#include "lib/tavrpcsvc/sysutl.h"

namespace {

std::atomic<SVCXPRT *> g_wake_xprt{nullptr};

[[noreturn]] void never_reached() { std::abort(); }
bool_t wake_getargs(SVCXPRT *, xdrproc_t, void *) { never_reached(); }
bool_t wake_reply(SVCXPRT *, rpc_msg *) { never_reached(); }
XDR *wake_reply_stream(SVCXPRT *) { never_reached(); }
xprt_stat wake_stat(SVCXPRT *) { return XPRT_IDLE; }

// Takes one byte per readiness without blocking, and returns 0 because a wake-up carries no call
// to dispatch. A failed read is logged, yet the wake-up still counts as received.
bool_t update_select_request(SVCXPRT *xprt, rpc_msg *) {
  char byte;
  ssize_t n;
  do n = recv(xprt->xp_fd, &byte, 1, MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  if (n != 1) ks_svc_log("update_select_request: bad read count");
  ks_svc_wake_received();
  return 0;
}

void wake_destroy(SVCXPRT *xprt) {
  ks_xprt_unregister(xprt);
  close(xprt->xp_fd);
  ks_svc_wake_signal_close();
  g_wake_xprt = nullptr;
  std::free(xprt);
}

const svc_xprt_ops kWakeOps = {update_select_request, wake_stat,  wake_getargs, wake_reply,
                               wake_reply_stream,     wake_reply, wake_getargs, wake_destroy};

}  // namespace

// A local socket pair, so no outside peer can reach it.
void ks_svc_wake_open() {
  if (ks_svc_wake_signal_open()) return;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) < 0) {
    ks_svc_log_syserr("ks_mk_update_select_pipe: problem creating wake-up socket pair");
    std::abort();
  }
  // With a full socket buffer, a blocking write end would stall the thread sending the wake-up.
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
  // Set before registering, so ks_svc_wake_is already recognises the transport once it is watched.
  g_wake_xprt = xprt;
  if (!ks_xprt_register(xprt)) std::abort();
  ks_svc_wake_signal_set(sv[1]);
}

bool ks_svc_wake_is(SVCXPRT *xprt) { return xprt == g_wake_xprt.load(); }
