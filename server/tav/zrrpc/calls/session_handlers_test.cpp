// login and delete_state through the real program, against the sample installation in a temporary home.
#include "server/tav/zrrpc/sample_server_test_support.h"
#include "server/tav/zrrpc/session_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>

using zrrpc_test::ErrorBody;
using zrrpc_test::LoginRequest;
using zrrpc_test::RpcConnection;
using zrrpc_test::RpcReply;
using zrrpc_test::XdrReader;

namespace {

// One sample installation and one server for every test of the suite: logons are slow (password hashing).
// TASKS' file is removed, so a logon there is a failed connection.
class SessionsOverTheWire : public ::testing::Test {
 protected:
  // Sessions left by one test are still registered in the next, because the server is shared; a
  // test must not count on an empty registry.
  static void SetUpTestSuite() {
    server_ = new zrrpc_test::SampleServerProcess({}, [](const std::string& home) {
      std::filesystem::remove(std::filesystem::path(home) / "userdb-3.zrdb");
    });
    ASSERT_TRUE(server_->started()) << server_->standard_error();
  }

  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // Each test gets a new fixture object, hence a new connection and call numbers starting again at
  // 1.
  void SetUp() override { ASSERT_TRUE(connection_.connect_to("127.0.0.1", server_->port())); }

  RpcReply call(uint32_t procedure, const std::string& arguments) {
    RpcReply reply;
    // Only an EXPECT is possible in a function that returns a value. After a failed call the test
    // goes on with an empty reply, so callers check the accept status themselves.
    EXPECT_TRUE(connection_.call(++xid_, procedure, arguments, reply)) << server_->standard_error();
    return reply;
  }

  // Logs on and returns the 16 bytes of the session's handle.
  std::string login(const LoginRequest& request) {
    RpcReply reply = call(zrrpc_test::kProcLogin, zrrpc_test::login_arguments(request));
    EXPECT_EQ(reply.accept_stat, zrrpc_test::SUCCESS);
    XdrReader in(reply.results);
    EXPECT_EQ(in.u32(), 0u) << "is error";
    EXPECT_EQ(in.u32(), 16u) << "handle length";
    std::string bytes = in.rest();
    // Since rest() takes everything after the length word, this also shows that nothing follows
    // the handle.
    EXPECT_EQ(bytes.size(), 16u);
    return bytes;
  }

  // The reply carries no count of its answers, so the caller has to say how many to read. An
  // answer is false when the handle's item was removed and true when there was nothing to remove.
  std::vector<bool> delete_state(const std::vector<std::string>& handles, size_t expected_count) {
    RpcReply reply = call(zrrpc_test::kProcDeleteState, zrrpc_test::delete_state_arguments(handles));
    EXPECT_EQ(reply.accept_stat, zrrpc_test::SUCCESS);
    XdrReader in(reply.results);
    EXPECT_EQ(in.u32(), 0u) << "is error";
    std::vector<bool> answers;
    for (size_t i = 0; i < expected_count; ++i) {
      answers.push_back(in.u32() != 0);
    }
    // Catches a reply with more answers than handles as well as one with too few.
    EXPECT_TRUE(in.at_end() && !in.failed());
    return answers;
  }

