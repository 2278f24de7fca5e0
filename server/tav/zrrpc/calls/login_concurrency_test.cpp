// Logins through the wire do not hold other calls up: the password is hashed outside the object model's
// lock, so while one client's logins are being refused, another client's calls into the model go on.
#include "server/tav/zrrpc/session_test_support.h"

#include <gtest/gtest.h>
#include <atomic>
#include <string>
#include <thread>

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

}  // namespace
