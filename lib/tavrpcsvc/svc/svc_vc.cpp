#include "lib/tavrpcsvc/svc/svc_vc.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "lib/tavrpcsvc/rpc_generic.h"
#include "lib/tavrpcsvc/svc/svc_log.h"
#include "lib/tavrpcsvc/svc/svc_state.h"
#include "lib/tavrpcsvc/sysutl.h"

namespace {

constexpr unsigned kTcpDefaultSize = 8192;
constexpr unsigned kAddrRoom = 128;
constexpr int kUnboundedRecord = 0x7fffffff;
constexpr int kBlockedSendMs = 2 * 1000;  // a non-blocking send may stay blocked this long
// Clients that have not logged in share this much time of sends blocked on them, given back at a tenth of
// the time that passes (see SendPatience).
constexpr long long kSharedPatienceUs = kBlockedSendMs * 1000LL;
constexpr long long kPatienceReturnShare = 10;
// A record under way for longer than the stall limit must have come at least this fast on average.
constexpr long long kMinRecordBytesPerSecond = 1024;
// In single-threaded mode a connection is read again right after each call: a client in conversation has
// often sent its next call by then (it runs while the reply is being sent), and serving it at once spares
// the wait on all the sockets. After this many calls in a row served so, the loop looks at the others.
constexpr int kMostCallsReadOnward = 32;
constexpr int kMostAcceptsAtOnce = 64;

struct cf_rendezvous {
  unsigned sendsize;
  unsigned recvsize;
  int maxrec;
};

struct cf_conn {
  xprt_stat strm_stat;
  uint32_t x_id;
  XDR xdrs;
  char verf_body[MAX_AUTH_BYTES];
  unsigned sendsize;
  unsigned recvsize;
  int maxrec;
  bool nonblock;
  timeval last_recv_time;
  // A reply has gone out (or was given up) for the call being served: a second one would follow a
  // complete or cut-off record with the same transaction id, so it is refused.
  bool replied;
  // Calls served in a row from reading on after the one before, without the loop looking at other sockets.
  int calls_read_onward;
  // The next read may wait (up to the receive time-out) for data: the worker's linger. Every other read,
  // and every send of a connection held to a largest record size, is made without blocking on a socket
  // that itself blocks, so that the linger waits inside its one receive rather than in a poll before it.
  bool wait_in_read;
  long receive_timeout_us;  // the socket's receive time-out as last set (0: none)
  // How far the client has come: what the server spares when it must give something up. A connection on
  // which no whole call came yet is closed first to make room, then one whose client did not log in on it.
  // The thread that holds the connection sets them; the loop reads them of watched connections only.
  bool made_call;
  bool logged_in;
  // Bytes of the input buffer past the receive size counted in the budget of unfinished records.
  size_t charged;
  // Since when the loop has seen part of the record being assembled, while it has.
  bool in_record;
  timeval record_start;
};

timeval now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  timeval tv;
  tv.tv_sec = ts.tv_sec;
  tv.tv_usec = ts.tv_nsec / 1000;
  return tv;
}

long elapsed_ms(const timespec &start) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (ts.tv_sec - start.tv_sec) * 1000 + (ts.tv_nsec - start.tv_nsec) / 1000000;
}

cf_conn *conn_of(SVCXPRT *xprt) { return static_cast<cf_conn *>(xprt->xp_p1); }

long ms_of(const timeval &tv) { return tv.tv_sec * 1000 + tv.tv_usec / 1000; }

// Input that connections whose client has not logged in hold for records, past each one's buffer of the
// receive size, and the most of it they may hold together (ks_svc_vc_set_unfinished_limit). Whole records
// count until their buffer goes back; a connection whose record would pass the limit is closed.
std::atomic<long long> g_unfinished_held{0};
std::atomic<long long> g_unfinished_limit{KS_SVC_UNFINISHED_DEFAULT};

void claim_for_user(cf_conn *cd);

bool watch_input(void *handle, size_t from, size_t to) {
  cf_conn *cd = conn_of(static_cast<SVCXPRT *>(handle));
  if (to <= from) {
    const size_t back = std::min(cd->charged, from - to);
    cd->charged -= back;
    g_unfinished_held -= static_cast<long long>(back);
    return true;
  }
  // The record's head is in before it first grows: a record of the user's is never counted.
  claim_for_user(cd);
  if (cd->logged_in) return true;
  const long long more = static_cast<long long>(to - from);
  long long held = g_unfinished_held.load();
  do {
    if (held + more > g_unfinished_limit.load()) return false;
  } while (!g_unfinished_held.compare_exchange_weak(held, held + more));
  cd->charged += static_cast<size_t>(more);
  return true;
}

