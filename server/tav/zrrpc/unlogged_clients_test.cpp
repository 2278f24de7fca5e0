// What clients that never logged in can hold of zrrpc: memory for records they leave unfinished, a record
// they trickle in, and places in the connection table; a client that logged in is served throughout.
#include "server/tav/zrrpc/session_test_support.h"

#include <sys/socket.h>

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "lib/tavrpcsvc/testprogs/fuzz_support.h"
#include "lib/tavrpcsvc/testprogs/process_resources.h"
#include "platform/zrstore/store/test_home.h"

namespace {

using zrrpc_test::RpcConnection;
using zrrpc_test::RpcReply;
using zrrpc_test::ServerProcess;
using zrrpc_test::XdrWriter;

// The bytes of a call record of `size` bytes (its mark included) whose arguments the null procedure ignores.
std::string null_call_record(uint32_t xid, size_t size) {
  return XdrWriter().u32(0x80000000u | static_cast<uint32_t>(size - 4)).bytes() +
         RpcConnection::call_message(xid, 0, std::string(size - 4 - 40, 's'));
}

class UnloggedClients : public ::testing::Test {
 protected:
  // Starts the server with the settings given and logs alice on over a connection of her own.
  void start(std::vector<std::string> environment) {
    environment.push_back("ZRSTORE_HOME=" + home_.path());
    ASSERT_TRUE(server_.start({}, environment));
    ASSERT_TRUE(server_.read_handshake()) << server_.standard_error();
    ASSERT_TRUE(alice_.connect_to("127.0.0.1", server_.port()));
    session_ = zrrpc_test::login_handle(alice_, ++xid_, {"SAMPL/DEFCT", "alice", "sample-alice"});
    ASSERT_EQ(session_.size(), 16u);
  }
  // alice's null call, with `extra` bytes of arguments, is answered.
  bool alice_served(size_t extra = 0) {
    RpcReply reply;
    return alice_.call(++xid_, 0, std::string(extra, 'a'), reply) && reply.accept_stat == zrrpc_test::SUCCESS;
  }

