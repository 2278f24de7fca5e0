// The user's connections are the user's: a connection whose calls carry the credential the user's login came
// with is spared as the login's own connection is (the budget of unfinished records, the time a send waits
// for its client to read), from its first call on, while other clients stay bounded; and the time the one
// service thread spends on a call is not the silence of the clients that sent meanwhile.
#include "server/tav/wqrpc/post_test_support.h"

#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using wqrpc_test::PostOverTheWire;
using wqrpc_test::read_post_reply;
using wqrpc_test::RpcConnection;
using wqrpc_test::RpcReply;
using wqrpc_test::XdrReader;
using wqrpc_test::XdrWriter;

constexpr uint32_t kAuthUnix = 1;
constexpr size_t kMiB = 1u << 20;

// An AUTH_UNIX credential body: stamp, machine name, uid, gid, no further groups.
std::string unix_credential(uint32_t stamp) {
  return XdrWriter().u32(stamp).string("alice-desktop").u32(1000).u32(1000).u32(0).bytes();
}

// A post of `size` bytes of form body to the sleep operation, which sleeps no time: a large call answered at
// once.
std::string large_post(size_t size) {
  const wqrpc_test::Variables variables = {
      {"REQUEST_METHOD", "GET"},
      {"QUERY_STRING", "rpc=WQW_WQase%3A%3Asleep_rpc&rpcargs=SleepTimeSeconds%3D0"}};
  return wqrpc_test::post_arguments(64 * 1024, variables,
                                    wqrpc_test::pieces(std::string(size, 'p'), 64 * 1024));
}

// compute_primes_rpc's arguments: `count` parts of `body` bytes each, and a pause of `period` seconds of the
// scaled clock after each part; the reply goes in chunks of `chunk` bytes (a part leaves before its pause
// once it fills one).
std::string primes_post(int count, int period, size_t body, int32_t chunk = 1 << 20) {
  const std::string args = "primeCount=" + std::to_string(count) +
                           "\nperiodInSeconds=" + std::to_string(period) +
                           "\nbodySize=" + std::to_string(body) + "\n";
  const std::string query = "rpc=WQW_WQase%3A%3Acompute_primes_rpc&rpcargs=" + wqrpc_test::url_encoded(args);
  return wqrpc_test::post_arguments(chunk, wqrpc_test::get(query), {});
}

// The bytes of a call record as they go on the wire: its mark, then the message.
std::string record_of(const std::string& message) {
  return XdrWriter().u32(0x80000000u | static_cast<uint32_t>(message.size())).bytes() + message;
}

// Reads exactly `size` bytes at about `rate` bytes a second, in pieces of at most 64 KiB.
bool read_slowly(int fd, char* into, size_t size, size_t rate) {
  constexpr size_t kPiece = 64 * 1024;
  for (size_t at = 0; at < size;) {
    if (!wire::wait_readable(fd, 20000)) return false;
    const ssize_t n = recv(fd, into + at, std::min(kPiece, size - at), 0);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
    std::this_thread::sleep_for(std::chrono::microseconds(1000000ull * static_cast<size_t>(n) / rate));
  }
  return true;
}

// One reply record read at about `rate` bytes a second; its body, or false when the server ended the
// connection first.
bool read_record_slowly(int fd, size_t rate, std::string* body) {
  for (bool last = false; !last;) {
    char mark[4];
    if (!read_slowly(fd, mark, sizeof mark, rate)) return false;
    const uint32_t word = (static_cast<uint32_t>(static_cast<unsigned char>(mark[0])) << 24) |
                          (static_cast<uint32_t>(static_cast<unsigned char>(mark[1])) << 16) |
                          (static_cast<uint32_t>(static_cast<unsigned char>(mark[2])) << 8) |
                          static_cast<uint32_t>(static_cast<unsigned char>(mark[3]));
    last = (word & 0x80000000u) != 0;
    const size_t length = word & 0x7fffffffu;
    const size_t at = body->size();
    body->resize(at + length);
    if (!read_slowly(fd, &(*body)[at], length, rate)) return false;
  }
  return true;
}

// alice logs in with an AUTH_UNIX credential; records that clients not logged in leave unfinished may hold
// 8 MiB in all.
class UsersConnections : public PostOverTheWire {
 protected:
  void SetUp() override {
    PostOverTheWire::SetUp();
    connection_.set_credential(kAuthUnix, unix_credential(kStamp));
    login();
  }
  std::vector<std::string> environment() const override {
    return site_.environment({"TAVRPCSVC_UNFINISHED_RECORDS_BYTES=" + std::to_string(8 * kMiB)});
  }
  // A new connection whose calls carry `credential` (AUTH_UNIX), or none when empty.
  void open(RpcConnection& connection, const std::string& credential = std::string()) {
    ASSERT_TRUE(connection.connect_to("127.0.0.1", server_.port()));
    if (!credential.empty()) connection.set_credential(kAuthUnix, credential);
  }

  static constexpr uint32_t kStamp = 0x5eed1234;
};

