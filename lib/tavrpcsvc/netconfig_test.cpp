/*
 * Tests the look-up of transports by network type and NETPATH, the conversions between table
 * entries, sockets and universal addresses, and the binding of sockets to ports of the dynamic
 * range. The first groups compare results with fixed tables, while the bind test opens real
 * sockets and reads their ports back from the kernel. NETPATH belongs to the whole process, so
 * each walk runs under a guard that puts the former value back.
 */
#include "lib/tavrpcsvc/netconfig.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/tavrpcsvc/bindresvport.h"
#include "lib/tavrpcsvc/rpc_generic.h"

namespace {

// A null handle becomes the one-element list "(none)", which keeps a refused type apart from an
// accepted type whose walk yields nothing.
std::vector<std::string> walk(const char *nettype) {
  std::vector<std::string> ids;
  void *h = ks_rpc_setconf(nettype);
  if (!h) return {"(none)"};
  while (const netconfig *nc = ks_rpc_getconf(h)) ids.push_back(nc->nc_netid);
  ks_rpc_endconf(h);
  return ids;
}

class NetpathScope {
 public:
  explicit NetpathScope(const char *value) {
    // The value is copied because a later setenv or unsetenv may invalidate the pointer from
    // getenv. had_ tells a variable that was unset from one that was empty, so the destructor can
    // restore either state.
    if (const char *old = std::getenv("NETPATH")) old_ = old, had_ = true;
    if (value)
      setenv("NETPATH", value, 1);
    else
      unsetenv("NETPATH");
  }
  ~NetpathScope() {
    if (had_)
      setenv("NETPATH", old_.c_str(), 1);
    else
      unsetenv("NETPATH");
  }

