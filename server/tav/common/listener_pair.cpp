#include "server/tav/common/listener_pair.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lib/tavrpcsvc/svc/svc_generic.h"
#include "lib/tavrpcsvc/svc/svc_reg.h"

namespace TavCommon {

namespace {

constexpr unsigned kBufferBytes = 8192;
constexpr int kPairAttempts = 16;

// Binds a listening socket of the family to the port (0 = any) and reports the port it got; -1 on failure,
// with errno telling why.
int bind_listener(int family, int& port) {
  sockaddr_storage address;
  memset(&address, 0, sizeof address);
  socklen_t length = 0;
  if (family == AF_INET6) {
    sockaddr_in6& in6 = reinterpret_cast<sockaddr_in6&>(address);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(static_cast<uint16_t>(port));
    in6.sin6_addr = in6addr_any;
    length = sizeof in6;
  } else {
    sockaddr_in& in4 = reinterpret_cast<sockaddr_in&>(address);
    in4.sin_family = AF_INET;
    in4.sin_port = htons(static_cast<uint16_t>(port));
    in4.sin_addr.s_addr = htonl(INADDR_ANY);
    length = sizeof in4;
  }
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  int on = 1;
  // IPv6 sockets here would also take IPv4 connections and so hold the port against the IPv4 listener,
  // which must get the same port.
  if (family == AF_INET6 && setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  // A server restarted on a fixed port must not be refused while connections of its predecessor wait out
  // their closing state.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  port = family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(address).sin6_port)
                            : ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
  return fd;
}

void report_unbound(const char* family, int port, int error) {
  fprintf(stderr, "Cannot listen on %s port %d: %s\n", family, port, strerror(error));
  fflush(stderr);
}

// Wraps a bound socket in a registered transport; the socket is closed on failure.
int serve_listener(int fd, uint32_t program, uint32_t version, ks_dispatch_fn dispatch) {
  if (fd == -1) {
    return -1;
  }
  SVCXPRT* transport = ks_svctcp_create(fd, kBufferBytes, kBufferBytes);
  if (transport == nullptr) {
    ::close(fd);
    return -1;
  }
  if (!ks_svc_register(transport, program, version, dispatch, 0)) {
    SVC_DESTROY(transport);
    return -1;
  }
  return fd;
}

void close_socket(std::atomic<int>& socket, void (*closing)(), void (*closed)()) {
  int fd = socket.exchange(-1);
  if (fd == -1) {
    return;
  }
  closing();
  ::close(fd);
  closed();
}

}  // namespace

void ListenerPair::bind(int requested_port) {
  requested_port &= 0xFFFF;
  int ipv6_error = 0;
  int ipv4_error = 0;
  int ipv6 = -1;
  int ipv4 = -1;
  for (int attempt = 0;; ++attempt) {
    port_ = requested_port;
    ipv6 = bind_listener(AF_INET6, port_);
    ipv6_error = ipv6 == -1 ? errno : 0;
    ipv4 = bind_listener(AF_INET, port_);
    ipv4_error = ipv4 == -1 ? errno : 0;
    bool taken_for_ipv4 = ipv6 != -1 && ipv4 == -1 && ipv4_error == EADDRINUSE;
    if (requested_port != 0 || !taken_for_ipv4 || attempt + 1 == kPairAttempts) {
      break;
    }
    ::close(ipv6);
  }
  if (ipv6 == -1) {
    report_unbound("IPv6", requested_port, ipv6_error);
  }
  if (ipv4 == -1) {
    report_unbound("IPv4", port_, ipv4_error);
  }
  ipv6_ = ipv6;
  ipv4_ = ipv4;
}

bool ListenerPair::serve(uint32_t program, uint32_t version, ks_dispatch_fn dispatch) {
  ipv6_ = serve_listener(ipv6_, program, version, dispatch);
  ipv4_ = serve_listener(ipv4_, program, version, dispatch);
  return ipv6_ != -1 || ipv4_ != -1;
}

void ListenerPair::close_ipv6(void (*closing)(), void (*closed)()) { close_socket(ipv6_, closing, closed); }

void ListenerPair::close_ipv4(void (*closing)(), void (*closed)()) { close_socket(ipv4_, closing, closed); }

ListenerPair& process_listeners() {
  static ListenerPair listeners;
  return listeners;
}

}  // namespace TavCommon
