/*
 * Turns a protocol number and a port into the netid and universal address that the binder client
 * works with, and registers or removes programs through it.
 */
#include "lib/tavrpcsvc/pmap_reg.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "lib/tavrpcsvc/clnt/clnt.h"
#include "lib/tavrpcsvc/netconfig.h"
#include "lib/tavrpcsvc/rpc_generic.h"
#include "lib/tavrpcsvc/rpcb_clnt.h"

bool_t ks_pmap_set(uint32_t prog, uint32_t vers, int protocol, unsigned short port) {
  const char *netid;
  if (protocol == IPPROTO_UDP)
    netid = "udp";
  else if (protocol == IPPROTO_TCP)
    netid = "tcp";
  else
    return 0;
  const netconfig *nconf = ks_getnetconfigent(netid);
  if (!nconf) return 0;
  char uaddr[32];
  // Port 2049 becomes "0.0.0.0.8.1"; the longest result, "0.0.0.0.255.255", fits the buffer
  // easily.
  std::snprintf(uaddr, sizeof uaddr, "0.0.0.0.%d.%d", (port >> 8) & 0xff, port & 0xff);
  netbuf *address = ks_uaddr2taddr(nconf, uaddr);
  if (!address) return 0;
  bool_t ok = ks_rpcb_set(prog, vers, nconf, address);
  ks_netbuf_free(address);
  return ok;
}

bool_t ks_pmap_unset(uint32_t prog, uint32_t vers) {
  // Both removals run before their results are joined. Joining the calls themselves with || would
  // leave the tcp entry in place whenever udp succeeded.
  bool_t udp = ks_rpcb_unset(prog, vers, ks_getnetconfigent("udp"));
  bool_t tcp = ks_rpcb_unset(prog, vers, ks_getnetconfigent("tcp"));
  return udp || tcp;
}

int ks_get_myaddress(sockaddr_in *address) {
  std::memset(address, 0, sizeof *address);
  address->sin_family = AF_INET;
  address->sin_port = htons(PMAPPORT);
  address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return 0;
}
