// Datagram (UDP) client: one datagram per call, sent again after the retry time-out until a reply with the
// call's transaction id arrives or the total time-out passes.
#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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
#include "lib/tavrpcsvc/sysutl.h"
#include "lib/tavrpcsvc/xdr/xdr_mem.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr unsigned kUdpDefaultSize = 8800;
// Datagram clients count their transaction ids up.
constexpr int kXidStep = 1;
constexpr long kRetryDefaultSeconds = 15;
// The retry time-out doubles after each resend while it is below this.
constexpr long kRetryDoubleBelowSeconds = 30;

// Private state of one client, zeroed at creation and released by dg_destroy. cu_raddr.buf points
// at cu_raddrbuf inside the same struct, so the struct must not be copied or moved.
struct cu_data {
  int cu_fd;
  bool cu_closeit;
  sockaddr_storage cu_raddrbuf;
  netbuf cu_raddr;
  timeval cu_wait;   // retry time-out
  timeval cu_total;  // total time-out set by control; microseconds -1 while unset
  rpc_err cu_error;
  XDR cu_outxdrs;
  unsigned cu_xdrpos;  // end of the pre-encoded call header in the out buffer
  unsigned cu_sendsz;
  char *cu_outbuf;
  unsigned cu_recvsz;
  char *cu_inbuf;  // behind the out buffer, in the same allocation
};

cu_data *cu_of(CLIENT *cl) { return static_cast<cu_data *>(cl->cl_private); }

Clock::duration to_duration(const timeval &t) {
  return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
}

// An error the network reported for an earlier datagram (for example a port where nothing listens),
// taken from the socket's error queue; 0 when there was none.
int pending_socket_error(int fd) {
  char control[512];
  char data[1];
  iovec iov{data, sizeof data};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  // The error queue is read without blocking. When that fails, for instance because the queue is
  // empty, SO_ERROR supplies the error instead, and reading it also clears it.
  if (recvmsg(fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) {
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    return err;
  }
  for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if ((c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR) ||
        (c->cmsg_level == SOL_IPV6 && c->cmsg_type == IPV6_RECVERR)) {
      sock_extended_err ee;
      std::memcpy(&ee, CMSG_DATA(c), sizeof ee);
      return static_cast<int>(ee.ee_errno);
    }
  }
  // An error message was queued but held no extended error record, so a refused connection is
  // reported.
  return ECONNREFUSED;
}

// Sends the first outlen bytes of the out buffer as one datagram. An interrupted send is repeated
// at once, and a full socket buffer is waited on for up to a second before the next try. Any other
// failure is recorded in cu_error, so callers only have to return its status.
bool send_call(cu_data *cu, unsigned outlen) {
  for (;;) {
    ssize_t n = sendto(cu->cu_fd, cu->cu_outbuf, outlen, MSG_NOSIGNAL,
                       static_cast<sockaddr *>(cu->cu_raddr.buf), cu->cu_raddr.len);
    if (n == static_cast<ssize_t>(outlen)) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{cu->cu_fd, POLLOUT, 0};
      poll(&p, 1, 1000);
      continue;
    }
    // A short send leaves errno unset, so EMSGSIZE stands in for it.
    ks_clnt_record_errno(&cu->cu_error, RPC_CANTSEND, n < 0 ? errno : EMSGSIZE);
    return false;
  }
}

