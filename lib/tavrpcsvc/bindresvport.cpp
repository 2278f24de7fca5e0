/*
 * Binds a socket to a port of the dynamic range, trying successive ports from a process-wide
 * counter while the failure is that the address is in use. The port in a caller's address is
 * overwritten with the one tried last.
 */
#include "lib/tavrpcsvc/bindresvport.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

constexpr unsigned kFirstPort = 49152;
constexpr unsigned kPortCount = 16384;

// The next port to try, shared by the process; starts at a point taken from the clock.
unsigned next_port() {
  static unsigned counter = [] {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    unsigned ticks = static_cast<unsigned>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
    return ticks % kPortCount;
  }();
  // The atomic add gives concurrent callers different counter values. The remainder wraps the
  // range: 16383 yields port 65535 and 16384 yields 49152 again.
  unsigned port = kFirstPort + __atomic_fetch_add(&counter, 1u, __ATOMIC_RELAXED) % kPortCount;
  return port;
}

}  // namespace

int ks_bindresvport_sa(int fd, sockaddr *sa) {
  sockaddr_storage own;
  socklen_t len;
  int family;
  if (sa == nullptr) {
    std::memset(&own, 0, sizeof own);
    len = sizeof own;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&own), &len) < 0) return -1;
    family = own.ss_family;
    // Drops whatever address getsockname reported, so that just the family is kept.
    std::memset(&own, 0, sizeof own);
    own.ss_family = static_cast<sa_family_t>(family);
    sa = reinterpret_cast<sockaddr *>(&own);
  } else {
    family = sa->sa_family;
  }
  in_port_t *portp;
  if (family == AF_INET) {
    portp = &reinterpret_cast<sockaddr_in *>(sa)->sin_port;
    len = sizeof(sockaddr_in);
  } else if (family == AF_INET6) {
    portp = &reinterpret_cast<sockaddr_in6 *>(sa)->sin6_port;
    len = sizeof(sockaddr_in6);
  } else {
    errno = EAFNOSUPPORT;
    return -1;
  }
  int res = -1;
  // Lets the loop condition hold before the first bind has set errno.
  errno = EADDRINUSE;
  for (unsigned i = 0; i < kPortCount && res < 0 && errno == EADDRINUSE; i++) {
    *portp = htons(static_cast<uint16_t>(next_port()));
    res = bind(fd, sa, len);
  }
  return res;
}

int ks_bindresvport(int fd, sockaddr_in *sin) {
  return ks_bindresvport_sa(fd, reinterpret_cast<sockaddr *>(sin));
}
