// What clients that never logged in can hold of wqrpc, which serves one call at a time: places in the
// connection table. The user, logged in, is served throughout.
#include "server/tav/wqrpc/post_test_support.h"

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

}  // namespace