// Holds the socket for the whole call, so clients sharing it cannot take each other's replies. The
// outer loop makes one attempt per credential, with a new transaction id and a newly encoded
// message; the inner loop waits for the reply and resends the same bytes. Total time-out and
// deadline are counted afresh for each attempt, while a doubled retry interval carries over. The
// result is also kept in cu_error, where dg_geterr finds it.
clnt_stat dg_call(CLIENT *cl, uint32_t proc, xdrproc_t xargs, void *args, xdrproc_t xres, void *res,
                  timeval utimeout) {
  cu_data *cu = cu_of(cl);
  ClntFdGuard busy(cu->cu_fd);
  if (!xargs) xargs = ks_xdrproc(xdr_void);
  if (!xres) xres = ks_xdrproc(xdr_void);
  // Microseconds of -1 mean that control set no total, so the caller's time-out counts; otherwise
  // the caller's is ignored.
  timeval total = cu->cu_total.tv_usec == -1 ? utimeout : cu->cu_total;
  Clock::duration retry = to_duration(cu->cu_wait);
  int refreshes = 2;

  for (;;) {
    // Encode: the header is kept at the start of the out buffer.
    uint32_t xid = ks_clnt_header_word(cu->cu_outbuf, KS_CLNT_XID_AT) + kXidStep;
    // The new id is written back into the header, so the next attempt or call counts on from it,
    // and a late reply to this one no longer matches.
    ks_clnt_set_header_word(cu->cu_outbuf, KS_CLNT_XID_AT, xid);
    XDR *xdrs = &cu->cu_outxdrs;
    xdrs->x_op = XDR_ENCODE;
    cu->cu_error.re_status = RPC_SUCCESS;
    uint32_t procedure = proc;
    // Encoding restarts right behind the fixed header, overwriting the procedure, credentials and
    // arguments of the previous call.
    if (!XDR_SETPOS(xdrs, cu->cu_xdrpos) || !xdr_u_int32_t(xdrs, &procedure) ||
        !AUTH_MARSHALL(cl->cl_auth, xdrs) || !xargs(xdrs, args)) {
      return cu->cu_error.re_status = RPC_CANTENCODEARGS;
    }
    unsigned outlen = XDR_GETPOS(xdrs);
    if (!send_call(cu, outlen)) return cu->cu_error.re_status;
    // A total of zero sends the call once and reports a time-out without looking for a reply.
    if (total.tv_sec == 0 && total.tv_usec == 0) return cu->cu_error.re_status = RPC_TIMEDOUT;

    Clock::time_point start = Clock::now();
    Clock::time_point deadline = start + to_duration(total);
    Clock::time_point resend_at = start + retry;
    unsigned inlen = 0;
    for (;;) {
      Clock::time_point now = Clock::now();
      if (now >= deadline) return cu->cu_error.re_status = RPC_TIMEDOUT;
      // With the default of 15 seconds the call is resent about 15, 45 and 75 seconds after the
      // start: 15 doubles to 30, and 30 is no longer below the limit. A retry time-out of 20 would
      // double once, to 40.
      if (now >= resend_at) {
        if (!send_call(cu, outlen)) return cu->cu_error.re_status;
        if (retry < std::chrono::seconds(kRetryDoubleBelowSeconds)) retry *= 2;
        resend_at = now + retry;
      }
      // The cast rounds down, so one millisecond is added; otherwise a remainder of 0.4 ms would
      // become 0 and the loop would spin. Each wait is capped at a second, after which the clock
      // is checked again.
      auto wait = std::chrono::duration_cast<milliseconds>(std::min(deadline, resend_at) - now).count() + 1;
      pollfd p{cu->cu_fd, POLLIN, 0};
      int n = poll(&p, 1, static_cast<int>(std::min<long long>(wait, 1000)));
      if (n < 0) {
        if (errno == EINTR) continue;
        ks_clnt_record_errno(&cu->cu_error, RPC_CANTRECV, errno);
        return cu->cu_error.re_status;
      }
      if (n == 0) continue;
      // Checked before reading, because queued network errors show up as POLLERR and recvfrom does
      // not return the queue's contents.
      if (p.revents & POLLERR) {
        ks_clnt_record_errno(&cu->cu_error, RPC_CANTRECV, pending_socket_error(cu->cu_fd));
        return cu->cu_error.re_status;
      }
      // MSG_DONTWAIT keeps the call from blocking past its deadline if the datagram poll announced
      // is gone by now; EAGAIN then leads back to waiting.
      ssize_t got = recvfrom(cu->cu_fd, cu->cu_inbuf, cu->cu_recvsz, MSG_DONTWAIT, nullptr, nullptr);
      if (got < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        ks_clnt_record_errno(&cu->cu_error, RPC_CANTRECV, errno);
        return cu->cu_error.re_status;
      }
      // Too short to carry a transaction id, or the reply to another call: dropped.
      if (got < static_cast<ssize_t>(sizeof(uint32_t))) continue;
      uint32_t reply_xid;
      std::memcpy(&reply_xid, cu->cu_inbuf, sizeof reply_xid);
      if (ntohl(reply_xid) != xid) continue;
      inlen = static_cast<unsigned>(got);
      break;
    }

    XDR reply_xdrs;
    // Decoding is limited to the bytes received, so what an earlier, longer reply left in the
    // buffer is not read.
    xdrmem_create(&reply_xdrs, cu->cu_inbuf, inlen, XDR_DECODE);
    rpc_msg reply;
    ks_clnt_reply_init(&reply);
    if (!xdr_ks_replymsg(&reply_xdrs, &reply)) {
      // Decoding may have failed after the verifier was already filled in, so it is released here.
      ks_clnt_free_verifier(&reply.ru.RM_rmb.ru.RP_ar.ar_verf);
      return cu->cu_error.re_status = RPC_CANTDECODERES;
    }
    // A true result asks for another attempt, and refreshes is passed along to limit how many
    // there are. Otherwise cu_error holds the final status.
    if (ks_clnt_take_reply(cl, &reply, &reply_xdrs, xres, res, &cu->cu_error, &refreshes)) continue;
    return cu->cu_error.re_status;
  }
}

