/*
 * Binds real sockets through ListenerPair and asks the kernel with getsockname which port each one
 * got, so the pair's own port() is checked against an outside source. One test covers a free pair,
 * the other a port already held on both families. Each pair is closed by hand, as ListenerPair has
 * no destructor that does it.
 */
#include "server/tav/common/listener_pair.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int bound_port(int fd) {
  sockaddr_storage address = {};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(address).sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
}

void close_both(TavCommon::ListenerPair& pair) {
  pair.close_ipv6([] {}, [] {});
  pair.close_ipv4([] {}, [] {});
}

TEST(ListenerPair, AnyPortGivesBothFamiliesOnePort) {
  for (int round = 0; round < 20; ++round) {
    TavCommon::ListenerPair pair;
    pair.bind(0);
    ASSERT_GE(pair.ipv6_socket(), 0);
    ASSERT_GE(pair.ipv4_socket(), 0);
    EXPECT_GT(pair.port(), 0);
    EXPECT_EQ(bound_port(pair.ipv6_socket()), pair.port());
    EXPECT_EQ(bound_port(pair.ipv4_socket()), pair.port());
    close_both(pair);
    EXPECT_EQ(pair.ipv6_socket(), -1);
    EXPECT_EQ(pair.ipv4_socket(), -1);
  }
}

TEST(ListenerPair, APortTakenOnBothFamiliesLeavesNoSocket) {
  TavCommon::ListenerPair holder;
  holder.bind(0);
  ASSERT_GE(holder.ipv6_socket(), 0);
  ASSERT_GE(holder.ipv4_socket(), 0);
  // Both sides set SO_REUSEADDR, which on Linux lets two sockets bind one port as long as neither
  // listens; listening makes the second bind fail.
  ASSERT_EQ(listen(holder.ipv6_socket(), 1), 0);
  ASSERT_EQ(listen(holder.ipv4_socket(), 1), 0);
  TavCommon::ListenerPair second;
  // Only the low 16 bits of a requested port count.
  second.bind(holder.port() + 0x10000);
  EXPECT_EQ(second.ipv6_socket(), -1);
  EXPECT_EQ(second.ipv4_socket(), -1);
  EXPECT_EQ(second.port(), holder.port());
  close_both(holder);
}

}  // namespace