  static zrrpc_test::SampleServerProcess* server_;
  RpcConnection connection_;
  uint32_t xid_ = 0;
};

zrrpc_test::SampleServerProcess* SessionsOverTheWire::server_ = nullptr;

TEST_F(SessionsOverTheWire, RefusedLoginsCarryTheirReasonMessageAndDatabaseSet) {
  struct Case {
    const char* what;
    LoginRequest request;
    int32_t reason;
    const char* message_start;
    const char* login_text;
  };
  // The login text is the part of the name before the slash: "SAMPL/DEFCT" gives "SAMPL", and
  // "NOSET" stays whole. Reason 18 sets the failed connection apart, while a wrong password and an
  // unknown user share both reason and message start.
  const Case cases[] = {
      {"wrong password",
       {"SAMPL/DEFCT", "alice", "sample-bob"},
       47,
       "TXLSV0775E This login is forbidden: ",
       "SAMPL"},
      {"unknown user",
       {"SAMPL/DEFCT", "zoe", "sample-zoe"},
       47,
       "TXLSV0775E This login is forbidden: ",
       "SAMPL"},
      {"unknown database set",
       {"NOSET/DEFCT", "alice", "sample-alice"},
       47,
       "TXLSV0775E This login is forbidden: ",
       "NOSET"},
      {"unknown administration set",
       {"NOSET", "admin", "sample-admin"},
       47,
       "TXLSV0775E This login is forbidden: ",
       "NOSET"},
      {"connection failure",
       {"SAMPL/TASKS", "admin", "sample-admin"},
       18,
       "TXLSV0775E This login is forbidden: ",
       "SAMPL"},
      // No single sign-on password is stored in this server: refused before any logon.
      {"single sign-on unsupported",
       {"SAMPL/DEFCT", "alice", "anything", "en_US", "", true},
       47,
       "TXLSV1055E This Duvirad instance does not support Single Sign On.",
       "SAMPL"},
  };
  for (const Case& c : cases) {
    RpcReply reply = call(zrrpc_test::kProcLogin, zrrpc_test::login_arguments(c.request));
    ASSERT_EQ(reply.accept_stat, zrrpc_test::SUCCESS) << c.what;
    XdrReader in(reply.results);
    // The first word tells the two kinds of reply apart: 1 here, 0 before a session handle.
    EXPECT_EQ(in.u32(), 1u) << c.what;
    ErrorBody e = zrrpc_test::read_error_body(in);
    EXPECT_EQ(e.reason, c.reason) << c.what;
    // rfind from position 0 is a prefix test; what follows the prefix varies and is not compared.
    EXPECT_EQ(e.message.rfind(c.message_start, 0), 0u) << c.what << ": " << e.message;
    EXPECT_EQ(e.resource_type, -1) << c.what;
    EXPECT_EQ(e.cause_count, 0) << c.what;
    EXPECT_EQ(e.kind, 2) << c.what;
    EXPECT_EQ(e.login_text, c.login_text) << c.what;
    EXPECT_TRUE(in.at_end()) << c.what;
  }
}

TEST_F(SessionsOverTheWire, ARefusalSpeaksTheLocaleOfItsRequest) {
  LoginRequest request{"NOSET", "admin", "x"};
  // Equal texts collapse in the set, so two entries at the end prove that the locale changed the
  // message. The message number must stay the same in both.
  std::set<std::string> messages;
  for (const char* locale : {"en_US", "en_XA"}) {
    request.locale = locale;
    RpcReply reply = call(zrrpc_test::kProcLogin, zrrpc_test::login_arguments(request));
    XdrReader in(reply.results);
    ASSERT_EQ(in.u32(), 1u);
    ErrorBody e = zrrpc_test::read_error_body(in);
    EXPECT_EQ(e.message.rfind("TXLSV0775E ", 0), 0u) << e.message;
    messages.insert(e.message);
  }
  EXPECT_EQ(messages.size(), 2u) << "the test locale writes the text differently";
}

TEST_F(SessionsOverTheWire, DeleteStateAnswersPerHandleAndFreesEachItemOnce) {
  std::string user = login({"SAMPL/DEFCT", "alice", "sample-alice"});
  std::string admin = login({"SAMPL", "admin", "sample-admin"});
  EXPECT_NE(user, admin);
  // A handle of the right length that no login here returned, so it passes decoding and fails only
  // at the lookup.
  std::string unknown(16, '\x5a');

  struct Case {
    const char* what;
    std::vector<std::string> handles;
    std::vector<bool> answers;
  };
  // Rows run in order on one server and build on each other. The third removes the user's session,
  // so the fourth finds nothing; the fifth removes the administrator's at its first mention and
  // already misses it at the second.
  const Case cases[] = {
      {"empty list", {}, {}},
      {"unknown and none", {zrrpc_test::handle_of(unknown), zrrpc_test::none_handle()}, {true, true}},
      {"known, then unknown", {zrrpc_test::handle_of(user), zrrpc_test::handle_of(unknown)}, {false, true}},
      {"the deleted one again", {zrrpc_test::handle_of(user)}, {true}},
      {"one handle twice", {zrrpc_test::handle_of(admin), zrrpc_test::handle_of(admin)}, {false, true}},
      {"after the repeat", {zrrpc_test::handle_of(admin)}, {true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(delete_state(c.handles, c.answers.size()), c.answers) << c.what;
  }
  // The server lives on after freeing the same item twice in one request.
  RpcReply ping = call(0, "");
  EXPECT_EQ(ping.accept_stat, zrrpc_test::SUCCESS);
}

TEST_F(SessionsOverTheWire, MalformedHandleListsAreGarbage) {
  // Each row breaks one rule and is otherwise well formed where that is possible. The 17-byte
  // handle comes with its padding to 20, so its length is at fault, not a short record; likewise
  // 513 is one more than the longest correlator and is padded to 516.
  const std::string cases[] = {
      zrrpc_test::XdrWriter().u32(0).i32(1).u32(17).raw(std::string(20, 'x')).bytes(),     // handle too long
      zrrpc_test::XdrWriter().u32(0).i32(-1).bytes(),                                      // negative count
      zrrpc_test::XdrWriter().u32(0).i32(1000000).raw(zrrpc_test::none_handle()).bytes(),  // count too large
      zrrpc_test::XdrWriter().u32(513).raw(std::string(516, 'c')).i32(0).bytes(),  // correlator too long
  };
  for (const std::string& arguments : cases) {
    // GARBAGE_ARGS is the RPC status for arguments that cannot be decoded, so these requests are
    // turned away before the handler builds a reply. The rows share one connection, which has to
    // keep answering after each refusal.
    EXPECT_EQ(call(zrrpc_test::kProcDeleteState, arguments).accept_stat, zrrpc_test::GARBAGE_ARGS);
  }
}

}  // namespace
