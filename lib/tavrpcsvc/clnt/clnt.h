// Client side of ONC RPC: the client handle and the calling thread's creation error.
#ifndef TAVRPCSVC_CLNT_H
#define TAVRPCSVC_CLNT_H

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstdint>

#include "lib/tavrpcsvc/auth.h"
#include "lib/tavrpcsvc/rpc_msg.h"
#include "lib/tavrpcsvc/xdr/xdr.h"

struct CLIENT;

// Client operations, in this order.
struct clnt_ops {
  clnt_stat (*cl_call)(CLIENT *, uint32_t proc, xdrproc_t xargs, void *args, xdrproc_t xres, void *res,
                       timeval timeout);
  void (*cl_abort)(CLIENT *);
  void (*cl_geterr)(CLIENT *, rpc_err *);
  bool_t (*cl_freeres)(CLIENT *, xdrproc_t, void *);
  void (*cl_destroy)(CLIENT *);
  bool_t (*cl_control)(CLIENT *, unsigned request, void *info);
};

struct CLIENT {
  AUTH *cl_auth;
  const clnt_ops *cl_ops;
  void *cl_private;
  char *cl_netid;  // owned
  char *cl_tp;     // owned
};

inline clnt_stat CLNT_CALL(CLIENT *c, uint32_t proc, xdrproc_t xargs, void *args, xdrproc_t xres, void *res,
                           timeval timeout) {
  return c->cl_ops->cl_call(c, proc, xargs, args, xres, res, timeout);
}
inline void CLNT_ABORT(CLIENT *c) { c->cl_ops->cl_abort(c); }
inline void CLNT_GETERR(CLIENT *c, rpc_err *e) { c->cl_ops->cl_geterr(c, e); }
inline bool_t CLNT_FREERES(CLIENT *c, xdrproc_t xres, void *res) {
  return c->cl_ops->cl_freeres(c, xres, res);
}
inline void CLNT_DESTROY(CLIENT *c) { c->cl_ops->cl_destroy(c); }
inline bool_t CLNT_CONTROL(CLIENT *c, unsigned request, void *info) {
  return c->cl_ops->cl_control(c, request, info);
}

// Control requests; `info` points at the value. Connection clients answer 1 to 3 and 6 to 15, datagram
// clients 1 to 16. Time-outs are accepted with seconds in 0..100000000 and microseconds in 0..1000000
// (datagram clients also take microseconds -1: the total time-out then comes from each call again).
constexpr unsigned CLSET_TIMEOUT = 1;        // timeval: total time-out of every call
constexpr unsigned CLGET_TIMEOUT = 2;        // timeval
constexpr unsigned CLGET_SERVER_ADDR = 3;    // the server's socket address, copied into the buffer
constexpr unsigned CLSET_RETRY_TIMEOUT = 4;  // timeval (datagram)
constexpr unsigned CLGET_RETRY_TIMEOUT = 5;  // timeval (datagram)
constexpr unsigned CLGET_FD = 6;             // int
constexpr unsigned CLGET_SVC_ADDR = 7;       // netbuf describing the client's copy (at most 128 bytes)
constexpr unsigned CLSET_FD_CLOSE = 8;       // the socket is closed on destroy
constexpr unsigned CLSET_FD_NCLOSE = 9;      // the socket is left open on destroy
constexpr unsigned CLGET_XID = 10;           // uint32_t: transaction id of the last call
constexpr unsigned CLSET_XID = 11;           // uint32_t: transaction id of the next call
constexpr unsigned CLGET_VERS = 12;          // uint32_t
constexpr unsigned CLSET_VERS = 13;          // uint32_t
constexpr unsigned CLGET_PROG = 14;          // uint32_t
constexpr unsigned CLSET_PROG = 15;          // uint32_t
constexpr unsigned CLSET_SVC_ADDR = 16;      // netbuf of at most 128 bytes (datagram)

// Largest server address a client keeps.
constexpr unsigned KS_CLNT_MAX_ADDR = 128;

// The well-known port and numbers of the binder (port mapper version 2).
constexpr uint16_t PMAPPORT = 111;
constexpr uint32_t PMAPPROG = 100000;
constexpr uint32_t PMAPVERS = 2;

// The creation error of the calling thread: the status of the last failed creation and its error.
struct rpc_createerr {
  clnt_stat cf_stat;
  rpc_err cf_error;
};
rpc_createerr *__ks_rpc_createerr();

struct netbuf;
struct netconfig;

// Creation functions return null and leave the reason in the calling thread's creation error.

// Connection client: a socket that is not connected yet is connected to `raddr`. Sizes follow the buffer
// rule of the transports (0: 8192). Calls on one socket from several threads run one after another. A
// call with no result filter and a zero time-out is only queued (batched) behind the next one; after a
// failed receive the connection is not used further: every later call fails.
CLIENT *ks_clnt_vc_create(int fd, const netbuf *raddr, uint32_t prog, uint32_t vers, unsigned sendsz,
                          unsigned recvsz);
// Datagram client (sizes 0: 8800). Retransmits after the retry time-out (15 s, doubled while below 30 s)
// until the total time-out passes.
CLIENT *ks_clnt_dg_create(int fd, const netbuf *raddr, uint32_t prog, uint32_t vers, unsigned sendsz,
                          unsigned recvsz);
// The in-process client of the raw transport: one per process; each call is served in the calling thread.
CLIENT *ks_clnt_raw_create(uint32_t prog, uint32_t vers);
CLIENT *ks_clntraw_create(uint32_t prog, uint32_t vers);
// A client on a socket, or on a new socket for the netconfig entry when fd is -1 (bound to a port of the
// dynamic range, closed on destroy, not inherited by child processes).
CLIENT *ks_clnt_tli_create(int fd, const netconfig *nconf, const netbuf *svcaddr, uint32_t prog,
                           uint32_t vers, unsigned sendsz, unsigned recvsz);

// Older forms over IPv4. A port of 0 in the address is asked of the host's port mapper. With *sockp < 0 a
// socket is made (returned through sockp and closed on destroy).
CLIENT *ks_clnttcp_create(sockaddr_in *raddr, uint32_t prog, uint32_t vers, int *sockp, unsigned sendsz,
                          unsigned recvsz);
CLIENT *ks_clntudp_bufcreate(sockaddr_in *raddr, uint32_t prog, uint32_t vers, timeval wait, int *sockp,
                             unsigned sendsz, unsigned recvsz);
CLIENT *ks_clntudp_create(sockaddr_in *raddr, uint32_t prog, uint32_t vers, timeval wait, int *sockp);
// The same for an IPv4 or IPv6 address (IPv6: the port must be given); another family fails with status 19.
CLIENT *ks_clnttcp_create_sockaddr(sockaddr *raddr, uint32_t prog, uint32_t vers, int *sockp, unsigned sendsz,
                                   unsigned recvsz);
CLIENT *ks_clntudp_create_sockaddr(sockaddr *raddr, uint32_t prog, uint32_t vers, timeval wait, int *sockp,
                                   unsigned sendsz, unsigned recvsz);

// Metering of client creation by the client programs: the TCP callback runs after every attempt of
// ks_clnttcp_create (with a null client when it failed), the UDP callback after every successful
// ks_clntudp_bufcreate; the _sockaddr forms call them the same way for IPv6 (after success only).
typedef void (*ks_client_meter_fn)(uint32_t prog, uint32_t vers, CLIENT *client);
void ks_client_metering_enable(ks_client_meter_fn tcp, ks_client_meter_fn udp);
void ks_client_metering_disable();

#endif  // TAVRPCSVC_CLNT_H
