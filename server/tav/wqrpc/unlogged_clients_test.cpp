// What clients that never logged in can hold of wqrpc, which serves one call at a time: places in the
// connection table, and the time the server waits for them to read their replies. The user, logged in, is
// served throughout.
#include "server/tav/wqrpc/post_test_support.h"

#include <sys/socket.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/tavrpcsvc/testprogs/process_resources.h"

namespace {

using wqrpc_test::PostOverTheWire;
using wqrpc_test::RpcConnection;
using wqrpc_test::RpcReply;

class UnloggedClientsOfWqrpc : public PostOverTheWire {
 protected:
  void SetUp() override {
    PostOverTheWire::SetUp();
    login();
  }
  // The null call of `connection` is answered.
  bool served(RpcConnection& connection) {
    RpcReply reply;
    return connection.call(++xid_, 0, "", reply) && reply.accept_stat == wqrpc_test::SUCCESS;
  }
};

// A flood of new connections that make no call closes none of the clients in use: alice, logged in and idle
// since, and a client that made a null call keep their connections while the oldest of the flood's make room
// for a newcomer.
TEST_F(UnloggedClientsOfWqrpc, AFloodOfConnectionsClosesNoClientInUse) {
  constexpr int kFlood = 1100;
  if (!room_for_descriptors(kFlood + 200)) GTEST_SKIP() << "cannot raise the limit of open files";
  RpcConnection caller;
  ASSERT_TRUE(caller.connect_to("127.0.0.1", server_.port()));
  ASSERT_TRUE(served(caller));
  std::vector<RpcConnection> flood(kFlood);
  for (RpcConnection& connection : flood) ASSERT_TRUE(connection.connect_to("127.0.0.1", server_.port()));
  // Queued behind the flood, the newcomer is served once every connection of the flood has been accepted.
  RpcConnection newcomer;
  ASSERT_TRUE(newcomer.connect_to("127.0.0.1", server_.port()));
  newcomer.set_reply_guard_ms(60000);
  ASSERT_TRUE(served(newcomer)) << server_.standard_error();
  EXPECT_TRUE(wire::closed_by_peer(flood.front().fd(), 10000)) << "the oldest of the flood stayed";
  EXPECT_TRUE(served(connection_)) << "alice lost her connection";
  EXPECT_TRUE(served(caller)) << "the client in use lost its connection";
}

// Clients that never logged in and never read their replies cost the server a bounded time in all: the sends
// blocked on them share two seconds, given back at a tenth of the time that passes, where each had two
// seconds of its own. Eight of them ask for 16 MiB each and read nothing; the first is served alone, the
// other seven ask while the server waits on it and are served together, and alice's null call comes once
// their turn has begun. It is answered long before the server could have waited a second on each of them
// (the bound is loose: it only tells a shared wait from one for each).
TEST_F(UnloggedClientsOfWqrpc, ClientsThatNeverReadCostABoundedTimeInAll) {
  constexpr int kStrangers = 8;
  const std::string query = "rpc=WQW_WQase%3A%3Acompute_primes_rpc&rpcargs=" +
                            wqrpc_test::url_encoded("primeCount=1\nperiodInSeconds=0\nbodySize=16777216\n");
  const std::string arguments = wqrpc_test::post_arguments(1 << 20, wqrpc_test::get(query), {});
  // The server has begun a stranger's reply.
  const auto replying = [](RpcConnection& stranger) {
    char byte;
    return wire::wait_readable(stranger.fd(), 60000) && recv(stranger.fd(), &byte, 1, MSG_PEEK) == 1;
  };
  std::vector<RpcConnection> strangers(kStrangers);
  for (RpcConnection& stranger : strangers) ASSERT_TRUE(stranger.connect_to("127.0.0.1", server_.port()));
  ASSERT_TRUE(strangers[0].send_call(++xid_, wqrpc_test::kPost, arguments));
  ASSERT_TRUE(replying(strangers[0]));
  for (int i = 1; i < kStrangers; i++)
    ASSERT_TRUE(strangers[i].send_call(++xid_, wqrpc_test::kPost, arguments));
  ASSERT_TRUE(replying(strangers[1]));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(served(connection_)) << server_.standard_error();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), kStrangers * 1000)
      << "the server waited on each stranger in turn";
}

}  // namespace
