// Client side of ONC RPC: the client handle and the calling thread's creation error.
#pragma once

#include <sys/time.h>

#include <cstdint>

#include "auth.h"
#include "rpc_msg.h"
#include "xdr.h"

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

inline void CLNT_GETERR(CLIENT *c, rpc_err *e) { c->cl_ops->cl_geterr(c, e); }

// The creation error of the calling thread: the status of the last failed creation and its error.
struct rpc_createerr {
  clnt_stat cf_stat;
  rpc_err cf_error;
};
rpc_createerr *__ks_rpc_createerr();
