// Connection (TCP) client: calls and replies in records of the record-marking stream.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "lib/tavrpcsvc/clnt/clnt.h"
#include "lib/tavrpcsvc/clnt/clnt_control.h"
#include "lib/tavrpcsvc/clnt/clnt_fd_lock.h"
#include "lib/tavrpcsvc/clnt/clnt_perror.h"
#include "lib/tavrpcsvc/clnt/clnt_reply.h"
#include "lib/tavrpcsvc/clnt/clnt_xid.h"
#include "lib/tavrpcsvc/rpc_generic.h"
#include "lib/tavrpcsvc/svc/svc.h"
#include "lib/tavrpcsvc/svc/svc_log.h"
#include "lib/tavrpcsvc/xdr/xdr_mem.h"
#include "lib/tavrpcsvc/xdr/xdr_rec.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kTcpDefaultSize = 8192;
// Transaction id, CALL, RPC version, program, version.
constexpr unsigned kCallHeaderSize = 5 * BYTES_PER_XDR_UNIT;
// Connection clients count their transaction ids down.
constexpr int kXidStep = -1;
// A reply is awaited in slices of this length, up to the total time-out.
constexpr int kReadSliceMs = 1000;

// State of one connection, allocated zeroed and freed with the client. read_vc and write_vc
// receive it as their handle and leave the cause of a failure in ct_error, where vc_call finds it.
// Calls change it under the descriptor's lock.
struct ct_data {
  int ct_fd;
  bool ct_closeit;
  timeval ct_wait;  // total time-out of the calls
  bool ct_waitset;  // set by control, so calls do not change it
  sockaddr_storage ct_addrbuf;
  netbuf ct_addr;
  rpc_err ct_error;
  char ct_mcall[kCallHeaderSize];  // the pre-encoded call header
  Clock::time_point ct_deadline;   // of the call in progress
  XDR ct_xdrs;
};

ct_data *ct_of(CLIENT *cl) { return static_cast<ct_data *>(cl->cl_private); }

// The record stream's input: waits for data in one-second slices until the call's deadline.
int read_vc(void *handle, char *buf, int len) {
  ct_data *ct = static_cast<ct_data *>(handle);
  if (len == 0) return 0;
  for (;;) {
    // Rounded down to whole milliseconds, so less than one millisecond left counts as timed out.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(ct->ct_deadline - Clock::now()).count();
    if (left <= 0) {
      ct->ct_error.re_status = RPC_TIMEDOUT;
      return -1;
    }
    pollfd p{ct->ct_fd, POLLIN, 0};
    // With 2500 ms left the waits are 1000, 1000 and 500 ms; the deadline stays fixed, so
    // interruptions and empty waits do not extend it.
    int n = poll(&p, 1, static_cast<int>(left < kReadSliceMs ? left : kReadSliceMs));
    if (n < 0) {
      if (errno == EINTR) continue;
      ks_clnt_record_errno(&ct->ct_error, RPC_CANTRECV, errno);
      return -1;
    }
    if (n == 0) continue;
    ssize_t got = recv(ct->ct_fd, buf, static_cast<size_t>(len), 0);
    if (got > 0) return static_cast<int>(got);
    if (got == 0) {
      // The server closed the connection.
      ks_clnt_record_errno(&ct->ct_error, RPC_CANTRECV, ECONNRESET);
      return -1;
    }
    // The data may be gone again by the time it is read; waiting goes on under the same deadline.
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    ks_clnt_record_errno(&ct->ct_error, RPC_CANTRECV, errno);
    return -1;
  }
}

// The record stream's output: sends everything or fails.
int write_vc(void *handle, char *buf, int len) {
  ct_data *ct = static_cast<ct_data *>(handle);
  int left = len;
  while (left > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE, where SIGPIPE could end the
    // process.
    ssize_t n = send(ct->ct_fd, buf, static_cast<size_t>(left), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A non-blocking socket that is full waits up to a second for room and then tries again,
      // whatever poll returned.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd p{ct->ct_fd, POLLOUT, 0};
        poll(&p, 1, kReadSliceMs);
        continue;
      }
      ks_clnt_record_errno(&ct->ct_error, RPC_CANTSEND, errno);
      return -1;
    }
    buf += n;
    left -= static_cast<int>(n);
  }
  return len;
}

bool is_zero(const timeval &t) { return t.tv_sec == 0 && t.tv_usec == 0; }

// A stream that failed before (a dead connection) refuses every later get without reading: such a call
// is reported as a receive failure on a reset connection.
void stream_failed(ct_data *ct, clnt_stat fallback) {
  // A cause recorded by read_vc or write_vc is kept; only an empty one is filled in.
  if (ct->ct_error.re_status == RPC_SUCCESS) ks_clnt_record_errno(&ct->ct_error, fallback, ECONNRESET);
}

