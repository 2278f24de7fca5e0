// Server side of ONC RPC: the transport handle, the table of registered transports and the socket set the
// service loop watches, the registration of dispatch routines, the serving of one transport and the replies.
#ifndef TAVRPCSVC_SVC_H
#define TAVRPCSVC_SVC_H

#include <netinet/in.h>

#include <cstdint>

#include "lib/tavrpcsvc/auth.h"
#include "lib/tavrpcsvc/rpc_msg.h"
#include "lib/tavrpcsvc/xdr/xdr.h"
#include "lib/tavrpcsvc/xdr/xdr_rec.h"

struct SVCXPRT;

// Transport operations, in this order.
struct svc_xprt_ops {
  bool_t (*xp_recv)(SVCXPRT *, rpc_msg *);
  xprt_stat (*xp_stat)(SVCXPRT *);
  bool_t (*xp_getargs)(SVCXPRT *, xdrproc_t, void *);
  bool_t (*xp_reply)(SVCXPRT *, rpc_msg *);
  XDR *(*xp_reply_stream)(SVCXPRT *);  // the open streamed reply's stream, or null
  bool_t (*xp_finish_reply)(SVCXPRT *, rpc_msg *);
  bool_t (*xp_freeargs)(SVCXPRT *, xdrproc_t, void *);
  void (*xp_destroy)(SVCXPRT *);
};

struct svc_xprt_ops2 {
  bool_t (*xp_control)(SVCXPRT *, unsigned request, void *info);
};

// A counted buffer of bytes (an address).
struct netbuf {
  unsigned maxlen;
  unsigned len;
  void *buf;
};

// Semantics of a transport (xp_type) and of a netconfig entry.
constexpr int NC_TPI_CLTS = 1;
constexpr int NC_TPI_COTS = 2;
constexpr int NC_TPI_COTS_ORD = 3;
constexpr int NC_TPI_RAW = 4;

// Transport handle: allocated zeroed, owned by the runtime from registration until its destroy operation.
struct SVCXPRT {
  int xp_fd;
  uint16_t xp_port;  // listener: its port (0xffff when made by ks_svc_vc_create directly); connection: 0
  const svc_xprt_ops *xp_ops;
  int xp_addrlen;        // 16 when xp_raddr holds the caller's IPv4 address, else 0
  sockaddr_in xp_raddr;  // the caller's address when it is IPv4
  const svc_xprt_ops2 *xp_ops2;
  char *xp_tp;     // device of the netconfig entry, owned
  char *xp_netid;  // "tcp", "tcp6", ..., owned
  netbuf xp_ltaddr;
  netbuf xp_rtaddr;
  opaque_auth xp_verf;  // verifier sent with replies
  void *xp_p1;          // private data of the transport kind
  void *xp_p2;
  void *xp_p3;
  int xp_type;
  int streaming;    // 1 while a streamed reply is open
  void *reply_ctx;  // reply context of the open streamed reply
  int xp_pins;      // uses that outlive a destroy (ks_svc_pin)
  int xp_retired;   // destroyed while pinned: freed by the last unpin
};

// Room reserved per served call for the credential body, the verifier body and the decoded credential.
constexpr unsigned RQCRED_SIZE = 1600;

struct svc_req {
  uint32_t rq_prog;
  uint32_t rq_vers;
  uint32_t rq_proc;
  opaque_auth rq_cred;
  void *rq_clntcred;  // the decoded credential (RQCRED_SIZE bytes)
  SVCXPRT *rq_xprt;
};

typedef void (*ks_dispatch_fn)(svc_req *, SVCXPRT *);

inline bool_t svc_getargs(SVCXPRT *x, xdrproc_t proc, void *args) {
  return x->xp_ops->xp_getargs(x, proc, args);
}
inline bool_t svc_freeargs(SVCXPRT *x, xdrproc_t proc, void *args) {
  return x->xp_ops->xp_freeargs(x, proc, args);
}
inline void SVC_DESTROY(SVCXPRT *x) { x->xp_ops->xp_destroy(x); }

// A connection that a frame of the loop thread, or a call suspended or resumed on it, still uses outlives its
// destroy: destroyed while pinned, it leaves the table at once, is marked dead (no reply goes out on it any
// more) and keeps its memory and socket until the last unpin, so its address and descriptor are never those
// of a newer connection while it is still named. Single-threaded mode (the loop thread); on a worker pool a
// worker's hold keeps its transport, and these do nothing.
void ks_svc_pin(SVCXPRT *xprt);
void ks_svc_unpin(SVCXPRT *xprt);

// The socket set of the service loop: a count and room for 1024 sockets.
constexpr unsigned KS_FD_SETSIZE = 1024;
struct ks_fd_set {
  unsigned fd_count;
  int fd_array[KS_FD_SETSIZE];
};
bool ks_fd_isset(int fd, const ks_fd_set *set);

// The watched set; guarded by the transport lock.
extern ks_fd_set ks_svc_fdset;

// At most this many transports are registered at once.
constexpr unsigned KS_MAX_XPRTS = 1023;

