#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "lib/tavrpcsvc/clnt/clnt.h"
#include "lib/tavrpcsvc/pmap_clnt.h"
#include "lib/tavrpcsvc/testprogs/binder_lock.h"
#include "lib/tavrpcsvc/testprogs/wire_client.h"

namespace {

using wire::Bytes;

// A port mapper played by the test on 127.0.0.2, port 111, answering one call; -1 when that port is not
// free (a port mapper of the machine runs on the wildcard address).
int fake_port_mapper() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(111);
  inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(PortLookUp, AsksThePortMapperOfTheHost) {
  struct Row {
    const char *name;
    uint32_t accept_stat;
    uint32_t port;
    uint16_t want;
    clnt_stat creation;  // status left when the look-up fails
  };
  const Row rows[] = {
      {"registered", 0, 2345, 2345, RPC_SUCCESS},
      {"not registered", 0, 0, 0, RPC_PROGNOTREGISTERED},
      {"call refused", 3, 0, 0, RPC_PMAPFAILURE},
  };
  // The binder tests start rpcbind on port 111 while they hold this lock.
  int lock = wire::take_binder_lock();
  ASSERT_GE(lock, 0) << "another test run kept port 111 for two minutes";
  struct Unlock {
    int fd;
    ~Unlock() { close(fd); }
  } unlock{lock};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    int fd = fake_port_mapper();
    if (fd < 0) GTEST_SKIP() << "port 111 of 127.0.0.2 is taken";
    Bytes call;
    std::thread mapper([&] {
      if (!wire::wait_readable(fd, 5000)) return;
      sockaddr_storage from;
      socklen_t fromlen = sizeof from;
      call.resize(1000);
      ssize_t n = recvfrom(fd, call.data(), call.size(), 0, reinterpret_cast<sockaddr *>(&from), &fromlen);
      call.resize(n > 0 ? static_cast<size_t>(n) : 0);
      Bytes reply;
      for (uint32_t w : {wire::Reader(call).u32(), 1u, 0u, 0u, 0u, r.accept_stat}) wire::put32(reply, w);
      if (r.accept_stat == 0) wire::put32(reply, r.port);
      sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&from), fromlen);
    });
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(7);
    inet_pton(AF_INET, "127.0.0.2", &addr.sin_addr);
    __ks_rpc_createerr()->cf_stat = RPC_SUCCESS;
    EXPECT_EQ(ks_pmap_getport(&addr, 0x20031855, 3, 6), r.want);
    mapper.join();
    close(fd);
    EXPECT_EQ(addr.sin_port, 0);
    EXPECT_EQ(__ks_rpc_createerr()->cf_stat, r.creation);
    if (r.creation == RPC_PMAPFAILURE) {
      EXPECT_EQ(__ks_rpc_createerr()->cf_error.re_status, RPC_PROCUNAVAIL);
    }
    // The call: program 100000, version 2, procedure 3, no credential, then program, version, protocol, 0.
    wire::Reader rd(call);
    rd.u32();
    EXPECT_EQ(rd.u32(), 0u);
    EXPECT_EQ(rd.u32(), 2u);
    EXPECT_EQ(rd.u32(), 100000u);
    EXPECT_EQ(rd.u32(), 2u);
    EXPECT_EQ(rd.u32(), 3u);
    for (int i = 0; i < 4; i++) rd.u32();
    for (uint32_t want : {0x20031855u, 3u, 6u, 0u}) EXPECT_EQ(rd.u32(), want);
  }
}

}  // namespace
