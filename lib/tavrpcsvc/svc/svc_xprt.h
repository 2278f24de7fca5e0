// The server side's transport handle and the request a dispatch routine serves: the types every part of the
// server side shares, below the service loop, the credential checks and the registrations.
#ifndef TAVRPCSVC_SVC_XPRT_H
#define TAVRPCSVC_SVC_XPRT_H

#include <netinet/in.h>

#include <cstdint>

#include "lib/tavrpcsvc/auth.h"
#include "lib/tavrpcsvc/netbuf.h"
#include "lib/tavrpcsvc/netconfig.h"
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

// Control request of a connection (no info): the call being served, not answered yet, is to be read again
// from its start as the connection's next call. 1 when so; 0 when its record is no longer held whole, a
// reply has gone out, or the transport cannot.
constexpr unsigned SVCSET_CALL_AGAIN = 5;

// Why a connection waits in the low line (see ks_svc_set_low_priority), if it does.
enum ks_svc_priority : int {
  KS_PRIORITY_NORMAL = 0,
  KS_PRIORITY_LOW = 1,         // its own calls were refused
  KS_PRIORITY_LOW_SENDER = 2,  // its sender's calls were refused, on connections of their own
};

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
  int streaming;                 // 1 while a streamed reply is open
  void *reply_ctx;               // reply context of the open streamed reply
  int xp_pins;                   // uses that outlive a destroy (ks_svc_pin)
  int xp_retired;                // destroyed while pinned: freed by the last unpin
  ks_svc_priority low_priority;  // see ks_svc_set_low_priority
  uint64_t low_sender;           // while low priority: whom the connection serves (ks_svc_set_low_priority)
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

#endif  // TAVRPCSVC_SVC_XPRT_H