// Adds a transport to the table and its socket to the watched set (and marks the socket not inherited by
// child processes). 0 when the table is full.
int ks_xprt_register(SVCXPRT *xprt);
// Removes a transport from the watched set and the table, and from the hold of the worker that holds it.
void ks_xprt_unregister(SVCXPRT *xprt);

// Registers a dispatch routine for (program, version) on a transport. With a netconfig entry the pair is
// also announced to the binder. 0 when the pair is registered already with another routine.
struct netconfig;
int ks_svc_reg(SVCXPRT *xprt, uint32_t prog, uint32_t vers, ks_dispatch_fn dispatch, const netconfig *nconf);
// Removes every registration of the pair.
void ks_svc_unreg(uint32_t prog, uint32_t vers);
// Older form: with protocol 6 or 17 the pair is announced to the port mapper with the transport's port;
// with 0 it is not announced.
int ks_svc_register(SVCXPRT *xprt, uint32_t prog, uint32_t vers, ks_dispatch_fn dispatch, int protocol);
// Older form: removes the first registration of the pair.
void ks_svc_unregister(uint32_t prog, uint32_t vers);

// A successful reply with the results; 1 when the reply and the results could be encoded and sent.
int ks_svc_sendreply(SVCXPRT *xprt, xdrproc_t xdr_results, void *results);
void ks_svcerr_noproc(SVCXPRT *xprt);
void ks_svcerr_decode(SVCXPRT *xprt);
void ks_svcerr_systemerr(SVCXPRT *xprt);
void ks_svcerr_noprog(SVCXPRT *xprt);
void ks_svcerr_progvers(SVCXPRT *xprt, uint32_t low, uint32_t high);
void ks_svcerr_auth(SVCXPRT *xprt, auth_stat why);
void ks_svcerr_weakauth(SVCXPRT *xprt);

// Serves the calls waiting on one transport, until it is idle or has been destroyed.
void ks_svc_getreq_xprt(SVCXPRT *xprt);
// How a transport stands after ks_svc_serve_calls: destroyed or no longer the caller's, without a whole call
// buffered, or with one.
enum ks_serve_result : int { KS_SERVE_GONE, KS_SERVE_IDLE, KS_SERVE_MORE };
// Serves at most `max_calls` of the calls waiting on one transport (0: all of them).
ks_serve_result ks_svc_serve_calls(SVCXPRT *xprt, int max_calls);
// Whether the calling thread may go on serving the transport: on a worker, that its hold still names it
// (destroying a transport clears it there); elsewhere, that it is still registered.
bool ks_svc_holds(SVCXPRT *xprt);

// Number of registered transports and the transport at an index (null beyond the end), under the lock.
unsigned ks_xprt_count();
SVCXPRT *ks_xprt_at(unsigned index);
SVCXPRT *ks_xprt_at_locked(unsigned index);
// Whether the transport is registered; the _locked form with the transport lock held.
bool ks_xprt_is_registered(SVCXPRT *xprt);
bool ks_xprt_is_registered_locked(SVCXPRT *xprt);
// Appends a socket to the watched set unless it is there or the set is full; transport lock held for writing.
bool ks_xprt_watch_fd(int fd);
// Puts the transport's socket back into the watched set and wakes a waiting loop; the transport lock is held
// for writing. Does nothing for an unregistered transport or after ks_svc_exit.
void ks_xprt_add_watch(SVCXPRT *xprt);
// The same for a transport that holds a whole call already read, or may have one waiting (a connection
// just accepted): the loop looks at it in the turn under way or the next, whether or not its socket
// becomes readable.
void ks_xprt_add_watch_ready(SVCXPRT *xprt);
// Copies the watched sockets marked so; transport lock held. They stay marked until the
// loop has looked at their transport (ks_xprt_unmark_ready, transport lock held for writing) or they leave
// the watched set.
void ks_xprt_copy_ready(ks_fd_set *ready);
void ks_xprt_unmark_ready(SVCXPRT *xprt);
bool ks_xprt_is_marked_ready(SVCXPRT *xprt);
// Whether the transport is registered and its socket watched; transport lock held.
bool ks_xprt_is_watched_locked(SVCXPRT *xprt);
// Empties the watched set; transport lock held for writing.
void ks_xprt_clear_watched();

// The transport lock guards the table and the watched set.
void ks_xprt_lock_read();
void ks_xprt_lock_write();
void ks_xprt_unlock();
// With the transport lock held for writing.
void ks_xprt_unregister_locked(SVCXPRT *xprt);
// Takes the socket out of the watched set (the transport stays registered); transport lock held for writing.
void ks_xprt_drop_watch(SVCXPRT *xprt);
// Copies the watched set; transport lock held.
void ks_xprt_copy_watched(ks_fd_set *copy);

// A buffer size after the rule of the transports: 0 means the transport's default, above 262144 is cut.
unsigned ks_rpc_get_buffer_size(int size, unsigned default_size);

#endif  // TAVRPCSVC_SVC_H
