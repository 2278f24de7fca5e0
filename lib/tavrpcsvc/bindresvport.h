// Binding a socket to a free port of the dynamic range 49152 to 65535.
#ifndef TAVRPCSVC_BINDRESVPORT_H
#define TAVRPCSVC_BINDRESVPORT_H

#include <netinet/in.h>
#include <sys/socket.h>

// Without an address the socket's own family and any address are used. -1 with errno EAFNOSUPPORT for a
// family other than IPv4 and IPv6, else the result of the last bind tried.
int ks_bindresvport_sa(int fd, sockaddr *address);
int ks_bindresvport(int fd, sockaddr_in *address);

#endif  // TAVRPCSVC_BINDRESVPORT_H