// Notes when the loop first saw part of the record being assembled, after an assembly.
void note_record(cf_conn *cd) {
  const bool mid = ks_xdrrec_midrecord(&cd->xdrs) != 0;
  if (mid && !cd->in_record) cd->record_start = now();
  cd->in_record = mid;
}

// The time sends may wait for clients that have not logged in to read, shared by all of them: a client that
// never reads its replies would otherwise hold a single loop thread two seconds for each connection it opens.
// What is spent comes back at a tenth of the time that passes, so such clients together take at most a tenth
// of the server's time past the first two seconds; a logged-in client keeps its own two seconds a send.
class SendPatience {
 public:
  // Milliseconds that may be waited now.
  long available_ms() {
    std::lock_guard<std::mutex> hold(lock_);
    refill();
    return static_cast<long>(available_us_ / 1000);
  }
  void spend(long long us) {
    std::lock_guard<std::mutex> hold(lock_);
    refill();
    available_us_ = std::max(0LL, available_us_ - us);
  }

 private:
  void refill() {
    const long long at = monotonic_us();
    if (updated_us_ != 0)
      available_us_ = std::min(kSharedPatienceUs, available_us_ + (at - updated_us_) / kPatienceReturnShare);
    updated_us_ = at;
  }
  static long long monotonic_us() {
    const timeval t = now();
    return t.tv_sec * 1000000LL + t.tv_usec;
  }

  std::mutex lock_;
  long long available_us_ = kSharedPatienceUs;
  long long updated_us_ = 0;
};

// Never destroyed: workers may still send as the process ends.
SendPatience &send_patience() {
  static SendPatience &patience = *new SendPatience;
  return patience;
}

std::atomic<ks_svc_args_limit_fn> g_args_limit{nullptr};
std::atomic<ks_svc_user_check_fn> g_user_check{nullptr};
// Room before a call's arguments: the call header to the procedure, then credential and verifier (flavour,
// length and at most MAX_AUTH_BYTES each).
constexpr unsigned kCallHeadRoom = KS_XDRREC_KEEP_HEAD + 2 * (2 * sizeof(uint32_t) + MAX_AUTH_BYTES);

uint32_t head_word(const char *head, unsigned index) {
  uint32_t word;
  std::memcpy(&word, head + index * sizeof word, sizeof word);
  return ntohl(word);
}

// How much of a record a connection holds: a call (xid, direction 0, RPC version, program, version,
// procedure) whose arguments have a limit is held up to its header room and that limit.
unsigned keep_of_call(void *, const char *head, unsigned length) {
  const ks_svc_args_limit_fn limit = g_args_limit.load();
  if (limit == nullptr || length < KS_XDRREC_KEEP_HEAD || head_word(head, 1) != static_cast<uint32_t>(CALL))
    return 0;
  const unsigned args = limit(head_word(head, 3), head_word(head, 4), head_word(head, 5));
  return args > 0 ? kCallHeadRoom + args : 0;
}

// The words of a call's header up to its credential: transaction id, direction, RPC version, program,
// version, procedure, credential flavour and length.
constexpr unsigned kCallWords = 8;

// An opaque_auth at `at` of the head (flavour, length, body padded to four bytes): its parts, and `at` moved
// past it. False when the head ends inside it or its body is longer than a credential may be.
bool read_auth(const char *head, unsigned length, unsigned *at, opaque_auth *auth) {
  if (length - *at < 2 * sizeof(uint32_t)) return false;
  auth->oa_flavor = static_cast<enum_t>(head_word(head + *at, 0));
  auth->oa_length = head_word(head + *at, 1);
  *at += 2 * sizeof(uint32_t);
  const unsigned padded = (auth->oa_length + 3) & ~3u;
  if (auth->oa_length > MAX_AUTH_BYTES || length - *at < padded) return false;
  auth->oa_base = const_cast<char *>(head + *at);
  *at += padded;
  return true;
}

// The head of the call record being assembled on a connection, or of the whole one about to be decoded:
// false when it is not a call of RPC version 2 or has not come as far as its arguments.
bool call_head(cf_conn *cd, ks_svc_call_head *call) {
  unsigned length = 0;
  const char *head = ks_xdrrec_record_bytes(&cd->xdrs, &length);
  if (head == nullptr || length < kCallWords * sizeof(uint32_t) ||
      head_word(head, 1) != static_cast<uint32_t>(CALL) || head_word(head, 2) != 2)
    return false;
  call->program = head_word(head, 3);
  call->version = head_word(head, 4);
  call->procedure = head_word(head, 5);
  unsigned at = 6 * sizeof(uint32_t);
  opaque_auth verifier;
  if (!read_auth(head, length, &at, &call->credential) || !read_auth(head, length, &at, &verifier))
    return false;
  call->arguments = head + at;
  call->arguments_length = length - at;
  return true;
}