// Sends one call and waits for its reply; the outer loop runs again only when refreshed
// credentials call for a resend. The descriptor's guard is held to the end, so calls on one
// connection follow one another.
clnt_stat vc_call(CLIENT *cl, uint32_t proc, xdrproc_t xargs, void *args, xdrproc_t xres, void *res,
                  timeval timeout) {
  ct_data *ct = ct_of(cl);
  XDR *xdrs = &ct->ct_xdrs;
  ClntFdGuard busy(ct->ct_fd);
  // A time-out set by control wins over the argument, though a zero argument still means that no
  // reply is awaited.
  if (!ct->ct_waitset && ks_clnt_timeout_ok(timeout, false)) ct->ct_wait = timeout;
  if (!xargs) xargs = ks_xdrproc(xdr_void);
  // No result filter and a zero time-out: the call is queued behind the next one (batching).
  bool shipnow = !(xres == nullptr && is_zero(timeout));
  if (!xres) xres = ks_xdrproc(xdr_void);
  int refreshes = 2;

  for (;;) {
    xdrs->x_op = XDR_ENCODE;
    // Cleared first, so a status found after a failure comes from this call.
    ct->ct_error.re_status = RPC_SUCCESS;
    // Every send gets a new id, which tells its reply from late ones. Unsigned arithmetic wraps,
    // so 0 is followed by 4294967295.
    uint32_t xid = ks_clnt_header_word(ct->ct_mcall, KS_CLNT_XID_AT) + kXidStep;
    ks_clnt_set_header_word(ct->ct_mcall, KS_CLNT_XID_AT, xid);
    uint32_t procedure = proc;
    if (!XDR_PUTBYTES(xdrs, ct->ct_mcall, kCallHeaderSize) || !xdr_u_int32_t(xdrs, &procedure) ||
        !AUTH_MARSHALL(cl->cl_auth, xdrs) || !xargs(xdrs, args)) {
      // A failed send during encoding has set its own status, which says more than
      // RPC_CANTENCODEARGS.
      if (ct->ct_error.re_status == RPC_SUCCESS) ct->ct_error.re_status = RPC_CANTENCODEARGS;
      // Nothing of a half-encoded call goes out; when a fragment has left already the server holds a
      // cut-off record and the connection cannot carry further calls.
      if (!ks_xdrrec_abandon_record(xdrs)) ks_xdrrec_endofrecord(xdrs, 1);
      return ct->ct_error.re_status;
    }
    if (!ks_xdrrec_endofrecord(xdrs, shipnow)) {
      stream_failed(ct, RPC_CANTSEND);
      return ct->ct_error.re_status;
    }
    // Nothing is awaited, so success here only means that the call was put in the stream.
    if (!shipnow) return RPC_SUCCESS;
    // The call has gone out; a zero time-out with a result filter does not wait for the reply.
    if (is_zero(timeout)) return ct->ct_error.re_status = RPC_TIMEDOUT;

    // Set after sending, so the whole time-out is left for the reply, and set anew for a resend.
    ct->ct_deadline = Clock::now() + std::chrono::seconds(ct->ct_wait.tv_sec) +
                      std::chrono::microseconds(ct->ct_wait.tv_usec);
    xdrs->x_op = XDR_DECODE;
    rpc_msg reply;
    // Records with other transaction ids (late replies of calls that timed out) are passed over.
    for (;;) {
      ks_clnt_reply_init(&reply);
      if (!ks_xdrrec_skiprecord(xdrs)) {
        stream_failed(ct, RPC_CANTRECV);
        return ct->ct_error.re_status;
      }
      if (!xdr_ks_replymsg(xdrs, &reply)) {
        ks_clnt_free_verifier(&reply.ru.RM_rmb.ru.RP_ar.ar_verf);
        // The stream itself has not failed and only this record was unreadable, so the next one is
        // tried until the deadline.
        if (ct->ct_error.re_status == RPC_SUCCESS) continue;
        return ct->ct_error.re_status;
      }
      if (reply.rm_xid == xid) break;
      ks_clnt_free_verifier(&reply.ru.RM_rmb.ru.RP_ar.ar_verf);
    }

    if (ks_clnt_take_reply(cl, &reply, xdrs, xres, res, &ct->ct_error, &refreshes)) continue;
    return ct->ct_error.re_status;
  }
}

void vc_abort(CLIENT *) {}

void vc_geterr(CLIENT *cl, rpc_err *e) { *e = ct_of(cl)->ct_error; }

bool_t vc_freeres(CLIENT *cl, xdrproc_t xres, void *res) {
  ClntFdGuard busy(ct_of(cl)->ct_fd);
  xdr_free(xres, res);
  return 1;
}

bool_t vc_control(CLIENT *cl, unsigned request, void *info) {
  ct_data *ct = ct_of(cl);
  ClntFdGuard busy(ct->ct_fd);
  int common = ks_clnt_control_common({ct->ct_fd, &ct->ct_closeit, &ct->ct_addr, ct->ct_mcall, kXidStep},
                                      request, info);
  // A negative result means the shared requests did not include this one, so it is handled here.
  if (common >= 0) return common;
  switch (request) {
    case CLSET_TIMEOUT: {
      const timeval *t = static_cast<const timeval *>(info);
      if (!ks_clnt_timeout_ok(*t, false)) return 0;
      ct->ct_wait = *t;
      ct->ct_waitset = true;
      return 1;
    }
    case CLGET_TIMEOUT: *static_cast<timeval *>(info) = ct->ct_wait; return 1;
    default: return 0;
  }
}

