// The binder protocol (RFC 1833, program 100000 versions 3 and 4): its records and their filters.
#ifndef TAVRPCSVC_RPCB_PROT_H
#define TAVRPCSVC_RPCB_PROT_H

#include <cstdint>

#include "lib/tavrpcsvc/netbuf.h"
#include "lib/tavrpcsvc/xdr/xdr.h"

constexpr uint32_t RPCBPROG = 100000;
constexpr uint32_t RPCBVERS = 3;
constexpr uint32_t RPCBVERS4 = 4;

constexpr uint32_t RPCBPROC_NULL = 0;
constexpr uint32_t RPCBPROC_SET = 1;
constexpr uint32_t RPCBPROC_UNSET = 2;
constexpr uint32_t RPCBPROC_GETADDR = 3;
constexpr uint32_t RPCBPROC_DUMP = 4;
constexpr uint32_t RPCBPROC_CALLIT = 5;
constexpr uint32_t RPCBPROC_GETTIME = 6;
constexpr uint32_t RPCBPROC_UADDR2TADDR = 7;
constexpr uint32_t RPCBPROC_TADDR2UADDR = 8;

// One registration: program, version, netid, universal address and owner.
struct rpcb {
  uint32_t r_prog;
  uint32_t r_vers;
  char *r_netid;
  char *r_addr;
  char *r_owner;
};

// The binder's list of registrations.
struct rp__list {
  rpcb rpcb_map;
  rp__list *rpcb_next;
};
typedef rp__list *rpcblist_ptr;

// Arguments of an indirect call: the arguments travel as counted opaque bytes encoded by xdr_args.
struct rpcb_rmtcallargs {
  uint32_t prog;
  uint32_t vers;
  uint32_t proc;
  void *args_ptr;
  xdrproc_t xdr_args;
};

// Result of an indirect call: the universal address of the server and its results, decoded by xdr_res.
struct rpcb_rmtcallres {
  char *addr;
  unsigned resultslen;
  void *results_ptr;
  xdrproc_t xdr_res;
};

bool_t xdr_ks_rpcb(XDR *, rpcb *);
// A list as a chain of "more" booleans, each TRUE followed by an entry, ended by FALSE. Decoding builds the
// chain; freeing releases it.
bool_t xdr_ks_rpcblist_ptr(XDR *, rpcblist_ptr *);
bool_t xdr_ks_rpcb_rmtcallargs(XDR *, rpcb_rmtcallargs *);
bool_t xdr_ks_rpcb_rmtcallres(XDR *, rpcb_rmtcallres *);
// A socket address as the binder's taddr2uaddr and uaddr2taddr carry it: maxlen, then the address bytes.
bool_t xdr_ks_netbuf(XDR *, netbuf *);

#endif  // TAVRPCSVC_RPCB_PROT_H
