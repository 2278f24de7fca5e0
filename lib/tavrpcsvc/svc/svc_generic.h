// Creation of server transports from sockets, netconfig entries and network types.
#ifndef TAVRPCSVC_SVC_GENERIC_H
#define TAVRPCSVC_SVC_GENERIC_H

#include <cstdint>

#include "lib/tavrpcsvc/netconfig.h"
#include "lib/tavrpcsvc/svc/svc.h"

// A transport on a socket, or on a new socket for the netconfig entry when fd is -1 (bound to bindaddr, or
// to a free port, and listening for TCP). Null on failure; a socket made here is closed again.
SVCXPRT *ks_svc_tli_create(int fd, const netconfig *nconf, const netbuf *bindaddr, unsigned send_size,
                           unsigned receive_size);
// A transport for the entry with (program, version) registered and announced to the binder.
SVCXPRT *ks_svc_tp_create(ks_dispatch_fn dispatch, uint32_t prog, uint32_t vers, const netconfig *nconf);
// Registers (program, version) on a transport for every entry of a network type; the number registered.
int ks_svc_create(ks_dispatch_fn dispatch, uint32_t prog, uint32_t vers, const char *nettype);

// Older forms over "tcp" and "udp" (IPv4). A socket given here keeps the address it is bound to.
SVCXPRT *ks_svctcp_create(int fd, unsigned send_size, unsigned receive_size);
SVCXPRT *ks_svcudp_bufcreate(int fd, unsigned send_size, unsigned receive_size);
SVCXPRT *ks_svcudp_create(int fd);

// Listens with the given backlog; a socket that already listens is accepted. 0 or -1 after a diagnostic
// naming `caller`.
int ks_svc_listen(int fd, int backlog, const char *caller);

#endif  // TAVRPCSVC_SVC_GENERIC_H
