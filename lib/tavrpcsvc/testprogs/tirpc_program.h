// The test program as the programs on the system's ONC RPC library (libtirpc) speak it: its number, the
// filters of its arguments and results, and the procedures its servers all answer alike.
#ifndef TAVRPCSVC_TIRPC_PROGRAM_H
#define TAVRPCSVC_TIRPC_PROGRAM_H

#include <rpc/rpc.h>

namespace tirpc_program {

constexpr unsigned long kProgram = 0x20031855;

struct IntArray {
  u_int len;
  int *values;
};

// The library declares its filters without parameters; every use casts them.
template <class T>
xdrproc_t proc(bool_t (*f)(XDR *, T *)) {
  return reinterpret_cast<xdrproc_t>(f);
}

inline bool_t xdr_int_array(XDR *xdrs, IntArray *a) {
  return xdr_array(xdrs, reinterpret_cast<char **>(&a->values), &a->len, 1024, sizeof(int), proc(xdr_int));
}

// Answers procedures 0 (null), 1 (echo a string) and 2 (echo an array of at most 1024 ints); false for
// another procedure, which is left to the caller.
inline bool serve_echo_procedures(svc_req *rq, SVCXPRT *xprt) {
  switch (rq->rq_proc) {
    case 0: svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(xdr_void), nullptr); return true;
    case 1: {
      char *text = nullptr;
      if (!svc_getargs(xprt, proc(xdr_wrapstring), reinterpret_cast<char *>(&text))) {
        svcerr_decode(xprt);
        return true;
      }
      svc_sendreply(xprt, proc(xdr_wrapstring), reinterpret_cast<char *>(&text));
      svc_freeargs(xprt, proc(xdr_wrapstring), reinterpret_cast<char *>(&text));
      return true;
    }
    case 2: {
      IntArray a{0, nullptr};
      if (!svc_getargs(xprt, proc(xdr_int_array), reinterpret_cast<char *>(&a))) {
        svc_freeargs(xprt, proc(xdr_int_array), reinterpret_cast<char *>(&a));
        svcerr_decode(xprt);
        return true;
      }
      svc_sendreply(xprt, proc(xdr_int_array), reinterpret_cast<char *>(&a));
      svc_freeargs(xprt, proc(xdr_int_array), reinterpret_cast<char *>(&a));
      return true;
    }
    default: return false;
  }
}

}  // namespace tirpc_program

#endif  // TAVRPCSVC_TIRPC_PROGRAM_H
