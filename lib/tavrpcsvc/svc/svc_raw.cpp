/*
 * Serves RPC calls without a socket: a call is decoded from a memory buffer and its reply encoded
 * into the same one. A single private record, created on first use and kept, holds the transport,
 * the XDR stream and the current xid; the operations ignore their transport argument and reach it
 * through the global pointer. Receiving must come first, then the arguments, then the reply, since
 * all three share the stream. The lock guards the pointer and the creation, not the buffer, so
 * calls must be served one at a time.
 */
#include "lib/tavrpcsvc/svc/svc_raw.h"

#include <cstdlib>
#include <cstring>

#include "lib/pellutil/thr.h"
#include "lib/tavrpcsvc/xdr/xdr_mem.h"

namespace {

struct svc_raw_private {
  char *raw_buf;
  SVCXPRT server;
  XDR xdr_stream;
  char verf_body[MAX_AUTH_BYTES];
  uint32_t xid;  // of the call being served
};

thr_mutex_t g_svcraw_lock;
svc_raw_private *g_svc_raw = nullptr;

// The static initialiser allocates once, even with concurrent first callers. The buffer is never
// freed; if the allocation fails, every later call returns null too.
char *shared_buffer() {
  static char *buf = static_cast<char *>(std::calloc(1, KS_RAW_BUFFER_SIZE));
  return buf;
}

bool_t raw_recv(SVCXPRT *, rpc_msg *msg) {
  thr_mutex_lock(&g_svcraw_lock);
  svc_raw_private *srp = g_svc_raw;
  thr_mutex_unlock(&g_svcraw_lock);
  if (!srp) return 0;
  XDR *xdrs = &srp->xdr_stream;
  xdrmem_create(xdrs, srp->raw_buf, KS_RAW_BUFFER_SIZE, XDR_DECODE);
  // Decoding the header leaves the stream at the first argument byte, where raw_getargs continues.
  if (!xdr_ks_callmsg(xdrs, msg)) return 0;
  srp->xid = msg->rm_xid;
  return 1;
}

xprt_stat raw_stat(SVCXPRT *) { return XPRT_IDLE; }

bool_t raw_getargs(SVCXPRT *, xdrproc_t proc, void *args) {
  thr_mutex_lock(&g_svcraw_lock);
  svc_raw_private *srp = g_svc_raw;
  thr_mutex_unlock(&g_svcraw_lock);
  return srp ? proc(&srp->xdr_stream, args) : 0;
}

bool_t raw_freeargs(SVCXPRT *, xdrproc_t proc, void *args) {
  thr_mutex_lock(&g_svcraw_lock);
  svc_raw_private *srp = g_svc_raw;
  thr_mutex_unlock(&g_svcraw_lock);
  if (!srp) return 0;
  // The same XDR routine releases what it allocated when the stream is in free mode. The stream
  // stays in that mode until the next receive or reply sets it up again.
  srp->xdr_stream.x_op = XDR_FREE;
  return proc(&srp->xdr_stream, args);
}

bool_t raw_reply(SVCXPRT *, rpc_msg *msg) {
  thr_mutex_lock(&g_svcraw_lock);
  svc_raw_private *srp = g_svc_raw;
  thr_mutex_unlock(&g_svcraw_lock);
  if (!srp) return 0;
  XDR *xdrs = &srp->xdr_stream;
  // Encoding starts at the beginning of the buffer and overwrites the call, so the arguments must
  // have been decoded by now.
  xdrmem_create(xdrs, srp->raw_buf, KS_RAW_BUFFER_SIZE, XDR_ENCODE);
  msg->rm_xid = srp->xid;
  return xdr_ks_replymsg(xdrs, msg);
}

// This transport has no streamed replies; asking for one ends the process instead of returning an
// unusable stream.
[[noreturn]] void no_streamed_replies() { std::abort(); }
XDR *raw_reply_stream(SVCXPRT *) { no_streamed_replies(); }
bool_t raw_finish_reply(SVCXPRT *, rpc_msg *) { no_streamed_replies(); }
void raw_destroy(SVCXPRT *) {}
bool_t raw_control(SVCXPRT *, unsigned, void *) { return 0; }

const svc_xprt_ops kRawOps = {raw_recv,         raw_stat,         raw_getargs,  raw_reply,
                              raw_reply_stream, raw_finish_reply, raw_freeargs, raw_destroy};
const svc_xprt_ops2 kRawOps2 = {raw_control};

}  // namespace

char *ks_rpc_rawcombuf() { return shared_buffer(); }

SVCXPRT *ks_svc_raw_create() {
  thr_mutex_lock(&g_svcraw_lock);
  svc_raw_private *srp = g_svc_raw;
  if (!srp) {
    srp = static_cast<svc_raw_private *>(std::calloc(1, sizeof(svc_raw_private)));
    char *buf = srp ? shared_buffer() : nullptr;
    // Covers both failed allocations: without a record no buffer is requested, and free accepts
    // null.
    if (!buf) {
      std::free(srp);
      thr_mutex_unlock(&g_svcraw_lock);
      return nullptr;
    }
    srp->raw_buf = buf;
    srp->server.xp_fd = -1;
    srp->server.xp_port = 0;
    srp->server.xp_ops = &kRawOps;
    srp->server.xp_ops2 = &kRawOps2;
    srp->server.xp_type = NC_TPI_RAW;
    srp->server.xp_verf.oa_base = srp->verf_body;
    xdrmem_create(&srp->xdr_stream, buf, KS_RAW_BUFFER_SIZE, XDR_DECODE);
    if (!ks_xprt_register(&srp->server)) {
      std::free(srp);
      thr_mutex_unlock(&g_svcraw_lock);
      return nullptr;
    }
    // Published only after registration succeeded, so a failed attempt leaves the pointer null and
    // the next call starts afresh.
    g_svc_raw = srp;
  }
  thr_mutex_unlock(&g_svcraw_lock);
  return &srp->server;
}

SVCXPRT *ks_svcraw_create() { return ks_svc_raw_create(); }