// Asks the program's check whether the call record on a connection not yet the user's carries the session
// or credential of a login; the connection is the user's from then on when it does.
void claim_for_user(cf_conn *cd) {
  const ks_svc_user_check_fn check = g_user_check.load();
  ks_svc_call_head call;
  if (!cd->logged_in && check != nullptr && call_head(cd, &call) && check(&call)) cd->logged_in = true;
}

// Reads only what has arrived: records are assembled without blocking, so a client that stops inside a
// record holds no thread; the loop's stall limit closes it. 0 when nothing is there yet; -1 (and dead) when
// the connection ended or failed, told apart from "nothing yet" so a record arriving in pieces is never
// taken for a dead peer.
int read_vc(void *handle, char *buf, int len) {
  SVCXPRT *xprt = static_cast<SVCXPRT *>(handle);
  cf_conn *cd = conn_of(xprt);
  const int flags = cd->wait_in_read ? 0 : MSG_DONTWAIT;
  cd->wait_in_read = false;
  ssize_t n;
  do n = recv(xprt->xp_fd, buf, static_cast<size_t>(len), flags);
  while (n < 0 && errno == EINTR);
  if (n > 0) {
    cd->last_recv_time = now();
    return static_cast<int>(n);
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  cd->strm_stat = XPRT_DIED;
  return -1;
}

// After a send that moved nothing: whether to try again, having waited for room while the blocked time
// allows (from the last byte the client took, `blocked_since` being cleared whenever a send moves some: a
// client is judged by what it reads); false when the connection is dead (and marked so).
bool wait_to_send(SVCXPRT *xprt, timespec *blocked_since) {
  cf_conn *cd = conn_of(xprt);
  if (errno == EINTR) return true;
  if (cd->nonblock && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    if (blocked_since->tv_sec == 0 && blocked_since->tv_nsec == 0)
      clock_gettime(CLOCK_MONOTONIC, blocked_since);
    long left = kBlockedSendMs - elapsed_ms(*blocked_since);
    if (!cd->logged_in) left = std::min(left, send_patience().available_ms());
    if (left > 0) {
      timespec before;
      clock_gettime(CLOCK_MONOTONIC, &before);
      pollfd pfd{xprt->xp_fd, POLLOUT, 0};
      poll(&pfd, 1, static_cast<int>(left));
      if (!cd->logged_in) send_patience().spend(elapsed_ms(before) * 1000LL);
      return true;
    }
  }
  cd->strm_stat = XPRT_DIED;
  return false;
}

int write_vc(void *handle, char *buf, int len) {
  SVCXPRT *xprt = static_cast<SVCXPRT *>(handle);
  timespec blocked_since{};
  const int flags = MSG_NOSIGNAL | (conn_of(xprt)->nonblock ? MSG_DONTWAIT : 0);
  for (int cnt = len; cnt > 0;) {
    ssize_t n = send(xprt->xp_fd, buf, static_cast<size_t>(cnt), flags);
    if (n >= 0) {
      buf += n;
      cnt -= static_cast<int>(n);
      blocked_since = timespec{};
    } else if (!wait_to_send(xprt, &blocked_since)) {
      return -1;
    }
  }
  return len;
}

// The gathered form of write_vc; moves the pieces past what has been sent.
int gather_vc(void *handle, iovec *pieces, int count) {
  SVCXPRT *xprt = static_cast<SVCXPRT *>(handle);
  timespec blocked_since{};
  const int flags = MSG_NOSIGNAL | (conn_of(xprt)->nonblock ? MSG_DONTWAIT : 0);
  long long total = 0;
  while (count > 0) {
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = static_cast<size_t>(count);
    ssize_t n = sendmsg(xprt->xp_fd, &message, flags);
    if (n < 0) {
      if (!wait_to_send(xprt, &blocked_since)) return -1;
      continue;
    }
    total += n;
    blocked_since = timespec{};
    for (; count > 0 && static_cast<size_t>(n) >= pieces->iov_len; pieces++, count--)
      n -= static_cast<ssize_t>(pieces->iov_len);
    if (count > 0) {
      pieces->iov_base = static_cast<char *>(pieces->iov_base) + n;
      pieces->iov_len -= static_cast<size_t>(n);
    }
  }
  return static_cast<int>(total);
}

bool_t vc_recv(SVCXPRT *xprt, rpc_msg *msg) {
  cf_conn *cd = conn_of(xprt);
  XDR *xdrs = &cd->xdrs;
  const bool whole = ks_xdrrec_getrec(xdrs, &cd->strm_stat) != 0;
  note_record(cd);
  if (!whole) return 0;
  // A call that fitted the receive buffer shows whose it is before it is served, so that its reply waits
  // for the user's client as the user's replies do.
  claim_for_user(cd);
  xdrs->x_op = XDR_DECODE;
  if (xdr_ks_callmsg(xdrs, msg)) {
    cd->x_id = msg->rm_xid;
    cd->replied = false;
    cd->made_call = true;
    return 1;
  }
  cd->strm_stat = XPRT_DIED;
  return 0;
}

// Drops what is buffered of a reply that could not be encoded whole, so the next reply cannot be sent glued
// to it, and ends the connection after this call: a cut-off record may have left already, and a second
// reply to the call would follow one the client may have begun to read.
void give_up_reply(SVCXPRT *xprt) {
  cf_conn *cd = conn_of(xprt);
  ks_xdrrec_abandon_record(&cd->xdrs);
  xprt->streaming = 0;
  cd->strm_stat = XPRT_DIED;
}

xprt_stat vc_stat(SVCXPRT *xprt) {
  cf_conn *cd = conn_of(xprt);
  // A call that ended with its streamed reply still open (its encoding stopped by an exception, or never
  // finished) leaves a record that can never be completed.
  if (xprt->streaming) give_up_reply(xprt);
  if (cd->strm_stat == XPRT_DIED) return XPRT_DIED;
  // What has arrived of the next record is assembled now, and a whole one is served at once. Part of one,
  // or none, waits for the loop to see more data: the socket is read again only when the last read may have
  // left bytes behind, since the loop's wait for readability catches anything newer.
  // In single-threaded mode the socket is read again in any case, a few calls in a row (see above).
  xprt_stat next;
  const bool read_onward = !ks_svc_threaded() && cd->calls_read_onward < kMostCallsReadOnward;
  const bool whole =
      read_onward ? ks_xdrrec_assemble(&cd->xdrs, &next) : ks_xdrrec_assemble_arrived(&cd->xdrs, &next);
  note_record(cd);
  if (whole) {
    if (read_onward) cd->calls_read_onward++;
    return XPRT_MOREREQS;
  }
  cd->calls_read_onward = 0;
  return next == XPRT_DIED ? XPRT_DIED : XPRT_IDLE;
}

bool_t vc_getargs(SVCXPRT *xprt, xdrproc_t proc, void *args) {
  XDR *xdrs = &conn_of(xprt)->xdrs;
  const bool_t decoded = proc(xdrs, args);
  // The call's arguments are all it needs of its record: a large one (an upload) lets its memory go now,
  // not only when the next record starts, so that the work of the call does not run beside it.
  ks_xdrrec_release_record(xdrs);
  return decoded;
}

bool_t vc_freeargs(SVCXPRT *xprt, xdrproc_t proc, void *args) {
  XDR *xdrs = &conn_of(xprt)->xdrs;
  xdrs->x_op = XDR_FREE;
  return proc(xdrs, args);
}

bool_t vc_reply(SVCXPRT *xprt, rpc_msg *msg) {
  cf_conn *cd = conn_of(xprt);
  XDR *xdrs = &cd->xdrs;
  if (cd->replied || cd->strm_stat == XPRT_DIED) return 0;
  cd->replied = true;
  xdrs->x_op = XDR_ENCODE;
  msg->rm_xid = cd->x_id;
  // A streamed reply may be ended while its first results are still being encoded (the operation was
  // suspended and goes on answering another call); it is not ended a second time here.
  const bool streamed = xprt->streaming != 0;
  bool_t stat;
  try {
    stat = xdr_ks_replymsg(xdrs, msg);
  } catch (...) {
    // An encoder that throws leaves as one that fails; the caller still sees its exception.
    give_up_reply(xprt);
    throw;
  }
  if (!stat) {
    // Neither the cut-off reply nor a second one goes out; the connection ends after this call.
    give_up_reply(xprt);
    return 0;
  }
  if (!streamed) ks_xdrrec_endofrecord(xdrs, 1);
  return stat;
}

XDR *vc_reply_stream(SVCXPRT *xprt) { return xprt->streaming ? &conn_of(xprt)->xdrs : nullptr; }

bool_t vc_finish_reply(SVCXPRT *xprt, rpc_msg *) {
  if (!xprt->streaming) return 0;
  ks_xdrrec_endofrecord(&conn_of(xprt)->xdrs, 1);
  xprt->streaming = 0;
  return 1;
}

void release(SVCXPRT *xprt, bool close_socket);

// A transport out of the table goes now, or, while pinned, with its last unpin: until then it is dead, so
// nothing is read from or sent on it.
void retire(SVCXPRT *xprt) {
  if (xprt->xp_pins > 0) {
    if (xprt->xp_ops->xp_recv == vc_recv) conn_of(xprt)->strm_stat = XPRT_DIED;
    xprt->xp_retired = 1;
    return;
  }
  release(xprt, true);
}

void vc_destroy(SVCXPRT *xprt) {
  ks_xprt_unregister(xprt);
  retire(xprt);
}

bool_t vc_control(SVCXPRT *xprt, unsigned request, void *) {
  cf_conn *cd = conn_of(xprt);
  if (request != SVCSET_CALL_AGAIN || cd->replied || xprt->streaming || cd->strm_stat == XPRT_DIED) return 0;
  return ks_xdrrec_reread_record(&cd->xdrs);
}

bool_t rendezvous_request(SVCXPRT *xprt, rpc_msg *);
xprt_stat rendezvous_stat(SVCXPRT *) { return XPRT_IDLE; }
bool_t rendezvous_control(SVCXPRT *xprt, unsigned request, void *info) {
  cf_rendezvous *r = static_cast<cf_rendezvous *>(xprt->xp_p1);
  switch (request) {
    case SVCGET_CONNMAXREC: *static_cast<int *>(info) = r->maxrec; return 1;
    case SVCSET_CONNMAXREC: r->maxrec = *static_cast<int *>(info); return 1;
  }
  return 0;
}

[[noreturn]] void never_reached() { std::abort(); }
bool_t abort_getargs(SVCXPRT *, xdrproc_t, void *) { never_reached(); }
bool_t abort_reply(SVCXPRT *, rpc_msg *) { never_reached(); }
XDR *abort_reply_stream(SVCXPRT *) { never_reached(); }

const svc_xprt_ops kConnOps = {vc_recv,         vc_stat,         vc_getargs,  vc_reply,
                               vc_reply_stream, vc_finish_reply, vc_freeargs, vc_destroy};
const svc_xprt_ops2 kConnOps2 = {vc_control};
const svc_xprt_ops kRendezvousOps = {rendezvous_request, rendezvous_stat, abort_getargs, abort_reply,
                                     abort_reply_stream, abort_reply,     abort_getargs, vc_destroy};
const svc_xprt_ops2 kRendezvousOps2 = {rendezvous_control};

bool store_address(netbuf *nb, const sockaddr *sa, socklen_t len) {
  if (!nb->buf) {
    nb->buf = std::calloc(1, kAddrRoom);
    if (!nb->buf) return false;
    nb->maxlen = kAddrRoom;
  }
  if (len > nb->maxlen) return false;
  std::memcpy(nb->buf, sa, len);
  nb->len = len;
  return true;
}

void store_caller(SVCXPRT *xprt, const sockaddr_storage &ss, socklen_t len) {
  store_address(&xprt->xp_rtaddr, reinterpret_cast<const sockaddr *>(&ss), len);
  if (ss.ss_family == AF_INET) {
    std::memcpy(&xprt->xp_raddr, &ss, sizeof(sockaddr_in));
    xprt->xp_addrlen = sizeof(sockaddr_in);
  } else {
    xprt->xp_addrlen = 0;
  }
}

// Makes a connection transport; registers it (and so lets the loop serve it) only when `register_now`.
SVCXPRT *makefd_xprt(int fd, unsigned sendsize, unsigned recvsize, bool register_now) {
  SVCXPRT *xprt = static_cast<SVCXPRT *>(std::calloc(1, sizeof(SVCXPRT)));
  if (!xprt) {
    ks_svc_log("svc_vc: ks_makefd_xprt: out of memory");
    return nullptr;
  }
  cf_conn *cd = static_cast<cf_conn *>(std::calloc(1, sizeof(cf_conn)));
  if (!cd) {
    ks_svc_log("svc_tcp: ks_makefd_xprt: out of memory");
    std::free(xprt);
    return nullptr;
  }
  cd->strm_stat = XPRT_IDLE;
  cd->sendsize = sendsize;
  cd->recvsize = recvsize;
  ks_xdrrec_create(&cd->xdrs, sendsize, recvsize, xprt, read_vc, write_vc);
  if (!cd->xdrs.x_private) {
    std::free(cd);
    std::free(xprt);
    return nullptr;
  }
  ks_xdrrec_set_gather(&cd->xdrs, gather_vc);
  ks_xdrrec_set_resize_watch(&cd->xdrs, watch_input);
  if (g_args_limit.load() != nullptr) ks_xdrrec_set_keep(&cd->xdrs, keep_of_call);
  // Every connection assembles whole records before they are decoded; without a largest record size set,
  // a record may be as long as a record mark can say, its buffer growing only with the bytes that arrive.
  ks_xdrrec_setnonblock(&cd->xdrs, kUnboundedRecord);
  xprt->xp_fd = fd;
  xprt->xp_p1 = cd;
  xprt->xp_verf.oa_base = cd->verf_body;
  xprt->xp_ops = &kConnOps;
  xprt->xp_ops2 = &kConnOps2;
  xprt->xp_port = 0;
  xprt->xp_type = NC_TPI_COTS_ORD;
  if (const char *netid = ks_rpc_fd2netid(fd)) xprt->xp_netid = strdup(netid);
  cd->last_recv_time = now();
  if (register_now && !ks_xprt_register(xprt)) {
    XDR_DESTROY(&cd->xdrs);
    std::free(xprt->xp_netid);
    std::free(cd);
    std::free(xprt);
    return nullptr;
  }
  return xprt;
}

// Accepts one connection; false when none was waiting or it could not be taken.
bool accept_one(SVCXPRT *xprt) {
  cf_rendezvous *r = static_cast<cf_rendezvous *>(xprt->xp_p1);
  sockaddr_storage ss;
  socklen_t len;
  int fd;
  for (bool evicted = false;;) {
    len = sizeof ss;
    fd = duvirad_sysutl_accept(xprt->xp_fd, reinterpret_cast<sockaddr *>(&ss), &len);
    if (fd >= 0) break;
    if (errno == EINTR) continue;
    // Out of descriptors: the longest-idle connection makes room, else the waiting client would keep the
    // listener ready and the loop spinning.
    if ((errno == EMFILE || errno == ENFILE) && !evicted && ks_svc_close_idlest()) {
      evicted = true;
      continue;
    }
    return false;
  }
  // The connection is set up whole before it is registered: from then on the loop may hand it to a
  // worker while this one is still busy with the listener.
  SVCXPRT *newxprt = makefd_xprt(fd, r->sendsize, r->recvsize, false);
  if (!newxprt) {
    close(fd);
    ks_svc_log("new accepted socket out of fd_set range");
    return false;
  }
  store_caller(newxprt, ss, len);
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  cf_conn *cd = conn_of(newxprt);
  cd->sendsize = r->sendsize;
  cd->recvsize = r->recvsize;
  cd->maxrec = r->maxrec;
  // Held to a largest record size, the connection reads and sends without blocking (each read and send says
  // so itself; the socket stays blocking for the linger's one waiting receive).
  if (cd->maxrec > 0) {
    if (cd->recvsize > static_cast<unsigned>(cd->maxrec)) cd->recvsize = static_cast<unsigned>(cd->maxrec);
    cd->nonblock = true;
    ks_xdrrec_setnonblock(&cd->xdrs, cd->maxrec);
  }
  cd->last_recv_time = now();
  // With the transport table full, the longest-idle connection is closed to admit the new client.
  if (!ks_xprt_register(newxprt) && !(ks_svc_close_idlest() && ks_xprt_register(newxprt))) {
    ks_svc_log("new accepted socket out of fd_set range");
    release(newxprt, true);
    return false;
  }
  // A client usually sends its first call right after connecting: on a worker pool the loop looks for it in
  // the turn that accepted the connection, rather than a whole turn later behind every busy connection.
  if (ks_svc_threaded()) {
    ks_xprt_lock_write();
    ks_xprt_add_watch_ready(newxprt);
    ks_xprt_unlock();
  }
  return true;
}

// The connections waiting on the listener are accepted together, a bounded number at a time so that the
// loop still turns: one a turn would keep clients that connect at once waiting a turn each behind the busy
// connections.
bool_t rendezvous_request(SVCXPRT *xprt, rpc_msg *) {
  for (int i = 0; i < kMostAcceptsAtOnce && accept_one(xprt); i++) {
  }
  return 0;
}

unsigned tcp_size(unsigned requested) {
  return ks_rpc_get_buffer_size(static_cast<int>(requested), kTcpDefaultSize);
}

void release(SVCXPRT *xprt, bool close_socket) {
  if (close_socket) close(xprt->xp_fd);
  if (xprt->xp_ops == &kConnOps) {
    cf_conn *cd = conn_of(xprt);
    g_unfinished_held -= static_cast<long long>(cd->charged);
    XDR_DESTROY(&cd->xdrs);
    std::free(cd);
  } else {
    std::free(xprt->xp_p1);
  }
  std::free(xprt->xp_ltaddr.buf);
  std::free(xprt->xp_rtaddr.buf);
  std::free(xprt->xp_tp);
  std::free(xprt->xp_netid);
  std::free(xprt->reply_ctx);  // a streamed reply given up
  std::free(xprt);
}

// A record under way for longer than the stall limit that came slower than the least rate: a client that
// sends a byte now and then, never pausing as long as the limit, holds what it sent no longer than that.
bool too_slow(cf_conn *cd, long now_ms, long stall_ms) {
  if (!cd->in_record || !ks_xdrrec_midrecord(&cd->xdrs)) return false;
  const long under_way_ms = now_ms - ms_of(cd->record_start);
  return under_way_ms > stall_ms &&
         ks_xdrrec_midrecord_bytes(&cd->xdrs) < kMinRecordBytesPerSecond * under_way_ms / 1000;
}

// Whom a connection serves, for the choice of one to close to make room: no whole call has come on it yet
// (0), a client that has not shown itself the user's (1), the user (2).
int standing(const cf_conn *cd) { return cd->logged_in ? 2 : cd->made_call ? 1 : 0; }

}  // namespace