void vc_destroy(CLIENT *cl) {
  ct_data *ct = ct_of(cl);
  // Copied because ct is freed before the lock on this number is released.
  int fd = ct->ct_fd;
  // Waits until a call in progress on the descriptor is over before anything is freed.
  ks_clnt_fd_lock(fd);
  if (ct->ct_closeit) close(fd);
  XDR_DESTROY(&ct->ct_xdrs);
  std::free(cl->cl_netid);
  std::free(cl->cl_tp);
  std::free(ct);
  std::free(cl);
  ks_clnt_fd_unlock(fd);
}

const clnt_ops kVcOps = {vc_call, vc_abort, vc_geterr, vc_freeres, vc_destroy, vc_control};

}  // namespace

// Connects fd if it is not connected yet and builds a client on it. A failure frees both blocks
// and leaves fd open for the caller; on success the client closes it only after CLSET_FD_CLOSE.
CLIENT *ks_clnt_vc_create(int fd, const netbuf *raddr, uint32_t prog, uint32_t vers, unsigned sendsz,
                          unsigned recvsz) {
  CLIENT *cl = static_cast<CLIENT *>(std::calloc(1, sizeof(CLIENT)));
  ct_data *ct = static_cast<ct_data *>(std::calloc(1, sizeof(ct_data)));
  auto fail = [&](clnt_stat st, int posix_errno) -> CLIENT * {
    ks_clnt_set_createerr(st, posix_errno);
    std::free(ct);
    std::free(cl);
    return nullptr;
  };
  if (!cl || !ct) {
    ks_svc_log("ks_clnt_vc_create: out of memory");
    return fail(RPC_SYSTEMERROR, ENOMEM);
  }
  // Keeps the copies below within ct_addrbuf.
  if (raddr && (!raddr->buf || raddr->len > sizeof ct->ct_addrbuf)) return fail(RPC_UNKNOWNADDR, 0);

  sockaddr_storage peer;
  socklen_t peerlen = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerlen) < 0) {
    if (errno != ENOTCONN) return fail(RPC_SYSTEMERROR, errno);
    // An unconnected socket needs an address to connect to.
    if (!raddr) return fail(RPC_UNKNOWNADDR, 0);
    int rc;
    do {
      rc = connect(fd, static_cast<const sockaddr *>(raddr->buf), raddr->len);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return fail(RPC_SYSTEMERROR, errno);
    std::memcpy(&ct->ct_addrbuf, raddr->buf, raddr->len);
    ct->ct_addr.len = raddr->len;
  } else if (raddr) {
    // On a connected socket the given address is only stored, not connected to.
    std::memcpy(&ct->ct_addrbuf, raddr->buf, raddr->len);
    ct->ct_addr.len = raddr->len;
  } else {
    std::memcpy(&ct->ct_addrbuf, &peer, peerlen);
    ct->ct_addr.len = peerlen;
  }
  ks_rpc_sockinfo si;
  if (!ks_fd2sockinfo(fd, &si) || si.si_socktype != SOCK_STREAM) return fail(RPC_TLIERROR, 0);
  ct->ct_addr.maxlen = KS_CLNT_MAX_ADDR;
  ct->ct_addr.buf = &ct->ct_addrbuf;
  ct->ct_fd = fd;
  ct->ct_closeit = false;
  ct->ct_waitset = false;

  rpc_msg call;
  std::memset(&call, 0, sizeof call);
  // vc_call steps the id before it sends, so the first call carries this value less one.
  call.rm_xid = ks_clnt_vc_first_xid();
  call.ru.RM_cmb.cb_prog = prog;
  call.ru.RM_cmb.cb_vers = vers;
  XDR hdr;
  xdrmem_create(&hdr, ct->ct_mcall, kCallHeaderSize, XDR_ENCODE);
  if (!xdr_ks_callhdr(&hdr, &call)) return fail(RPC_CANTENCODEARGS, 0);
  XDR_DESTROY(&hdr);

  sendsz = ks_rpc_get_buffer_size(static_cast<int>(sendsz), kTcpDefaultSize);
  recvsz = ks_rpc_get_buffer_size(static_cast<int>(recvsz), kTcpDefaultSize);
  ks_xdrrec_create(&ct->ct_xdrs, sendsz, recvsz, ct, read_vc, write_vc);
  // A null x_private is how the record stream reports that it got no memory.
  if (!ct->ct_xdrs.x_private) return fail(RPC_SYSTEMERROR, ENOMEM);

  cl->cl_auth = ks_authnone_create();
  cl->cl_ops = &kVcOps;
  cl->cl_private = ct;
  return cl;
}
