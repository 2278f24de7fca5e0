// The in-process client: a call is encoded into the buffer it shares with the raw transport, served by
// that transport in the calling thread, and its reply decoded from the same buffer.

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lib/pellutil/thr.h"
#include "lib/tavrpcsvc/clnt/clnt.h"
#include "lib/tavrpcsvc/clnt/clnt_control.h"
#include "lib/tavrpcsvc/clnt/clnt_reply.h"
#include "lib/tavrpcsvc/svc/svc.h"
#include "lib/tavrpcsvc/svc/svc_log.h"
#include "lib/tavrpcsvc/svc/svc_raw.h"
#include "lib/tavrpcsvc/xdr/xdr_mem.h"

namespace {

// Five words of four bytes: transaction id, message type, RPC version, program and version. The
// procedure is left out, since it changes per call.
constexpr unsigned kCallHeaderSize = 5 * BYTES_PER_XDR_UNIT;

// The client handle sits inside the block that its cl_private points back to, so one allocation
// holds both.
struct clnt_raw_private {
  CLIENT client;
  XDR xdr_stream;
  char *raw_buf;
  char mashl_callmsg[kCallHeaderSize];
  unsigned mcnt;
  rpc_err error;
};

thr_mutex_t g_clntraw_lock;
clnt_raw_private *g_clnt_raw = nullptr;

// Encodes the call, has the server answer it in this thread and decodes the answer. The time-out
// goes unused, because once the server returns the reply is either in the buffer or will not come.
// The lock is held throughout, so a served procedure must not use the raw client itself.
clnt_stat raw_call(CLIENT *cl, uint32_t proc, xdrproc_t xargs, void *args, xdrproc_t xres, void *res,
                   timeval) {
  clnt_raw_private *clp = static_cast<clnt_raw_private *>(cl->cl_private);
  if (!xargs) xargs = ks_xdrproc(xdr_void);
  if (!xres) xres = ks_xdrproc(xdr_void);
  // The shared buffer holds one call at a time.
  thr_mutex_lock(&g_clntraw_lock);
  SVCXPRT *xprt = ks_svc_raw_create();
  if (!xprt) {
    thr_mutex_unlock(&g_clntraw_lock);
    return clp->error.re_status = RPC_FAILED;
  }
  XDR *xdrs = &clp->xdr_stream;
  int refreshes = 2;
  for (;;) {
    // Each send gets the next id, a resend after refreshed credentials included.
    ks_clnt_set_header_word(clp->mashl_callmsg, KS_CLNT_XID_AT,
                            ks_clnt_header_word(clp->mashl_callmsg, KS_CLNT_XID_AT) + 1);
    // Starts again at the front of the buffer, writing over the previous reply.
    xdrmem_create(xdrs, clp->raw_buf, KS_RAW_BUFFER_SIZE, XDR_ENCODE);
    clp->error.re_status = RPC_SUCCESS;
    uint32_t procedure = proc;
    if (!XDR_PUTBYTES(xdrs, clp->mashl_callmsg, clp->mcnt) || !xdr_u_int32_t(xdrs, &procedure) ||
        !AUTH_MARSHALL(cl->cl_auth, xdrs) || !xargs(xdrs, args)) {
      thr_mutex_unlock(&g_clntraw_lock);
      return clp->error.re_status = RPC_CANTENCODEARGS;
    }
    XDR_DESTROY(xdrs);

    // Reads the call from the shared buffer and writes the reply over it.
    ks_svc_getreq_xprt(xprt);

    xdrmem_create(xdrs, clp->raw_buf, KS_RAW_BUFFER_SIZE, XDR_DECODE);
    rpc_msg reply;
    ks_clnt_reply_init(&reply);
    // A call that was not answered leaves the call message in the buffer, which is no reply.
    if (!xdr_ks_replymsg(xdrs, &reply)) {
      ks_clnt_free_verifier(&reply.ru.RM_rmb.ru.RP_ar.ar_verf);
      thr_mutex_unlock(&g_clntraw_lock);
      return clp->error.re_status = RPC_CANTDECODERES;
    }
    if (ks_clnt_take_reply(cl, &reply, xdrs, xres, res, &clp->error, &refreshes)) continue;
    // Copied before unlocking, because the next call of another thread writes the same field.
    clnt_stat st = clp->error.re_status;
    thr_mutex_unlock(&g_clntraw_lock);
    return st;
  }
}

void raw_abort(CLIENT *) {}

void raw_geterr(CLIENT *cl, rpc_err *e) { *e = static_cast<clnt_raw_private *>(cl->cl_private)->error; }

bool_t raw_freeres(CLIENT *, xdrproc_t xres, void *res) {
  xdr_free(xres, res);
  return 1;
}

// The client lives as long as the process.
void raw_destroy(CLIENT *) {}

bool_t raw_control(CLIENT *, unsigned, void *) { return 0; }

const clnt_ops kRawOps = {raw_call, raw_abort, raw_geterr, raw_freeres, raw_destroy, raw_control};

}  // namespace

// Hands out one client for the whole process. A later creation rewrites the stored header, so
// earlier pointers then call the new program and version too.
CLIENT *ks_clnt_raw_create(uint32_t prog, uint32_t vers) {
  thr_mutex_lock(&g_clntraw_lock);
  clnt_raw_private *clp = g_clnt_raw;
  if (!clp) {
    clp = static_cast<clnt_raw_private *>(std::calloc(1, sizeof(clnt_raw_private)));
    if (!clp) {
      thr_mutex_unlock(&g_clntraw_lock);
      rpc_createerr *ce = __ks_rpc_createerr();
      ce->cf_stat = RPC_SYSTEMERROR;
      ce->cf_error.ru.RE_errno = ENOMEM;
      return nullptr;
    }
    clp->raw_buf = ks_rpc_rawcombuf();
    g_clnt_raw = clp;
  }
  rpc_msg call;
  // The zero transaction id makes the first call go out with 1.
  std::memset(&call, 0, sizeof call);
  call.ru.RM_cmb.cb_prog = prog;
  call.ru.RM_cmb.cb_vers = vers;
  XDR hdr;
  xdrmem_create(&hdr, clp->mashl_callmsg, kCallHeaderSize, XDR_ENCODE);
  if (!xdr_ks_callhdr(&hdr, &call)) ks_svc_log("ks_clntraw_create - Fatal header serialization error.");
  // raw_call copies this many bytes ahead of the procedure number.
  clp->mcnt = XDR_GETPOS(&hdr);
  XDR_DESTROY(&hdr);
  // The server side must exist before the first call.
  ks_svc_raw_create();
  clp->client.cl_auth = ks_authnone_create();
  clp->client.cl_ops = &kRawOps;
  clp->client.cl_private = clp;
  thr_mutex_unlock(&g_clntraw_lock);
  return &clp->client;
}

CLIENT *ks_clntraw_create(uint32_t prog, uint32_t vers) { return ks_clnt_raw_create(prog, vers); }
