// Registration with the port mapper of this host, through the binder client.
#ifndef TAVRPCSVC_PMAP_REG_H
#define TAVRPCSVC_PMAP_REG_H

#include <netinet/in.h>

#include <cstdint>

#include "lib/tavrpcsvc/xdr/xdr.h"

// Registers (program, version) for protocol 17 (UDP) or 6 (TCP) at the port, as the universal address
// "0.0.0.0.<high>.<low>" on netid "udp" or "tcp". 0 for any other protocol, without asking anyone.
bool_t ks_pmap_set(uint32_t prog, uint32_t vers, int protocol, unsigned short port);
// Removes the "udp" and the "tcp" registration; 1 when either was removed.
bool_t ks_pmap_unset(uint32_t prog, uint32_t vers);
// The address of the port mapper of this host: 127.0.0.1 port 111. Returns 0.
int ks_get_myaddress(sockaddr_in *address);

#endif  // TAVRPCSVC_PMAP_REG_H
