/*
 * Answers each announcement and withdrawal with 0 and contacts nobody; the announcements also log
 * what was asked.
 */
#include "rpcb_announce.h"

#include "svc_log.h"

int ks_rpcb_announce(uint32_t prog, uint32_t vers, const netconfig *nconf, const netbuf *) {
  // A null entry or netid is logged as a dash, so neither is passed to the format.
  ks_svc_log("rpcb: no binder client; prog %u vers %u not announced on %s", prog, vers,
             nconf && nconf->nc_netid ? nconf->nc_netid : "-");
  return 0;
}

int ks_rpcb_withdraw(uint32_t, uint32_t, const netconfig *) { return 0; }

int ks_pmap_announce(uint32_t prog, uint32_t vers, int protocol, unsigned port) {
  ks_svc_log("pmap: no port mapper client; prog %u vers %u proto %d port %u not announced", prog, vers, protocol,
             port);
  return 0;
}

int ks_pmap_withdraw(uint32_t, uint32_t) { return 0; }
