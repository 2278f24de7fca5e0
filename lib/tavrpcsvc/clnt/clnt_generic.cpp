/*
 * Builds clients in three layers. ks_clnt_tp_create looks up the server's address for one
 * transport and opens a client there; ks_clnt_create tries the transports of a network type in
 * turn until one works; ks_clnt_create_vers adds a null call to settle the version. Failures
 * return null and leave their reason in the shared creation error, which each further transport
 * may overwrite.
 */
#include "lib/tavrpcsvc/clnt/clnt_generic.h"

#include "lib/tavrpcsvc/rpc_generic.h"
#include "lib/tavrpcsvc/rpcb_clnt.h"

namespace {

constexpr timeval kVersionProbeTimeout{10, 0};

}  // namespace

CLIENT *ks_clnt_tp_create(const char *host, uint32_t prog, uint32_t vers, const netconfig *nconf) {
  rpc_createerr *ce = __ks_rpc_createerr();
  if (!nconf) {
    ce->cf_stat = RPC_UNKNOWNPROTO;
    return nullptr;
  }
  netbuf *svcaddr = ks_rpcb_findaddr(prog, vers, nconf, host);
  if (!svcaddr) return nullptr;
  CLIENT *c = ks_clnt_tli_create(-1, nconf, svcaddr, prog, vers, 0, 0);
  ks_netbuf_free(svcaddr);
  return c;
}

CLIENT *ks_clnt_create(const char *host, uint32_t prog, uint32_t vers, const char *nettype) {
  rpc_createerr *ce = __ks_rpc_createerr();
  void *walk = ks_rpc_setconf(nettype);
  if (!walk) {
    ce->cf_stat = RPC_UNKNOWNPROTO;
    return nullptr;
  }
  ce->cf_stat = RPC_SUCCESS;
  rpc_createerr saved{};
  bool tried = false;
  CLIENT *c = nullptr;
  while (const netconfig *nconf = ks_rpc_getconf(walk)) {
    tried = true;
    c = ks_clnt_tp_create(host, prog, vers, nconf);
    if (c) break;
    // A name without an address of this transport's family is no reason to report; the next may have one.
    if (ce->cf_stat != RPC_N2AXLATEFAILURE) saved = *ce;
  }
  ks_rpc_endconf(walk);
  // If one transport fails with another error and the next only lacks an address, the first error
  // is put back. If every failure was a missing address, that status stays.
  if (!c) {
    if (saved.cf_stat != RPC_SUCCESS)
      *ce = saved;
    else if (!tried)
      ce->cf_stat = RPC_UNKNOWNPROTO;
  }
  return c;
}

CLIENT *ks_clnt_create_vers(const char *host, uint32_t prog, uint32_t *vers_out, uint32_t low, uint32_t high,
                            const char *nettype) {
  CLIENT *c = ks_clnt_create(host, prog, high, nettype);
  if (!c) return nullptr;
  rpc_createerr *ce = __ks_rpc_createerr();
  clnt_stat st =
      CLNT_CALL(c, 0, ks_xdrproc(xdr_void), nullptr, ks_xdrproc(xdr_void), nullptr, kVersionProbeTimeout);
  if (st == RPC_SUCCESS) {
    *vers_out = high;
    return c;
  }
  rpc_err err{};
  CLNT_GETERR(c, &err);
  // Asked for 1 to 4 with a server supporting 2 to 3, the probe of 4 fails, the ranges overlap,
  // and 3 is tried on the same client by patching its header. Without an overlap the mismatch is
  // reported.
  if (st == RPC_PROGVERSMISMATCH) {
    uint32_t server_low = err.ru.RE_vers.low;
    uint32_t server_high = err.ru.RE_vers.high;
    if (server_high >= low && server_low <= high) {
      uint32_t vers = server_high < high ? server_high : high;
      CLNT_CONTROL(c, CLSET_VERS, &vers);
      st =
          CLNT_CALL(c, 0, ks_xdrproc(xdr_void), nullptr, ks_xdrproc(xdr_void), nullptr, kVersionProbeTimeout);
      if (st == RPC_SUCCESS) {
        *vers_out = vers;
        return c;
      }
      CLNT_GETERR(c, &err);
    }
  }
  // The error was copied out of the client beforehand, as destroying it frees its state. *vers_out
  // stays untouched on failure.
  ce->cf_stat = st;
  ce->cf_error = err;
  CLNT_DESTROY(c);
  return nullptr;
}