  zrstore::SampleHome home_;
  ServerProcess server_;
  RpcConnection alice_;
  std::string session_;  // the 16 bytes of alice's session handle
  uint32_t xid_ = 0;
};

// Records left unfinished by clients that never logged in hold at most the budget of the server's memory
// together (TAVRPCSVC_UNFINISHED_RECORDS_BYTES, 16 MiB here): of sixteen connections that each send all but
// the last ten bytes of an 8 MiB call, the two that fit keep theirs and the others are closed, and the
// server's peak resident memory grows by less than three times the budget (the budget, alice's calls, and
// what the allocator keeps of the buffers' growth), where the records sent are eight times it. alice,
// logged in, sends 4 MiB calls between them and is served, her records outside the budget.
TEST_F(UnloggedClients, UnfinishedRecordsStayWithinTheBudget) {
  constexpr size_t kBudget = 16u << 20, kRecord = 8u << 20;
  constexpr int kStrangers = 16, kKept = 2;
  start({"TAVRPCSVC_UNFINISHED_RECORDS_BYTES=" + std::to_string(kBudget), fuzz::server_asan_options()});
  ASSERT_TRUE(alice_served(4u << 20));
  const Resources before = resources_of(server_.pid());
  const std::string unfinished = null_call_record(1, kRecord).substr(0, kRecord - 10);
  std::vector<RpcConnection> strangers(kStrangers);
  for (RpcConnection& stranger : strangers) {
    ASSERT_TRUE(stranger.connect_to("127.0.0.1", server_.port()));
    // A connection the server closes part way fails the rest of its send.
    send(stranger.fd(), unfinished.data(), unfinished.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(alice_served(4u << 20)) << "alice waited for the strangers";
  }
  for (int i = kKept; i < kStrangers; i++)
    EXPECT_TRUE(wire::closed_by_peer(strangers[i].fd(), 10000)) << "stranger " << i << " was kept";
  for (int i = 0; i < kKept; i++)
    EXPECT_FALSE(wire::closed_by_peer(strangers[i].fd(), 0)) << "stranger " << i;
  const Resources after = resources_of(server_.pid());
  ASSERT_GT(before.peak_kib, 0);
  EXPECT_LT(after.peak_kib - before.peak_kib, static_cast<long>(3 * kBudget / 1024));
  EXPECT_TRUE(alice_served());
}

// A fresh connection's first call that names alice's session is hers from its first fragment on: while a
// stranger holds 7 MiB of the 8 MiB budget with a record it never finishes, her 2 MiB session call
// (get_folder_descendents, its arguments followed by 2 MiB the call does not read) as the first call of a
// new connection is answered. The same call naming no session, or a handle alice was never given, is
// closed for the budget.
TEST_F(UnloggedClients, AFreshConnectionsFirstSessionCallIsTheUsers) {
  constexpr size_t kBudget = 8u << 20;
  start({"TAVRPCSVC_UNFINISHED_RECORDS_BYTES=" + std::to_string(kBudget)});
  RpcConnection holder;
  ASSERT_TRUE(holder.connect_to("127.0.0.1", server_.port()));
  const std::string held = null_call_record(++xid_, 7u << 20);
  ASSERT_TRUE(wire::send_all(holder.fd(), wire::to_bytes(held.substr(0, held.size() - 10))));
  // One assembly reads at most a mebibyte of a connection: the calls alice makes meanwhile let the server
  // read the whole of what the holder sent before the others come.
  for (int i = 0; i < 12; i++) ASSERT_TRUE(alice_served());
  const auto descendents = [](const std::string& handle) {
    return zrrpc_test::XdrWriter()
               .u32(0)
               .raw(handle)
               .string("en_US")
               .i32(7)
               .i32(37)
               .i32(1)
               .string("Public Queries/Reports")
               .bytes() +
           std::string(2u << 20, '\0');
  };
  std::string forged = session_;
  forged[0] = static_cast<char>(forged[0] ^ 1);
  struct Case {
    const char* who;
    std::string handle;
    bool answered;
  };
  const Case cases[] = {
      {"no session", zrrpc_test::none_handle(), false},
      {"a handle alice was never given", zrrpc_test::handle_of(forged), false},
      {"alice's session", zrrpc_test::handle_of(session_), true},
  };
  constexpr uint32_t kProcGetFolderDescendents = 21;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    RpcConnection fresh;
    ASSERT_TRUE(fresh.connect_to("127.0.0.1", server_.port()));
    fresh.send_call(++xid_, kProcGetFolderDescendents, descendents(c.handle));
    if (c.answered) {
      RpcReply reply;
      ASSERT_TRUE(fresh.read_reply(reply)) << server_.standard_error();
      EXPECT_EQ(reply.accept_stat, zrrpc_test::SUCCESS);
    } else {
      EXPECT_TRUE(wire::closed_by_peer(fresh.fd(), 10000)) << "the call was kept";
    }
  }
  EXPECT_FALSE(wire::closed_by_peer(holder.fd(), 0)) << "the holder's record was dropped for the others";
}

// A record trickled in a byte at a time, never pausing as long as the stall limit (TAVRPCSVC_STALL_SECONDS,
// half a second here), is closed once it has been under way for longer at less than the least rate: without
// that, one byte a little more often than the limit would hold it for good. alice is served meanwhile.
TEST_F(UnloggedClients, ARecordTrickledBelowTheLeastRateIsClosed) {
  start({"TAVRPCSVC_STALL_SECONDS=0.5"});
  RpcConnection trickler;
  ASSERT_TRUE(trickler.connect_to("::1", server_.port()));
  const std::string record = null_call_record(1, 240);
  bool closed = false;
  for (size_t at = 0; at < record.size() && !closed; at++) {
    closed = send(trickler.fd(), record.data() + at, 1, MSG_NOSIGNAL) != 1 ||
             wire::closed_by_peer(trickler.fd(), 50);
    if (at % 8 == 0) {
      ASSERT_TRUE(alice_served()) << "at byte " << at;
    }
  }
  EXPECT_TRUE(closed) << "the trickled record was kept to its end";
  EXPECT_TRUE(alice_served());
}

// A flood of new connections that make no call closes none of the clients in use: alice, logged in and idle
// since, and a client that made a null call keep their connections while the oldest of the flood's make room
// for a newcomer.
TEST_F(UnloggedClients, AFloodOfConnectionsClosesNoClientInUse) {
  constexpr int kFlood = 1100;
  if (!room_for_descriptors(kFlood + 200)) GTEST_SKIP() << "cannot raise the limit of open files";
  start({});
  RpcConnection caller;
  RpcReply reply;
  ASSERT_TRUE(caller.connect_to("127.0.0.1", server_.port()));
  ASSERT_TRUE(caller.call(++xid_, 0, "", reply));
  std::vector<RpcConnection> flood(kFlood);
  for (RpcConnection& connection : flood) ASSERT_TRUE(connection.connect_to("127.0.0.1", server_.port()));
  // Queued behind the flood, the newcomer is served once every connection of the flood has been accepted.
  RpcConnection newcomer;
  ASSERT_TRUE(newcomer.connect_to("127.0.0.1", server_.port()));
  newcomer.set_reply_guard_ms(60000);
  ASSERT_TRUE(newcomer.call(++xid_, 0, "", reply)) << server_.standard_error();
  EXPECT_TRUE(wire::closed_by_peer(flood.front().fd(), 10000)) << "the oldest of the flood stayed";
  EXPECT_TRUE(alice_served()) << "alice lost her connection";
  EXPECT_TRUE(caller.call(++xid_, 0, "", reply)) << "the client in use lost its connection";
}

}  // namespace
