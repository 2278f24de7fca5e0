// Logins through the wire do not hold other calls up: the password is hashed outside the object model's
// lock, so while one client's logins are being refused, another client's calls into the model go on.
#include "server/tav/zrrpc/session_test_support.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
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

// Counts calls rather than timing them, so a busy machine slows both sides alike: a login with a wrong
// password spends its time hashing, a login naming an unknown database set is refused at once, and both
// take the model's lock. Hashing under the lock let the quick calls through only between two logins.
TEST(LoginConcurrency, QuickCallsGoOnWhilePasswordsAreHashed) {
  constexpr int kSlowLogins = 6;
  zrstore::SampleHome home;
  zrrpc_test::ServerProcess server;
  ASSERT_TRUE(server.start({}, {"ZRSTORE_HOME=" + home.path()}));
  ASSERT_TRUE(server.read_handshake()) << server.standard_error();
  RpcConnection slow;
  RpcConnection quick;
  ASSERT_TRUE(slow.connect_to("127.0.0.1", server.port()));
  ASSERT_TRUE(quick.connect_to("::1", server.port()));
  // The installation is opened once, before the count.
  ASSERT_TRUE(refused_login(quick, 1, {"NOSET/DEFCT", "alice", "sample-alice"}));

  std::atomic<bool> done{false};
  std::atomic<bool> slow_ok{true};
  std::thread hashing([&] {
    for (int i = 0; i < kSlowLogins; ++i) {
      slow_ok =
          slow_ok && refused_login(slow, static_cast<uint32_t>(i + 1), {"SAMPL/DEFCT", "alice", "wrong"});
    }
    done = true;
  });
  int quick_calls = 0;
  bool quick_ok = true;
  while (!done && quick_ok) {
    quick_ok = refused_login(quick, static_cast<uint32_t>(quick_calls + 2), {"NOSET/DEFCT", "alice", "x"});
    ++quick_calls;
  }
  hashing.join();
  EXPECT_TRUE(slow_ok);
  EXPECT_TRUE(quick_ok);
  // With the hashing under the store's lock about one quick call got through per login (7 to 9 in all); with
  // the lock released, tens do on an idle machine and still above 30 under heavy load, where both kinds of
  // call slow down alike.
  EXPECT_GE(quick_calls, 3 * kSlowLogins)
      << quick_calls << " quick calls during " << kSlowLogins << " logins";
}

// Senders that log in with a wrong password, each with a further login always waiting behind the one being
// refused, cannot keep the workers to themselves: an honest null call on a new connection is answered behind
// 64 of them, within about a second, and every sender is served. While other connections wait for a worker,
// a worker gives its connection back after each call; before that, the workers stayed with the first senders
// they met for good.
TEST(LoginConcurrency, AnHonestCallIsAnsweredBehindSendersOfWrongPasswords) {
  constexpr int kSenders = 64;
  using Clock = std::chrono::steady_clock;
  auto waited_ms = [](Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
  };
  zrstore::SampleHome home;
  zrrpc_test::ServerProcess server;
  ASSERT_TRUE(server.start({}, {"ZRSTORE_HOME=" + home.path()}));
  ASSERT_TRUE(server.read_handshake()) << server.standard_error();
  {
    // The installation is opened once, before the senders come.
    RpcConnection first;
    ASSERT_TRUE(first.connect_to("127.0.0.1", server.port()));
    ASSERT_TRUE(refused_login(first, 1, {"NOSET/DEFCT", "alice", "x"}));
  }
  // Every sender is connected (its null call answered) before any of them starts, so the honest client
  // queues behind nobody at the listener and waits only for the workers.
  std::atomic<int> connected{0};
  std::atomic<bool> go{false};
  std::atomic<bool> stop{false};
  std::vector<std::atomic<int>> refused(kSenders);
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      RpcConnection connection;
      RpcReply reply;
      if (!connection.connect_to(s % 2 ? "::1" : "127.0.0.1", server.port()) ||
          !connection.call(1, 0, "", reply)) {
        return;
      }
      ++connected;
      while (!go) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      // Two logins in flight: each refusal is followed by the next login at once, and one is always waiting.
      const std::string login = zrrpc_test::login_arguments({"SAMPL/DEFCT", "alice", "wrong"});
      uint32_t xid = 2;
      for (; xid < 4; ++xid) {
        if (!connection.send_call(xid, zrrpc_test::kProcLogin, login)) return;
      }
      while (!stop) {
        if (!connection.read_reply(reply) || reply.accept_stat != zrrpc_test::SUCCESS ||
            zrrpc_test::XdrReader(reply.results).u32() != 1) {
          return;
        }
        ++refused[s];
        if (!connection.send_call(xid++, zrrpc_test::kProcLogin, login)) return;
      }
    });
  }
  Clock::time_point start = Clock::now();
  while (connected < kSenders && waited_ms(start) < 20000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(connected.load(), kSenders);
  go = true;
  auto total = [&] {
    int n = 0;
    for (const std::atomic<int>& r : refused) n += r;
    return n;
  };
  start = Clock::now();
  while (total() < kSenders && waited_ms(start) < 20000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  RpcConnection honest;
  ASSERT_TRUE(honest.connect_to("127.0.0.1", server.port()));
  ASSERT_TRUE(honest.send_call(77, 0));
  RpcReply reply;
  // Answered within about a second (two turns of the loop, each serving one login of every sender); without
  // the hand-back, not within a minute.
  EXPECT_TRUE(honest.read_reply(reply, 10000)) << "the honest call waited behind the senders";
  EXPECT_EQ(reply.xid, 77u);
  auto all_served = [&] {
    for (const std::atomic<int>& r : refused) {
      if (r == 0) return false;
    }
    return true;
  };
  start = Clock::now();
  while (!all_served() && waited_ms(start) < 10000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop = true;
  for (std::thread& t : senders) t.join();
  for (int s = 0; s < kSenders; ++s) {
    EXPECT_GT(refused[s].load(), 0) << "sender " << s << " was never served";
  }
}

}  // namespace