void dg_abort(CLIENT *) {}

void dg_geterr(CLIENT *cl, rpc_err *e) { *e = cu_of(cl)->cu_error; }

bool_t dg_freeres(CLIENT *cl, xdrproc_t xres, void *res) {
  ClntFdGuard busy(cu_of(cl)->cu_fd);
  xdr_free(xres, res);
  return 1;
}

// Requests shared with the other socket client are answered first; only a result of -1 reaches the
// switch. A null info never gets that far, since the common part answers it with 0, so the cases
// below may dereference it.
bool_t dg_control(CLIENT *cl, unsigned request, void *info) {
  cu_data *cu = cu_of(cl);
  ClntFdGuard busy(cu->cu_fd);
  int common = ks_clnt_control_common({cu->cu_fd, &cu->cu_closeit, &cu->cu_raddr, cu->cu_outbuf, kXidStep},
                                      request, info);
  if (common >= 0) return common;
  switch (request) {
    case CLSET_TIMEOUT: {
      const timeval *t = static_cast<const timeval *>(info);
      // The datagram flag admits microseconds of -1, which puts the total back to unset and lets
      // the time-out of each call count again.
      if (!ks_clnt_timeout_ok(*t, true)) return 0;
      cu->cu_total = *t;
      return 1;
    }
    case CLGET_TIMEOUT: *static_cast<timeval *>(info) = cu->cu_total; return 1;
    case CLSET_RETRY_TIMEOUT: {
      const timeval *t = static_cast<const timeval *>(info);
      if (!ks_clnt_timeout_ok(*t, true)) return 0;
      cu->cu_wait = *t;
      return 1;
    }
    case CLGET_RETRY_TIMEOUT: *static_cast<timeval *>(info) = cu->cu_wait; return 1;
    case CLSET_SVC_ADDR: {
      const netbuf *addr = static_cast<const netbuf *>(info);
      // The length is checked before the copy, since cu_raddrbuf is a fixed buffer. cu_raddr.buf
      // already points there, so only the bytes and the length change.
      if (!addr->buf || addr->len > KS_CLNT_MAX_ADDR || addr->len > sizeof cu->cu_raddrbuf) return 0;
      std::memcpy(&cu->cu_raddrbuf, addr->buf, addr->len);
      cu->cu_raddr.len = addr->len;
      return 1;
    }
    default: return 0;
  }
}

// Takes the socket first, so a call still running on it finishes before the state goes away.
// cl_auth is not released here. No call may use the client afterwards.
void dg_destroy(CLIENT *cl) {
  cu_data *cu = cu_of(cl);
  // Kept in a local because cu is freed before the socket is unlocked.
  int fd = cu->cu_fd;
  ks_clnt_fd_lock(fd);
  if (cu->cu_closeit) close(fd);
  XDR_DESTROY(&cu->cu_outxdrs);
  // This also releases the in buffer, which is the rear part of the same allocation.
  std::free(cu->cu_outbuf);
  std::free(cl->cl_netid);
  std::free(cl->cl_tp);
  std::free(cu);
  std::free(cl);
  ks_clnt_fd_unlock(fd);
}

const clnt_ops kDgOps = {dg_call, dg_abort, dg_geterr, dg_freeres, dg_destroy, dg_control};

}  // namespace

