// Logins through the wire use the cores: the password is hashed outside the object model's lock, so several
// refused logins at once take about the time of one, not the sum of all.
#include "server/tav/zrrpc/session_test_support.h"

#include <gtest/gtest.h>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/zrstore/test_home.h"

namespace {

using zrrpc_test::LoginRequest;
using zrrpc_test::RpcConnection;
using zrrpc_test::RpcReply;

// Runs `rounds` refused logins on a connection of its own; true when each was answered with an error.
bool refused_logins(int port, int rounds) {
  RpcConnection connection;
  if (!connection.connect_to("127.0.0.1", port)) {
    return false;
  }
  for (int i = 0; i < rounds; ++i) {
    RpcReply reply;
    LoginRequest request{"SAMPL/DEFCT", "alice", "not the password"};
    if (!connection.call(static_cast<uint32_t>(i + 1), zrrpc_test::kProcLogin,
                         zrrpc_test::login_arguments(request), reply) ||
        reply.accept_stat != zrrpc_test::SUCCESS || zrrpc_test::XdrReader(reply.results).u32() != 1) {
      return false;
    }
  }
  return true;
}

TEST(LoginConcurrency, ParallelRefusedLoginsTakeFarLessThanTheirSum) {
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores < 4) {
    GTEST_SKIP() << "needs four cores to show logins running side by side";
  }
  constexpr int kClients = 4;
  constexpr int kRounds = 4;
  zrstore::TestHome home;
  home.copy_sample();
  zrrpc_test::ServerProcess server;
  ASSERT_TRUE(server.start({}, {"ZRSTORE_HOME=" + home.path()}));
  ASSERT_TRUE(server.read_handshake()) << server.standard_error();
  ASSERT_TRUE(refused_logins(server.port(), 1));  // the installation is opened once, outside the timing

  using Clock = std::chrono::steady_clock;
  Clock::time_point start = Clock::now();
  ASSERT_TRUE(refused_logins(server.port(), kClients * kRounds));
  Clock::duration one_after_another = Clock::now() - start;

  start = Clock::now();
  std::vector<std::thread> clients;
  std::vector<char> answered(kClients, 0);
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] { answered[c] = refused_logins(server.port(), kRounds) ? 1 : 0; });
  }
  for (std::thread& client : clients) {
    client.join();
  }
  Clock::duration side_by_side = Clock::now() - start;
  for (char ok : answered) {
    ASSERT_TRUE(ok);
  }
  // One at a time, the side-by-side run takes as long as the other; on four free cores about a quarter to a
  // third. Three quarters leaves room for a busy machine.
  EXPECT_LT(side_by_side * 4, one_after_another * 3)
      << "one after another "
      << std::chrono::duration_cast<std::chrono::milliseconds>(one_after_another).count()
      << " ms, side by side " << std::chrono::duration_cast<std::chrono::milliseconds>(side_by_side).count()
      << " ms";
}

}  // namespace