// While a stranger holds 7 MiB of the 8 MiB budget with a record it never finishes, alice's 2 MiB post on a
// second connection carrying her login's credential is answered: the connection is hers from the record's
// first fragment on, before the record needs more than its buffer. The same post from a stranger, and from a
// connection whose credential differs from the login's in its stamp alone, is closed for the budget.
TEST_F(UsersConnections, ASecondConnectionCarryingTheLoginsCredentialIsTheUsers) {
  RpcConnection holder;
  open(holder);
  const std::string held =
      record_of(RpcConnection::call_message(++xid_, wqrpc_test::kPost, large_post(7 * kMiB)));
  ASSERT_TRUE(wire::send_all(holder.fd(), wire::to_bytes(held.substr(0, held.size() - 10))));
  // One turn of the loop reads at most a mebibyte of a connection: a dozen calls answered on another one let
  // the server read the whole of what the holder sent before the others come.
  RpcConnection probe;
  open(probe);
  RpcReply reply;
  for (int i = 0; i < 12; i++) ASSERT_TRUE(probe.call(++xid_, 0, "", reply)) << server_.standard_error();

  struct Case {
    const char* who;
    std::string credential;
    bool answered;
  };
  const Case cases[] = {
      {"a stranger", "", false},
      {"a near guess of the credential", unix_credential(kStamp + 1), false},
      {"alice's second connection", unix_credential(kStamp), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    RpcConnection second;
    open(second, c.credential);
    // A connection the server closes part way fails the rest of its send.
    second.send_call(++xid_, wqrpc_test::kPost, large_post(2 * kMiB));
    if (c.answered) {
      ASSERT_TRUE(second.read_reply(reply)) << server_.standard_error();
      EXPECT_EQ(reply.accept_stat, wqrpc_test::SUCCESS);
      EXPECT_TRUE(read_post_reply(reply, 64 * 1024).ok);
    } else {
      EXPECT_TRUE(wire::closed_by_peer(second.fd(), 20000)) << "the post was kept";
    }
  }
  EXPECT_FALSE(wire::closed_by_peer(holder.fd(), 0)) << "the holder's record was dropped for the others";
}

// A 16 MiB reply read at 2 MiB a second on alice's second connection comes whole: a send waits for a client
// that reads as long as it reads, where the sends for strangers share two seconds of waiting in all.
TEST_F(UsersConnections, ASlowButReadingClientGetsItsReplyWhole) {
  RpcConnection second;
  open(second, unix_credential(kStamp));
  ASSERT_TRUE(second.send_call(++xid_, wqrpc_test::kPost, primes_post(1, 0, 16 * kMiB)));
  std::string body;
  ASSERT_TRUE(read_record_slowly(second.fd(), 2 * kMiB, &body)) << "the reply was cut after " << body.size();
  EXPECT_GT(body.size(), 16 * kMiB);
  RpcReply reply;
  EXPECT_TRUE(second.call(++xid_, 0, "", reply)) << "the connection did not serve on";
}

// The one service thread serves a long call (a pause of 50 seconds of a clock on which a second lasts
// 50 ms, so 2.5 s, over a stall limit of one second) while alice's 4 MiB post is on its way: its first bytes
// were read before the call began, the rest arrived during it. Once the call ends her post is read on and
// answered: what arrived while the loop was busy is not her silence.
class UsersConnectionsDuringALongCall : public UsersConnections {
 protected:
  std::vector<std::string> environment() const override {
    return site_.environment({"TAVRPCSVC_STALL_SECONDS=1", "VCSTORE_TIME_SCALE=0.05"});
  }
};

TEST_F(UsersConnectionsDuringALongCall, APostSentDuringAnotherConnectionsLongCallIsServed) {
  const std::string post =
      record_of(connection_.own_call_message(++xid_, wqrpc_test::kPost, large_post(4 * kMiB)));
  const uint32_t post_xid = xid_;
  constexpr size_t kFirst = 64 * 1024;
  ASSERT_TRUE(wire::send_all(connection_.fd(), wire::to_bytes(post.substr(0, kFirst))));
  RpcConnection probe, busy;
  open(probe);
  open(busy);
  RpcReply reply;
  // The probe's call came after alice's first bytes: the turn that served it read them.
  ASSERT_TRUE(probe.call(++xid_, 0, "", reply)) << server_.standard_error();
  ASSERT_TRUE(busy.send_call(++xid_, wqrpc_test::kPost, primes_post(1, 50, 64 * 1024, 4096)));
  // The long call's first part, more than its reply buffer holds, has come: the server pauses inside it.
  ASSERT_TRUE(wire::wait_readable(busy.fd(), 20000));
  std::thread rest([&] { wire::send_all(connection_.fd(), wire::to_bytes(post.substr(kFirst))); });
  const bool long_call_answered = busy.read_reply(reply, 60000);
  rest.join();
  ASSERT_TRUE(long_call_answered) << server_.standard_error();
  ASSERT_TRUE(connection_.read_reply(reply)) << "alice's post was not served" << server_.standard_error();
  EXPECT_EQ(reply.xid, post_xid);
  EXPECT_TRUE(read_post_reply(reply, 64 * 1024).ok);
}

// Under -nologin 1 a login takes any password, so it proves nobody the user: a client that logged in so is
// held to the budget of unfinished records as any other (4 MiB here, its record 6 MiB).
class NoLoginClients : public PostOverTheWire {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start({"-nologin", "1"}, environment()));
    ASSERT_TRUE(server_.read_handshake()) << server_.standard_error();
    ASSERT_TRUE(connection_.connect_to("127.0.0.1", server_.port()));
  }
  std::vector<std::string> environment() const override {
    return site_.environment({"TAVRPCSVC_UNFINISHED_RECORDS_BYTES=" + std::to_string(4 * kMiB)});
  }
};

TEST_F(NoLoginClients, ALoginWithAnyPasswordDoesNotEscapeTheBudget) {
  XdrReader in(
      call(wqrpc_test::kLogin, wqrpc_test::login_arguments({"alice", "not-her-password", "", ""})).results);
  ASSERT_EQ(in.u32(), 0u) << "-nologin 1 takes the login";
  const std::string held =
      record_of(RpcConnection::call_message(++xid_, wqrpc_test::kPost, large_post(6 * kMiB)));
  wire::send_all(connection_.fd(), wire::to_bytes(held.substr(0, held.size() - 10)));
  EXPECT_TRUE(wire::closed_by_peer(connection_.fd(), 20000)) << "the record was held past the budget";
}

}  // namespace