// Checks the address and socket, allocates the state, encodes the header part that stays the same
// for every call, and prepares the socket. On failure it returns null with the creation error set
// and leaves fd open. On success fd still belongs to the caller, because the zeroed cu_closeit is
// false until CLSET_FD_CLOSE.
CLIENT *ks_clnt_dg_create(int fd, const netbuf *raddr, uint32_t prog, uint32_t vers, unsigned sendsz,
                          unsigned recvsz) {
  auto fail = [](clnt_stat st, int posix_errno) -> CLIENT * {
    ks_clnt_set_createerr(st, posix_errno);
    return nullptr;
  };
  if (!raddr || !raddr->buf || raddr->len == 0 || raddr->len > KS_CLNT_MAX_ADDR ||
      raddr->len > sizeof(sockaddr_storage))
    return fail(RPC_UNKNOWNADDR, 0);
  ks_rpc_sockinfo si;
  if (!ks_fd2sockinfo(fd, &si)) return fail(RPC_TLIERROR, 0);
  sendsz = ks_rpc_get_buffer_size(static_cast<int>(sendsz), kUdpDefaultSize);
  recvsz = ks_rpc_get_buffer_size(static_cast<int>(recvsz), kUdpDefaultSize);
  if (sendsz == 0 || recvsz == 0) return fail(RPC_TLIERROR, 0);
  sendsz = ks_xdr_rndup(sendsz);
  recvsz = ks_xdr_rndup(recvsz);

  CLIENT *cl = static_cast<CLIENT *>(std::calloc(1, sizeof(CLIENT)));
  cu_data *cu = static_cast<cu_data *>(std::calloc(1, sizeof(cu_data)));
  char *buffers = static_cast<char *>(std::malloc(sendsz + recvsz));
  // Freeing a null pointer does nothing, so one branch covers every combination of failed
  // allocations.
  if (!cl || !cu || !buffers) {
    ks_svc_log("ks_clnt_dg_create: out of memory");
    std::free(buffers);
    std::free(cu);
    std::free(cl);
    return fail(RPC_SYSTEMERROR, ENOMEM);
  }
  cu->cu_fd = fd;
  std::memcpy(&cu->cu_raddrbuf, raddr->buf, raddr->len);
  cu->cu_raddr = netbuf{KS_CLNT_MAX_ADDR, raddr->len, &cu->cu_raddrbuf};
  cu->cu_wait = timeval{kRetryDefaultSeconds, 0};
  // Microseconds of -1 mark the total as unset.
  cu->cu_total = timeval{-1, -1};
  cu->cu_sendsz = sendsz;
  cu->cu_recvsz = recvsz;
  cu->cu_outbuf = buffers;
  cu->cu_inbuf = buffers + sendsz;

  rpc_msg call;
  std::memset(&call, 0, sizeof call);
  // dg_call adds the step before sending, so the first call carries this id plus one.
  call.rm_xid = ks_clnt_dg_first_xid();
  call.ru.RM_cmb.cb_prog = prog;
  call.ru.RM_cmb.cb_vers = vers;
  xdrmem_create(&cu->cu_outxdrs, cu->cu_outbuf, sendsz, XDR_ENCODE);
  if (!xdr_ks_callhdr(&cu->cu_outxdrs, &call)) {
    XDR_DESTROY(&cu->cu_outxdrs);
    std::free(buffers);
    std::free(cu);
    std::free(cl);
    return fail(RPC_CANTENCODEARGS, 0);
  }
  // Each call starts encoding at this position, which leaves the header in place.
  cu->cu_xdrpos = XDR_GETPOS(&cu->cu_outxdrs);

  // Replies are awaited with poll; errors the network reports for our datagrams (nothing listening at
  // the server's port) end the call at once instead of after the whole time-out.
  duvirad_sysutl_set_socket_nonblocking(fd, 1);
  // Without this option Linux does not report such errors on an unconnected UDP socket; with it
  // they are queued, and dg_call sees them as POLLERR.
  int on = 1;
  if (si.si_af == AF_INET)
    setsockopt(fd, SOL_IP, IP_RECVERR, &on, sizeof on);
  else if (si.si_af == AF_INET6)
    setsockopt(fd, SOL_IPV6, IPV6_RECVERR, &on, sizeof on);

  cl->cl_auth = ks_authnone_create();
  cl->cl_ops = &kDgOps;
  cl->cl_private = cu;
  return cl;
}
