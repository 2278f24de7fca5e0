// Sockets of the test and benchmark servers, on plain POSIX calls so that programs on either ONC RPC
// library can use them.
#ifndef TAVRPCSVC_LOOPBACK_SOCKET_H
#define TAVRPCSVC_LOOPBACK_SOCKET_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace loopback {

// A socket bound to the port (0: any free one) of 127.0.0.1 or ::1 (IPv6 only), listening when it is a
// stream socket; -1 when that fails.
inline int bound_socket(int family, int type, unsigned short port) {
  int fd = socket(family, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = 1;
  if (type == SOCK_STREAM) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  int rc;
  if (family == AF_INET6) {
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    a.sin6_port = htons(port);
    rc = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    rc = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  }
  if (rc < 0 || (type == SOCK_STREAM && listen(fd, SOMAXCONN) < 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

// The port a socket is bound to.
inline unsigned short port_of(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len);
  if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in *>(&ss)->sin_port);
}

// A connected pair of IPv4 loopback stream sockets: `client` connected to `server`, the accepted end. False
// (nothing left open) when that fails.
inline bool connected_pair(int &client, int &server) {
  client = server = -1;
  int listener = bound_socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port_of(listener));
  client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (client >= 0 && connect(client, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
    server = accept(listener, nullptr, nullptr);
  }
  close(listener);
  if (server < 0) {
    if (client >= 0) close(client);
    client = -1;
    return false;
  }
  return true;
}

}  // namespace loopback

#endif  // TAVRPCSVC_LOOPBACK_SOCKET_H