 private:
  std::string old_;
  bool had_ = false;
};

TEST(Netconfig, WalksByNetworkTypeAndNetpath) {
  struct Case {
    const char *name;
    const char *netpath;  // null: unset
    const char *nettype;
    std::vector<std::string> ids;
  };
  // Order counts as well as content. Type "udp" gives udp6 before udp, whereas datagram_n with
  // NETPATH "udp:tcp6:udp6" drops tcp6 and keeps the order of the variable: udp, then udp6. An
  // empty list stands for a valid handle without entries, as for "visible" when NETPATH is unset.
  const Case cases[] = {
      {"tcp", nullptr, "tcp", {"tcp6", "tcp"}},
      {"udp", nullptr, "udp", {"udp6", "udp"}},
      {"type in capitals", nullptr, "TCP", {"tcp6", "tcp"}},
      {"no such type", nullptr, "sctp", {"(none)"}},
      {"visible", nullptr, "visible", {}},
      {"circuit_v", nullptr, "circuit_v", {}},
      {"datagram_v", nullptr, "datagram_v", {}},
      {"netpath without NETPATH", nullptr, "netpath", {}},
      {"null type is netpath", nullptr, nullptr, {}},
      {"NETPATH tcp:udp", "tcp:udp", "netpath", {"tcp", "udp"}},
      {"NETPATH with an empty name", "tcp::udp", "netpath", {"tcp", "udp"}},
      {"NETPATH ending in a colon", "tcp:", "netpath", {"tcp"}},
      {"NETPATH with an unknown name", "local:tcp", "netpath", {"tcp"}},
      {"NETPATH with an escaped colon", "tc\\:p:udp6", "netpath", {"udp6"}},
      {"circuit_n", "udp:tcp6:tcp", "circuit_n", {"tcp6", "tcp"}},
      {"datagram_n", "udp:tcp6:udp6", "datagram_n", {"udp", "udp6"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Has to be set up before walk runs. It is destroyed at the end of each pass, so no case sees
    // the NETPATH of the one before.
    NetpathScope scope(c.netpath);
    EXPECT_EQ(walk(c.nettype), c.ids);
  }
}

TEST(Netconfig, EntriesAndSocketFacts) {
  EXPECT_EQ(ks_getnetconfigent("local"), nullptr);
  const netconfig *tcp6 = ks_getnetconfigent("tcp6");
  ASSERT_NE(tcp6, nullptr);
  EXPECT_EQ(tcp6->nc_semantics, 3u);
  EXPECT_STREQ(tcp6->nc_protofmly, "inet6");
  EXPECT_STREQ(ks_rpc_getconfip("tcp")->nc_netid, "tcp");
  EXPECT_STREQ(ks_rpc_getconfip("udp")->nc_netid, "udp");
  // "tcp6" is a netid of the table, as shown above, but not a name that this look-up accepts.
  EXPECT_EQ(ks_rpc_getconfip("tcp6"), nullptr);

  ks_rpc_sockinfo si;
  ASSERT_TRUE(ks_nconf2sockinfo(ks_getnetconfigent("udp6"), &si));
  EXPECT_EQ(si.si_af, AF_INET6);
  EXPECT_EQ(si.si_socktype, SOCK_DGRAM);
  EXPECT_EQ(si.si_proto, IPPROTO_UDP);
  // The size of a sockaddr_in6; the IPv4 socket further down gives 16, the size of a sockaddr_in.
  EXPECT_EQ(si.si_alen, 28);

  int fd = ks_rpc_nconf2fd(ks_getnetconfigent("tcp"));
  ASSERT_GE(fd, 0);
  // A new socket still has port 0 and so counts as unbound, yet the kernel already reports its
  // family and type, which is enough to find the netid.
  EXPECT_FALSE(ks_rpc_is_bound(fd));
  EXPECT_STREQ(ks_rpc_fd2netid(fd), "tcp");
  ASSERT_TRUE(ks_fd2sockinfo(fd, &si));
  EXPECT_EQ(si.si_alen, 16);
  close(fd);
  EXPECT_EQ(ks_rpc_semantics2socktype(1), SOCK_DGRAM);
  EXPECT_EQ(ks_rpc_semantics2socktype(2), SOCK_STREAM);
  EXPECT_EQ(ks_rpc_semantics2socktype(4), SOCK_RAW);
  EXPECT_EQ(ks_rpc_semantics2socktype(9), -1);
  // Semantics 2 and the orderly-release kind both become SOCK_STREAM, so the way back can return
  // just one of them.
  EXPECT_EQ(ks_rpc_socktype2semantics(SOCK_STREAM), 2);
}

TEST(UniversalAddresses, ConvertBothWays) {
  struct Case {
    const char *netid;
    const char *uaddr;
    unsigned short port;
  };
  // The last two numbers are the high and low byte of the port: 8.1 is 8 * 256 + 1 = 2049, and
  // 255.255 is the largest port, 65535.
  const Case cases[] = {
      {"tcp", "10.1.2.3.8.1", 2049},
      {"udp", "127.0.0.1.0.111", 111},
      {"tcp6", "::1.255.255", 65535},
      {"udp6", "fe80::1.0.0", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.uaddr);
    const netconfig *nc = ks_getnetconfigent(c.netid);
    netbuf *nb = ks_uaddr2taddr(nc, c.uaddr);
    ASSERT_NE(nb, nullptr);
    const sockaddr *sa = static_cast<sockaddr *>(nb->buf);
    unsigned short port = sa->sa_family == AF_INET ? ntohs(static_cast<sockaddr_in *>(nb->buf)->sin_port)
                                                   : ntohs(static_cast<sockaddr_in6 *>(nb->buf)->sin6_port);
    EXPECT_EQ(port, c.port);
    char *back = ks_taddr2uaddr(nc, nb);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back, c.uaddr);
    // The text comes from strdup and is released with free; the netbuf also owns its socket
    // address and needs ks_netbuf_free.
    std::free(back);
    ks_netbuf_free(nb);
  }
  for (const char *bad : {"10.1.2.3", "10.1.2.3.300.1", "nonsense.1.2", "10.1.2.3.8.", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ks_uaddr2taddr(ks_getnetconfigent("tcp"), bad), nullptr);
  }
  EXPECT_EQ(ks_uaddr2taddr(ks_getnetconfigent("tcp"), "::1.0.1"), nullptr);
}

TEST(UniversalAddresses, LinkLocalAddressTakesTheBindersScope) {
  const netconfig *nc = ks_getnetconfigent("tcp6");
  netbuf *found = ks_uaddr2taddr(nc, "fe80::2.0.111");
  netbuf *binder = ks_uaddr2taddr(nc, "fe80::1.0.111");
  netbuf *global = ks_uaddr2taddr(nc, "2001:db8::1.0.111");
  // The text form carries no scope, so all three addresses start with scope 0. The 3 is a made-up
  // interface index that can reach the other addresses through the fix-up alone.
  static_cast<sockaddr_in6 *>(binder->buf)->sin6_scope_id = 3;
  ks_rpc_fixup_addr(found, binder);
  EXPECT_EQ(static_cast<sockaddr_in6 *>(found->buf)->sin6_scope_id, 3u);
  // A global address is valid on any interface, so it must keep scope 0 although the binder has
  // one.
  ks_rpc_fixup_addr(global, binder);
  EXPECT_EQ(static_cast<sockaddr_in6 *>(global->buf)->sin6_scope_id, 0u);
  ks_netbuf_free(found);
  ks_netbuf_free(binder);
  ks_netbuf_free(global);
}

// Asks the kernel for the port instead of trusting the address handed to the bind call, and
// returns it in host byte order. A family other than AF_INET is read as IPv6.
unsigned short bound_port(int fd) {
  sockaddr_storage ss;
  socklen_t len = sizeof ss;
  getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len);
  return ss.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in *>(&ss)->sin_port)
                                 : ntohs(reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port);
}

// Treats 49152 to 65535 as a ring, so the port after 65535 is 49152.
unsigned port_after(unsigned port) { return port == 65535 ? 49152 : port + 1; }

