/*
 * Translates between the ways a transport endpoint is described: table entry, open socket, netid,
 * semantics, socket address and universal address text. ks_rpc_sockinfo is the middle step, filled
 * from a socket or from a table entry, and used to open a socket or to name its netid. Endpoints
 * are limited to IPv4 and IPv6 with TCP or UDP, and input outside that is answered with 0, -1,
 * false or null.
 */
#include "lib/tavrpcsvc/rpc_generic.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

int family_of(const netconfig *nconf) {
  if (std::strcmp(nconf->nc_protofmly, "inet") == 0) return AF_INET;
  if (std::strcmp(nconf->nc_protofmly, "inet6") == 0) return AF_INET6;
  return -1;
}

// The prefix is ten bits long, so the mask keeps the top two bits of the second byte: fe80 to febf
// match here, fec0 to feff in the function below.
bool is_link_local(const in6_addr &a) { return a.s6_addr[0] == 0xfe && (a.s6_addr[1] & 0xc0) == 0x80; }
bool is_site_local(const in6_addr &a) { return a.s6_addr[0] == 0xfe && (a.s6_addr[1] & 0xc0) == 0xc0; }

}  // namespace

int ks_fd2sockinfo(int fd, ks_rpc_sockinfo *sip) {
  sockaddr_storage ss;
  socklen_t len = sizeof ss;
  // This also works before bind, when the kernel reports the family with port 0.
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len) < 0) return 0;
  int type;
  socklen_t tlen = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &tlen) < 0) return 0;
  if (type != SOCK_STREAM && type != SOCK_DGRAM) return 0;
  if (ss.ss_family != AF_INET && ss.ss_family != AF_INET6) return 0;
  // The result is written after the last check, so a failed call leaves the caller's structure as
  // it was.
  sip->si_af = ss.ss_family;
  sip->si_socktype = type;
  sip->si_proto = type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP;
  sip->si_alen = ss.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  return 1;
}

int ks_nconf2sockinfo(const netconfig *nconf, ks_rpc_sockinfo *sip) {
  if (!nconf) return 0;
  int af = family_of(nconf);
  if (af < 0) return 0;
  int proto;
  if (std::strcmp(nconf->nc_proto, "tcp") == 0)
    proto = IPPROTO_TCP;
  else if (std::strcmp(nconf->nc_proto, "udp") == 0)
    proto = IPPROTO_UDP;
  else
    return 0;
  // The socket type follows from the semantics, not from the protocol name, so an entry needs both
  // to be known.
  int socktype = ks_rpc_semantics2socktype(static_cast<int>(nconf->nc_semantics));
  if (socktype < 0) return 0;
  sip->si_af = af;
  sip->si_proto = proto;
  sip->si_socktype = socktype;
  sip->si_alen = af == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  return 1;
}

int ks_rpc_nconf2fd(const netconfig *nconf) {
  ks_rpc_sockinfo si;
  if (!ks_nconf2sockinfo(nconf, &si)) return -1;
  // Setting close-on-exec in the socket call itself leaves no moment in which another thread's
  // fork and exec could inherit the descriptor.
  int fd = socket(si.si_af, si.si_socktype | SOCK_CLOEXEC, si.si_proto);
  // IPv6 sockets carry IPv6 only, so an IPv4 transport can take the same port.
  if (fd >= 0 && si.si_af == AF_INET6) {
    int on = 1;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  }
  return fd;
}

// The names are string literals, which the caller must not free.
const char *ks_rpc_netid_of(int family, int protocol) {
  if (family == AF_INET && protocol == IPPROTO_UDP) return "udp";
  if (family == AF_INET && protocol == IPPROTO_TCP) return "tcp";
  if (family == AF_INET6 && protocol == IPPROTO_UDP) return "udp6";
  if (family == AF_INET6 && protocol == IPPROTO_TCP) return "tcp6";
  return nullptr;
}

const char *ks_rpc_fd2netid(int fd) {
  ks_rpc_sockinfo si;
  if (!ks_fd2sockinfo(fd, &si)) return nullptr;
  return ks_rpc_netid_of(si.si_af, si.si_proto);
}

int ks_rpc_semantics2socktype(int semantics) {
  switch (semantics) {
    case NC_TPI_CLTS: return SOCK_DGRAM;
    case NC_TPI_COTS:
    case NC_TPI_COTS_ORD: return SOCK_STREAM;
    case NC_TPI_RAW: return SOCK_RAW;
  }
  return -1;
}

// The reverse mapping loses detail: NC_TPI_COTS_ORD becomes SOCK_STREAM and comes back as
// NC_TPI_COTS.
int ks_rpc_socktype2semantics(int socktype) {
  switch (socktype) {
    case SOCK_DGRAM: return NC_TPI_CLTS;
    case SOCK_STREAM: return NC_TPI_COTS;
    case SOCK_RAW: return NC_TPI_RAW;
  }
  return -1;
}

// Bound means having a port other than 0. A descriptor that cannot be queried, or one of another
// family, counts as unbound.
bool ks_rpc_is_bound(int fd) {
  sockaddr_storage ss;
  socklen_t len = sizeof ss;
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len) < 0) return false;
  if (ss.ss_family == AF_INET) return reinterpret_cast<sockaddr_in *>(&ss)->sin_port != 0;
  if (ss.ss_family == AF_INET6) return reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port != 0;
  return false;
}

