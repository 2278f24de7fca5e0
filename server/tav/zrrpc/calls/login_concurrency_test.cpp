// Logins through the wire do not hold other calls up: the password is hashed outside the object model's
// lock, so while one client's logins are being refused, another client's calls into the model go on.
#include "server/tav/zrrpc/session_test_support.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/zrstore/store/test_home.h"

namespace {

using zrrpc_test::LoginRequest;
using zrrpc_test::RpcConnection;
using zrrpc_test::RpcReply;

// One login on the connection; true when it was answered with an error reply.
bool refused_login(RpcConnection& connection, uint32_t xid, const LoginRequest& request) {
  RpcReply reply;
  return connection.call(xid, zrrpc_test::kProcLogin, zrrpc_test::login_arguments(request), reply) &&
         reply.accept_stat == zrrpc_test::SUCCESS && zrrpc_test::XdrReader(reply.results).u32() == 1;
}

// A login whose password check never ends in the test's time (bob's stored hash asks for the most rounds
// its method allows, minutes of hashing) is sent first; quick calls that take the model's lock (logins
// naming an unknown database set, refused at once) must then all be answered while it is still hashing.
// Nothing here is timed: with the hashing under the store's lock, the quick calls wait behind it until the
// test's reply wait runs out. The server is killed at the end, its hashing with it.
TEST(LoginConcurrency, QuickCallsGoOnWhilePasswordsAreHashed) {
  constexpr int kQuickCalls = 20;
  zrstore::SampleHome home;
  {
    std::unique_ptr<zrstore::StoreDb> installation = home.connect_installation();
    zrstore::StoreStmt endless(*installation, "UPDATE zr_user SET password_hash = ?1 WHERE login = 'bob'");
    endless.bind_utf8(1, "$6$rounds=999999999$saltsaltsaltsalt$" + std::string(86, 'a'));
    endless.step();
  }
  zrrpc_test::ServerProcess server;
  ASSERT_TRUE(server.start({}, {"ZRSTORE_HOME=" + home.path()}));
  ASSERT_TRUE(server.read_handshake()) << server.standard_error();
  RpcConnection slow;
  RpcConnection quick;
  ASSERT_TRUE(slow.connect_to("127.0.0.1", server.port()));
  ASSERT_TRUE(quick.connect_to("::1", server.port()));
  // The installation is opened once, before the slow login.
  ASSERT_TRUE(refused_login(quick, 1, {"NOSET/DEFCT", "alice", "sample-alice"}));

  ASSERT_TRUE(slow.send_call(1, zrrpc_test::kProcLogin,
                             zrrpc_test::login_arguments({"SAMPL/DEFCT", "bob", "sample-bob"})));
  for (int i = 0; i < kQuickCalls; ++i) {
    ASSERT_TRUE(refused_login(quick, static_cast<uint32_t>(i + 2), {"NOSET/DEFCT", "alice", "x"}))
        << "quick call " << i + 1 << " waited behind the password being hashed";
  }
  RpcReply reply;
  EXPECT_FALSE(slow.read_reply(reply, 0)) << "the slow login was answered: its hash was not endless";
}

// Senders that log in with a wrong password over and over, two logins always in flight on each connection,
// cannot keep a newcomer out: a client that connects while 64 of them are at it logs in and has a null call
// answered within a few seconds (well under a second on a quiet machine; the bound leaves room for
// sanitizers on a loaded one), and the senders go on being served. The loop accepts and reads calls
// whatever the workers are doing, and a connection whose login was refused is served after the others, one
// such connection at a time, so that refused logins cost their senders. Before, the loop waited for a free
// worker before it looked at the next connection, and the newcomer waited behind every sender's password
// check, for tens of seconds.
TEST(LoginConcurrency, ANewcomerIsServedBehindSendersOfWrongPasswords) {
  constexpr int kSenders = 64;
  constexpr int kNewcomerMs = 5000;
  using Clock = std::chrono::steady_clock;
  auto waited_ms = [](Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
  };
  zrstore::SampleHome home;
  zrrpc_test::ServerProcess server;
  ASSERT_TRUE(server.start({}, {"ZRSTORE_HOME=" + home.path()}));
  ASSERT_TRUE(server.read_handshake()) << server.standard_error();
  const std::string wrong = zrrpc_test::login_arguments({"SAMPL/DEFCT", "alice", "wrong"});
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::atomic<bool> stop{false};
  std::atomic<int> refused{0};
  std::vector<std::atomic<int>> sockets(kSenders);
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      RpcConnection connection;
      RpcReply reply;
      // Each sender first has a login refused at once (an unknown database set), so that the flood below
      // starts with every sender known for it.
      if (!connection.connect_to(s % 2 ? "::1" : "127.0.0.1", server.port()) ||
          !refused_login(connection, 1, {"NOSET/DEFCT", "alice", "x"})) {
        return;
      }
      sockets[s] = connection.fd();
      ++ready;
      while (!go) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      // Two logins in flight: each refusal is followed by the next login at once, and one always waits.
      uint32_t xid = 2;
      for (; xid < 4; ++xid) {
        if (!connection.send_call(xid, zrrpc_test::kProcLogin, wrong)) return;
      }
      while (!stop) {
        if (!connection.read_reply(reply, 60000) || reply.accept_stat != zrrpc_test::SUCCESS ||
            zrrpc_test::XdrReader(reply.results).u32() != 1) {
          return;
        }
        ++refused;
        if (!connection.send_call(xid++, zrrpc_test::kProcLogin, wrong)) return;
      }
    });
  }
  Clock::time_point start = Clock::now();
  while (ready < kSenders && waited_ms(start) < 60000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(ready.load(), kSenders);
  go = true;
  // The flood is under way.
  start = Clock::now();
  while (refused < 4 && waited_ms(start) < 60000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(refused.load(), 4);

  RpcConnection newcomer;
  ASSERT_TRUE(newcomer.connect_to("127.0.0.1", server.port()));
  ASSERT_TRUE(newcomer.send_call(76, zrrpc_test::kProcLogin,
                                 zrrpc_test::login_arguments({"SAMPL/DEFCT", "alice", "sample-alice"})));
  RpcReply reply;
  const bool logged_in = newcomer.read_reply(reply, kNewcomerMs);
  EXPECT_TRUE(logged_in) << "the newcomer's login waited behind the senders";
  if (logged_in) {
    EXPECT_EQ(reply.xid, 76u);
    EXPECT_EQ(zrrpc_test::XdrReader(reply.results).u32(), 0u) << "the newcomer's login was refused";
    ASSERT_TRUE(newcomer.send_call(77, 0));
    EXPECT_TRUE(newcomer.read_reply(reply, kNewcomerMs))
        << "the newcomer's null call waited behind the senders";
    EXPECT_EQ(reply.xid, 77u);
  }
  // The senders go on being served.
  const int before = refused;
  start = Clock::now();
  while (refused < before + 4 && waited_ms(start) < 60000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(refused.load(), before + 4) << "the senders were no longer served";
  // The senders stop without waiting for the logins they have in flight.
  stop = true;
  for (const std::atomic<int>& fd : sockets) {
    if (fd > 0) shutdown(fd, SHUT_RDWR);
  }
  for (std::thread& t : senders) t.join();
}

// Senders that log in with a wrong password on a fresh connection each time, 32 of them, cannot starve a
// client that mistyped its password once: its right login on the same connection is answered within a few
// seconds (about a second on a loaded machine; the bound leaves room for sanitizers), and so are its
// mistyped login before and a null call after; the senders go on being served. Refused logins are
// remembered by peer address and login name, so a sender's fresh connections wait in the low line with its
// others, and the low line takes its senders in turn and has a turn in every few while others wait. Before,
// a connection whose login was refused waited until no other connection waited for a worker, the senders'
// fresh connections never left it one, and the right login had no answer in two minutes.
TEST(LoginConcurrency, AClientThatMistypedOnceIsServedBehindSendersThatReconnect) {
  constexpr int kSenders = 32;
  constexpr int kAnswerMs = 5000;
  using Clock = std::chrono::steady_clock;
  auto waited_ms = [](Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
  };
  zrstore::SampleHome home;
  zrrpc_test::ServerProcess server;
  ASSERT_TRUE(server.start({}, {"ZRSTORE_HOME=" + home.path()}));
  ASSERT_TRUE(server.read_handshake()) << server.standard_error();
  const std::string wrong = zrrpc_test::login_arguments({"SAMPL/DEFCT", "alice", "wrong"});
  std::atomic<int> refused{0};
  // The sockets of the senders' current connections, so that they can be cut when the test ends; a sender
  // makes no new connection once `stop` is set.
  std::mutex sockets_mutex;
  bool stop = false;
  std::vector<int> sockets(kSenders, -1);
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      for (uint32_t xid = 1;; ++xid) {
        RpcConnection connection;
        RpcReply reply;
        {
          std::lock_guard<std::mutex> hold(sockets_mutex);
          if (stop || !connection.connect_to(s % 2 ? "::1" : "127.0.0.1", server.port())) return;
          sockets[s] = connection.fd();
        }
        if (!connection.send_call(xid, zrrpc_test::kProcLogin, wrong) ||
            !connection.read_reply(reply, 60000) || reply.accept_stat != zrrpc_test::SUCCESS ||
            zrrpc_test::XdrReader(reply.results).u32() != 1) {
          return;
        }
        ++refused;
        std::lock_guard<std::mutex> hold(sockets_mutex);
        sockets[s] = -1;
      }
    });
  }
  // The flood is under way, with every sender known and reconnecting.
  Clock::time_point start = Clock::now();
  while (refused < kSenders + 4 && waited_ms(start) < 60000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(refused.load(), kSenders + 4);

  // In a function of its own, so that a failed step ends it and the senders are still stopped.
  [&] {
    RpcConnection client;
    ASSERT_TRUE(client.connect_to("127.0.0.1", server.port()));
    RpcReply reply;
    ASSERT_TRUE(client.send_call(1, zrrpc_test::kProcLogin,
                                 zrrpc_test::login_arguments({"SAMPL/DEFCT", "bob", "sample-bbo"})));
    ASSERT_TRUE(client.read_reply(reply, kAnswerMs)) << "the mistyped login waited behind the senders";
    EXPECT_EQ(zrrpc_test::XdrReader(reply.results).u32(), 1u) << "the mistyped login was accepted";
    ASSERT_TRUE(client.send_call(2, zrrpc_test::kProcLogin,
                                 zrrpc_test::login_arguments({"SAMPL/DEFCT", "bob", "sample-bob"})));
    ASSERT_TRUE(client.read_reply(reply, kAnswerMs))
        << "the right login after the typo waited behind the senders";
    EXPECT_EQ(reply.xid, 2u);
    EXPECT_EQ(zrrpc_test::XdrReader(reply.results).u32(), 0u) << "the right login was refused";
    ASSERT_TRUE(client.send_call(3, 0));
    EXPECT_TRUE(client.read_reply(reply, kAnswerMs)) << "the null call waited behind the senders";
    EXPECT_EQ(reply.xid, 3u);
  }();
  // The senders go on being served.
  const int before = refused;
  start = Clock::now();
  while (refused < before + 4 && waited_ms(start) < 60000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(refused.load(), before + 4) << "the senders were no longer served";
  {
    std::lock_guard<std::mutex> hold(sockets_mutex);
    stop = true;
    for (int fd : sockets) {
      if (fd >= 0) shutdown(fd, SHUT_RDWR);
    }
  }
  for (std::thread& t : senders) t.join();
}

}  // namespace