// An IPv4 loopback address of this process's own (all of 127/8 is loopback), as such or mapped into IPv6:
// no other process binds it, so only sockets bound to the any-address can hold a port against it.
sockaddr_storage own_address(int family, unsigned port) {
  unsigned pid = static_cast<unsigned>(getpid());
  uint32_t own = (127u << 24) | ((1 + ((pid >> 16) & 0x7f)) << 16) | (pid & 0xffff);
  sockaddr_storage ss{};
  ss.ss_family = static_cast<sa_family_t>(family);
  if (family == AF_INET) {
    sockaddr_in *in4 = reinterpret_cast<sockaddr_in *>(&ss);
    in4->sin_addr.s_addr = htonl(own);
    in4->sin_port = htons(static_cast<uint16_t>(port));
  } else {
    sockaddr_in6 *in6 = reinterpret_cast<sockaddr_in6 *>(&ss);
    // The ten bytes before these stay zero from the initialiser, which makes the mapped form
    // ::ffff:127.x.y.z.
    in6->sin6_addr.s6_addr[10] = 0xff;
    in6->sin6_addr.s6_addr[11] = 0xff;
    uint32_t net = htonl(own);
    std::memcpy(&in6->sin6_addr.s6_addr[12], &net, sizeof net);
    in6->sin6_port = htons(static_cast<uint16_t>(port));
  }
  return ss;
}

bool port_in_use(int family, unsigned port) {
  int fd = socket(family, SOCK_STREAM, 0);
  sockaddr_storage ss = own_address(family, port);
  // Only EADDRINUSE counts as in use; after another error the port is taken as free, so the caller
  // does not excuse a skip by it. errno is read before close can change it.
  bool refused = bind(fd, reinterpret_cast<sockaddr *>(&ss), sizeof ss) < 0 && errno == EADDRINUSE;
  close(fd);
  return refused;
}

// The port counter is shared by the families and moves by one per attempt, so the second socket gets the
// port after the first one's unless that port is in use. On this process's own address only a server of
// another process, listening on the any-address, can hold it: such a port is still held when looked at
// again, and the pair is then taken afresh further on.
TEST(BindReservedPort, TakesConsecutivePortsOfTheDynamicRange) {
  for (int pair = 0;; pair++) {
    int a = socket(AF_INET, SOCK_STREAM, 0);
    int b = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_storage address_a = own_address(AF_INET, 0), address_b = own_address(AF_INET6, 0);
    ASSERT_EQ(ks_bindresvport_sa(a, reinterpret_cast<sockaddr *>(&address_a)), 0) << strerror(errno);
    ASSERT_EQ(ks_bindresvport_sa(b, reinterpret_cast<sockaddr *>(&address_b)), 0) << strerror(errno);
    unsigned pa = bound_port(a), pb = bound_port(b);
    EXPECT_GE(pa, 49152u);
    EXPECT_GE(pb, 49152u);
    bool consecutive = pb == port_after(pa);
    bool skipped_only_used = !consecutive;
    // Looks at each port between the two while both sockets are still open. With 50000 and 50003,
    // ports 50001 and 50002 must both be in use; the first free one ends the loop with false.
    for (unsigned p = port_after(pa); p != pb && skipped_only_used; p = port_after(p)) {
      skipped_only_used = port_in_use(AF_INET6, p);
    }
    close(a);
    close(b);
    if (consecutive) break;
    ASSERT_TRUE(skipped_only_used) << pa << " then " << pb << ": a free port was skipped";
    // Bounds the retries, so a crowded range fails the test instead of looping without end.
    ASSERT_LT(pair, 100) << "ports after " << pa << " are all in use";
  }

  // Without an address: the socket's own family and the any-address.
  int n = socket(AF_INET6, SOCK_STREAM, 0);
  ASSERT_EQ(ks_bindresvport_sa(n, nullptr), 0) << strerror(errno);
  sockaddr_in6 bound{};
  socklen_t length = sizeof bound;
  ASSERT_EQ(getsockname(n, reinterpret_cast<sockaddr *>(&bound), &length), 0);
  EXPECT_EQ(bound.sin6_family, AF_INET6);
  EXPECT_TRUE(IN6_IS_ADDR_UNSPECIFIED(&bound.sin6_addr));
  EXPECT_GE(ntohs(bound.sin6_port), 49152u);
  close(n);

  int u = socket(AF_UNIX, SOCK_STREAM, 0);
  // Cleared so that the value checked below must come from this call.
  errno = 0;
  EXPECT_EQ(ks_bindresvport_sa(u, nullptr), -1);
  EXPECT_EQ(errno, EAFNOSUPPORT);
  sockaddr_in6 six{};
  six.sin6_family = AF_INET6;
  int c = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(ks_bindresvport_sa(c, reinterpret_cast<sockaddr *>(&six)), -1);  // the address's family decides
  close(c);
  close(u);
}

}  // namespace
