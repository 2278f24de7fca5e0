// The binder client (program 100000, versions 4, 3 and 2): registration with the binder of this host and
// look-ups at the binder of any host. Every call has a total time-out of 60 seconds. On failure the reason
// is left in the calling thread's creation error record (__ks_rpc_createerr).
#ifndef TAVRPCSVC_RPCB_CLNT_H
#define TAVRPCSVC_RPCB_CLNT_H

#include <cstdint>
#include <ctime>

#include "lib/tavrpcsvc/clnt/clnt.h"
#include "lib/tavrpcsvc/netbuf.h"
#include "lib/tavrpcsvc/netconfig.h"
#include "lib/tavrpcsvc/rpcb_prot.h"

// Registers (program, version) at the address on the entry's netid with the binder of this host; 1 when the
// binder accepted it. Status 17 without an entry, 19 without an address, 22 for an address that has no
// universal form, 14 with the call's error when the binder could not be asked.
bool_t ks_rpcb_set(uint32_t prog, uint32_t vers, const netconfig *nconf, const netbuf *address);
// Removes the registrations of (program, version) on the entry's netid, or on every netid without an entry.
bool_t ks_rpcb_unset(uint32_t prog, uint32_t vers, const netconfig *nconf);

// The address of (program, version) on the entry's transport at the host, copied into `address` (whose
// maxlen says how much room it has). Status 15 when the program is not registered, 16 when the buffer is too
// small.
bool_t ks_rpcb_getaddr(uint32_t prog, uint32_t vers, const netconfig *nconf, netbuf *address,
                       const char *host);
// The same, in a new netbuf (ks_netbuf_free), or null.
netbuf *ks_rpcb_findaddr(uint32_t prog, uint32_t vers, const netconfig *nconf, const char *host);

// The binder's registrations (free with xdr_free(xdr_ks_rpcblist_ptr)), or null.
rpcblist_ptr ks_rpcb_getmaps(const netconfig *nconf, const char *host);
// Calls a procedure through the binder of the host within the caller's total time-out; with `addr_ptr` the
// server's address is copied there.
clnt_stat ks_rpcb_rmtcall(const netconfig *nconf, const char *host, uint32_t prog, uint32_t vers,
                          uint32_t proc, xdrproc_t xdrargs, void *argsp, xdrproc_t xdrres, void *resp,
                          timeval tout, netbuf *addr_ptr);
// The time of the host, asked over the first "netpath" transport that reaches its binder (the local time for
// a null or empty host).
bool_t ks_rpcb_gettime(const char *host, time_t *timep);
// Conversions by the binder of this host, on the entry's transport: a new text (free) or a new netbuf
// (ks_netbuf_free), or null.
char *ks_rpcb_taddr2uaddr(const netconfig *nconf, const netbuf *taddr);
netbuf *ks_rpcb_uaddr2taddr(const netconfig *nconf, const char *uaddr);

#endif  // TAVRPCSVC_RPCB_CLNT_H
