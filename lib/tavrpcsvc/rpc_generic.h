// Facts about sockets and netconfig entries, and universal addresses (RFC 1833).
#ifndef TAVRPCSVC_RPC_GENERIC_H
#define TAVRPCSVC_RPC_GENERIC_H

#include <sys/socket.h>

#include "lib/tavrpcsvc/netbuf.h"
#include "lib/tavrpcsvc/netconfig.h"

struct ks_rpc_sockinfo {
  int si_af;
  int si_proto;
  int si_socktype;
  int si_alen;
};

// Family, type and protocol of a socket (stream or datagram sockets only); 0 on failure.
int ks_fd2sockinfo(int fd, ks_rpc_sockinfo *sip);
// The same for a netconfig entry; 0 for a netid or semantics the runtime does not know.
int ks_nconf2sockinfo(const netconfig *nconf, ks_rpc_sockinfo *sip);
// Opens a socket for a netconfig entry (IPv6 sockets IPv6 only); -1 on failure.
int ks_rpc_nconf2fd(const netconfig *nconf);
// "udp", "tcp", "udp6" or "tcp6" for a family and protocol; null for other pairs.
const char *ks_rpc_netid_of(int family, int protocol);
// The netid of a socket, or null.
const char *ks_rpc_fd2netid(int fd);
// Semantics to socket type and back; -1 for none.
int ks_rpc_semantics2socktype(int semantics);
int ks_rpc_socktype2semantics(int socktype);
// Whether a socket is bound to an IPv4 or IPv6 address with a port other than 0.
bool ks_rpc_is_bound(int fd);

// "address.port-high.port-low" of an IPv4 or IPv6 address; a new text (free) or null.
char *ks_taddr2uaddr(const netconfig *nconf, const netbuf *address);
// The socket address of a universal address for the entry's family; a new netbuf (ks_netbuf_free) or null.
netbuf *ks_uaddr2taddr(const netconfig *nconf, const char *uaddr);
void ks_netbuf_free(netbuf *nb);
// When both addresses are IPv6 and both link-local or both site-local, `found` takes the binder's scope id.
void ks_rpc_fixup_addr(netbuf *found, const netbuf *binder);

#endif  // TAVRPCSVC_RPC_GENERIC_H
