#include "lib/tavrpcsvc/svc/svc_stream.h"

#include <cstdlib>

#include "lib/tavrpcsvc/svc/svc_vc.h"

namespace {

rpc_msg *new_reply_context(SVCXPRT *xprt, xdrproc_t proc, void *results) {
  rpc_msg *msg = static_cast<rpc_msg *>(std::calloc(1, sizeof(rpc_msg)));
  if (!msg) return nullptr;
  msg->rm_direction = REPLY;
  msg->ru.RM_rmb.rp_stat = MSG_ACCEPTED;
  accepted_reply &ar = msg->ru.RM_rmb.ru.RP_ar;
  ar.ar_verf = xprt->xp_verf;
  ar.ar_stat = SUCCESS;
  ar.ru.AR_results.where = results;
  ar.ru.AR_results.proc = proc;
  return msg;
}

void free_reply_context(SVCXPRT *xprt) {
  std::free(xprt->reply_ctx);
  xprt->reply_ctx = nullptr;
}

// Only connections carry streamed replies; the other transports stop the process when asked for a stream.
bool streams(const SVCXPRT *xprt) { return xprt->xp_type == NC_TPI_COTS_ORD || xprt->xp_type == NC_TPI_COTS; }

// The half-written record cannot be ended as a valid reply; the connection is closed once the call is done,
// which keeps the byte stream the client reads consistent.
void give_up(SVCXPRT *xprt, XDR *xdrs) {
  if (xdrs) {
    ks_xdrrec_abandon_record(xdrs);
    xprt->streaming = 0;
    ks_svc_vc_kill(xprt);
  }
  free_reply_context(xprt);
}

}  // namespace

int ks_svc_sendreply_start(SVCXPRT *xprt, xdrproc_t proc, void *results) {
  if (!streams(xprt) || xprt->streaming) return 0;
  rpc_msg *msg = new_reply_context(xprt, proc, results);
  if (!msg) return 0;
  free_reply_context(xprt);  // left behind by a failed start
  xprt->reply_ctx = msg;
  xprt->streaming = 1;
  if (!xprt->xp_ops->xp_reply(xprt, msg)) {
    xprt->streaming = 0;
    return 0;
  }
  return 1;
}

XDR *ks_svc_sendreply_get_xdrs(SVCXPRT *xprt) {
  if (!streams(xprt)) return nullptr;
  return xprt->xp_ops->xp_reply_stream(xprt);
}

int ks_svc_sendreply_finish(SVCXPRT *xprt, xdrproc_t proc, void *results) {
  if (!streams(xprt)) return 0;
  if (results) {
    XDR *xdrs = ks_svc_sendreply_get_xdrs(xprt);
    bool encoded;
    try {
      encoded = xdrs && proc(xdrs, results);
    } catch (...) {
      give_up(xprt, xdrs);
      throw;
    }
    if (!encoded) {
      give_up(xprt, xdrs);
      return 0;
    }
  }
  rpc_msg *msg = static_cast<rpc_msg *>(xprt->reply_ctx);
  if (msg) {
    msg->ru.RM_rmb.ru.RP_ar.ru.AR_results.where = results;
    msg->ru.RM_rmb.ru.RP_ar.ru.AR_results.proc = proc;
  }
  rpc_msg empty{};
  int done = xprt->xp_ops->xp_finish_reply(xprt, msg ? msg : &empty) ? 1 : 0;
  free_reply_context(xprt);
  return done;
}