// The family stored in the address decides the form, not the netconfig. The caller owns the
// returned text and releases it with free.
char *ks_taddr2uaddr(const netconfig *, const netbuf *nbuf) {
  if (!nbuf || !nbuf->buf) return nullptr;
  const sockaddr *sa = static_cast<const sockaddr *>(nbuf->buf);
  char host[INET6_ADDRSTRLEN];
  unsigned port;
  // The length is checked before the cast, so a short buffer is refused rather than read past its
  // end.
  if (sa->sa_family == AF_INET && nbuf->len >= sizeof(sockaddr_in)) {
    const sockaddr_in *sin = static_cast<const sockaddr_in *>(nbuf->buf);
    if (!inet_ntop(AF_INET, &sin->sin_addr, host, sizeof host)) return nullptr;
    port = ntohs(sin->sin_port);
  } else if (sa->sa_family == AF_INET6 && nbuf->len >= sizeof(sockaddr_in6)) {
    const sockaddr_in6 *sin6 = static_cast<const sockaddr_in6 *>(nbuf->buf);
    if (!inet_ntop(AF_INET6, &sin6->sin6_addr, host, sizeof host)) return nullptr;
    port = ntohs(sin6->sin6_port);
  } else {
    return nullptr;
  }
  // The sixteen extra bytes leave room for the port, which takes at most the eight characters of
  // ".255.255".
  char text[INET6_ADDRSTRLEN + 16];
  std::snprintf(text, sizeof text, "%s.%u.%u", host, (port >> 8) & 0xff, port & 0xff);
  return strdup(text);
}

netbuf *ks_uaddr2taddr(const netconfig *nconf, const char *uaddr) {
  if (!nconf || !uaddr) return nullptr;
  int af = family_of(nconf);
  if (af < 0) return nullptr;
  std::string_view whole(uaddr);
  std::string addr(uaddr);
  unsigned port = 0;
  // A text that starts with '/' is not split, and inet_pton below then refuses it.
  if (whole.empty() || whole[0] != '/') {
    // The last two dot-separated numbers are the port.
    size_t p2 = addr.rfind('.');
    if (p2 == std::string::npos) return nullptr;
    // With the only dot at index 0, p2 - 1 wraps to the largest index and the search finds that
    // same dot again, hence the p2 == 0 test on the next line.
    size_t p1 = addr.rfind('.', p2 - 1);
    if (p1 == std::string::npos || p2 == 0) return nullptr;
    char *end;
    unsigned long hi = std::strtoul(addr.c_str() + p1 + 1, &end, 10);
    // Parsing must stop exactly at the last dot, so "8x.1" fails.
    if (end != addr.c_str() + p2 || hi > 255) return nullptr;
    unsigned long lo = std::strtoul(addr.c_str() + p2 + 1, &end, 10);
    // A missing low byte parses as 0 and ends at the terminator, so only the size test refuses
    // "10.1.2.3.8.".
    if (*end || lo > 255 || p2 + 1 == addr.size()) return nullptr;
    // For example, 3.232 gives 3 * 256 + 232 = 1000.
    port = static_cast<unsigned>(hi * 256 + lo);
    addr.resize(p1);
  }
  netbuf *nb = static_cast<netbuf *>(std::calloc(1, sizeof(netbuf)));
  if (!nb) return nullptr;
  if (af == AF_INET) {
    sockaddr_in *sin = static_cast<sockaddr_in *>(std::calloc(1, sizeof(sockaddr_in)));
    if (!sin || inet_pton(AF_INET, addr.c_str(), &sin->sin_addr) != 1) {
      // Freeing null does nothing, so one branch serves both a failed allocation and a malformed
      // address.
      std::free(sin);
      std::free(nb);
      return nullptr;
    }
    sin->sin_family = AF_INET;
    sin->sin_port = htons(static_cast<uint16_t>(port));
    nb->buf = sin;
    nb->len = nb->maxlen = sizeof(sockaddr_in);
  } else {
    sockaddr_in6 *sin6 = static_cast<sockaddr_in6 *>(std::calloc(1, sizeof(sockaddr_in6)));
    if (!sin6 || inet_pton(AF_INET6, addr.c_str(), &sin6->sin6_addr) != 1) {
      std::free(sin6);
      std::free(nb);
      return nullptr;
    }
    sin6->sin6_family = AF_INET6;
    sin6->sin6_port = htons(static_cast<uint16_t>(port));
    nb->buf = sin6;
    nb->len = nb->maxlen = sizeof(sockaddr_in6);
  }
  return nb;
}

// The address is freed first, because its pointer is lost with the netbuf.
void ks_netbuf_free(netbuf *nb) {
  if (!nb) return;
  std::free(nb->buf);
  std::free(nb);
}

// A link-local address needs an interface index, which its text form lacks. The found address
// takes the binder's index, provided that both are link-local or both site-local; otherwise it
// stays unchanged.
void ks_rpc_fixup_addr(netbuf *found, const netbuf *binder) {
  if (!found || !binder || !found->buf || !binder->buf) return;
  // The lengths are tested before the families, so an IPv4 address of 16 bytes is not read as the
  // 28 bytes of a sockaddr_in6.
  if (found->len < sizeof(sockaddr_in6) || binder->len < sizeof(sockaddr_in6)) return;
  sockaddr_in6 *f = static_cast<sockaddr_in6 *>(found->buf);
  const sockaddr_in6 *b = static_cast<const sockaddr_in6 *>(binder->buf);
  if (f->sin6_family != AF_INET6 || b->sin6_family != AF_INET6) return;
  if ((is_link_local(f->sin6_addr) && is_link_local(b->sin6_addr)) ||
      (is_site_local(f->sin6_addr) && is_site_local(b->sin6_addr)))
    f->sin6_scope_id = b->sin6_scope_id;
}