void ks_svc_vc_release(SVCXPRT *xprt) { release(xprt, true); }

void ks_svc_vc_set_args_limit(ks_svc_args_limit_fn limit) { g_args_limit = limit; }

int ks_svc_vc_intake(SVCXPRT *xprt) {
  if (xprt->xp_ops != &kConnOps) return 1;
  cf_conn *cd = conn_of(xprt);
  if (cd->strm_stat == XPRT_DIED) return -1;
  xprt_stat stat;
  const bool whole = ks_xdrrec_assemble(&cd->xdrs, &stat) != 0;
  note_record(cd);
  if (whole) return 1;
  if (stat == XPRT_DIED) {
    cd->strm_stat = XPRT_DIED;
    return -1;
  }
  return 0;
}

int ks_svc_vc_wait_call(SVCXPRT *xprt, long micros) {
  if (xprt->xp_ops != &kConnOps) return 0;
  cf_conn *cd = conn_of(xprt);
  if (cd->receive_timeout_us != micros) {
    timeval limit{micros / 1000000, micros % 1000000};
    if (setsockopt(xprt->xp_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) return 0;
    cd->receive_timeout_us = micros;
  }
  cd->wait_in_read = true;
  int r = ks_svc_vc_intake(xprt);
  cd->wait_in_read = false;
  return r;
}

bool ks_svc_vc_is_listener(SVCXPRT *xprt) { return xprt->xp_ops == &kRendezvousOps; }

int ks_svc_vc_close_quiet(const ks_fd_set *set, long idle_ms, bool also_blocking, long stall_ms,
                          long looked_ms) {
  const long as_of_ms = looked_ms >= 0 ? looked_ms : ms_of(now());
  int closed = 0;
  ks_xprt_lock_write();
  SVCXPRT *xprt;
  for (unsigned i = 0; (xprt = ks_xprt_at_locked(i)) != nullptr;) {
    bool in_set = set ? ks_fd_isset(xprt->xp_fd, set) : ks_xprt_is_watched_locked(xprt);
    if (in_set && xprt->xp_ops == &kConnOps) {
      cf_conn *cd = conn_of(xprt);
      long quiet_ms = as_of_ms - ms_of(cd->last_recv_time);
      bool stalled = stall_ms >= 0 && ks_xdrrec_midrecord(&cd->xdrs) &&
                     (quiet_ms > stall_ms || too_slow(cd, as_of_ms, stall_ms));
      bool idle = idle_ms >= 0 && (also_blocking || cd->nonblock) && quiet_ms > idle_ms;
      if (stalled || idle) {
        ks_xprt_unregister_locked(xprt);
        retire(xprt);
        closed++;
        continue;  // the next transport moved into this place
      }
    }
    i++;
  }
  ks_xprt_unlock();
  return closed;
}

int ks_svc_clean_idle(ks_fd_set *set, int limit, int also_blocking) {
  if (limit > 0) return ks_svc_vc_close_quiet(set, limit * 1000L, also_blocking != 0, -1, -1) > 0;
  SVCXPRT *least = nullptr;
  timeval least_last{0, 0};
  ks_xprt_lock_write();
  SVCXPRT *xprt;
  for (unsigned i = 0; (xprt = ks_xprt_at_locked(i)) != nullptr; i++) {
    if (!ks_fd_isset(xprt->xp_fd, set) || xprt->xp_ops != &kConnOps) continue;
    cf_conn *cd = conn_of(xprt);
    if (!also_blocking && !cd->nonblock) continue;
    const timeval &last = cd->last_recv_time;
    if (!least || last.tv_sec < least_last.tv_sec ||
        (last.tv_sec == least_last.tv_sec && last.tv_usec < least_last.tv_usec)) {
      least = xprt;
      least_last = last;
    }
  }
  if (least) {
    ks_xprt_unregister_locked(least);
    retire(least);
  }
  ks_xprt_unlock();
  return least != nullptr;
}

bool ks_svc_close_idlest() {
  // A flood of new connections must not close a client in use: a new connection counts as just received,
  // so by the last receipt alone a client pausing between calls would be the first to go.
  SVCXPRT *chosen = nullptr;
  ks_xprt_lock_write();
  SVCXPRT *xprt;
  for (unsigned i = 0; (xprt = ks_xprt_at_locked(i)) != nullptr; i++) {
    if (xprt->xp_ops != &kConnOps || !ks_xprt_is_watched_locked(xprt)) continue;
    const cf_conn *cd = conn_of(xprt);
    if (chosen == nullptr) {
      chosen = xprt;
      continue;
    }
    const cf_conn *best = conn_of(chosen);
    const int rank = standing(cd), best_rank = standing(best);
    if (rank < best_rank || (rank == best_rank && timercmp(&cd->last_recv_time, &best->last_recv_time, <)))
      chosen = xprt;
  }
  if (chosen) {
    ks_xprt_unregister_locked(chosen);
    retire(chosen);
  }
  ks_xprt_unlock();
  return chosen != nullptr;
}

void ks_svc_vc_set_logged_in(SVCXPRT *xprt) {
  if (xprt != nullptr && xprt->xp_ops == &kConnOps) conn_of(xprt)->logged_in = true;
}

void ks_svc_vc_set_user_check(ks_svc_user_check_fn check) { g_user_check = check; }

void ks_svc_vc_set_unfinished_limit(long long bytes) {
  if (bytes > 0) g_unfinished_limit = bytes;
}

SVCXPRT *ks_svc_vc_create(int fd, unsigned sendsize, unsigned recvsize) {
  cf_rendezvous *r = static_cast<cf_rendezvous *>(std::calloc(1, sizeof(cf_rendezvous)));
  if (!r) {
    ks_svc_log("ks_svc_vc_create: out of memory");
    return nullptr;
  }
  ks_rpc_sockinfo si;
  if (!ks_fd2sockinfo(fd, &si)) {
    std::free(r);
    return nullptr;
  }
  r->sendsize = tcp_size(sendsize);
  r->recvsize = tcp_size(recvsize);
  r->maxrec = ks_svc_max_record_size();
  SVCXPRT *xprt = static_cast<SVCXPRT *>(std::calloc(1, sizeof(SVCXPRT)));
  if (!xprt) {
    ks_svc_log("ks_svc_vc_create: out of memory");
    std::free(r);
    return nullptr;
  }
  xprt->xp_fd = fd;
  xprt->xp_p1 = r;
  xprt->xp_verf.oa_base = nullptr;
  xprt->xp_ops = &kRendezvousOps;
  xprt->xp_ops2 = &kRendezvousOps2;
  xprt->xp_port = 0xffff;
  xprt->xp_type = NC_TPI_COTS_ORD;
  sockaddr_storage ss;
  socklen_t len = sizeof ss;
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len) < 0) {
    ks_svc_log("ks_svc_vc_create: could not retrieve local addr");
    std::free(r);
    std::free(xprt);
    return nullptr;
  }
  if (!store_address(&xprt->xp_ltaddr, reinterpret_cast<sockaddr *>(&ss), len)) {
    ks_svc_log("ks_svc_vc_create: no mem for local addr");
    std::free(xprt->xp_ltaddr.buf);
    std::free(r);
    std::free(xprt);
    return nullptr;
  }
  duvirad_sysutl_set_socket_nonblocking(fd, 1);
  if (!ks_xprt_register(xprt)) {
    std::free(xprt->xp_ltaddr.buf);
    std::free(r);
    std::free(xprt);
    return nullptr;
  }
  return xprt;
}

SVCXPRT *ks_svc_fd_create(int fd, unsigned sendsize, unsigned recvsize) {
  SVCXPRT *xprt = makefd_xprt(fd, tcp_size(sendsize), tcp_size(recvsize), false);
  if (!xprt) return nullptr;
  sockaddr_storage ss;
  socklen_t len = sizeof ss;
  const char *failure = nullptr;
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len) < 0)
    failure = "ks_svc_fd_create: could not retrieve local addr";
  else if (!store_address(&xprt->xp_ltaddr, reinterpret_cast<sockaddr *>(&ss), len))
    failure = "ks_svc_fd_create: no mem for local addr";
  if (!failure) {
    len = sizeof ss;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&ss), &len) < 0)
      failure = "ks_svc_fd_create: could not retrieve remote addr";
    else
      store_caller(xprt, ss, len);
  }
  if (failure) ks_svc_log("%s", failure);
  // Registered only once complete; a transport that cannot be completed or registered is released and
  // the caller keeps the socket.
  if (failure || !ks_xprt_register(xprt)) {
    release(xprt, false);
    return nullptr;
  }
  return xprt;
}

SVCXPRT *ks_svcfd_create(int fd, unsigned sendsize, unsigned recvsize) {
  return ks_svc_fd_create(fd, sendsize, recvsize);
}

void ks_svc_vc_kill(SVCXPRT *xprt) {
  if (xprt->xp_ops == &kConnOps) conn_of(xprt)->strm_stat = XPRT_DIED;
}

bool ks_svc_vc_peer_gone(SVCXPRT *xprt) {
  if (xprt == nullptr || xprt->xp_ops != &kConnOps) return false;
  if (xprt->xp_retired || conn_of(xprt)->strm_stat == XPRT_DIED) return true;
  // The end of the peer's stream shows without reading, behind any call it sent before it closed.
  pollfd watched = {xprt->xp_fd, POLLRDHUP, 0};
  return poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}
