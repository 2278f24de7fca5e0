// What a client cannot do to the server with its login and its records: texts too long to be names or
// passwords are refused with a clear reply, control characters in its texts cannot forge diagnostic lines,
// and a record larger than any legitimate call closes its connection.
#include "server/tav/zrrpc/session_test_support.h"

#include "server/tav/zrrpc/calls/attachment_messages.h"
#include "server/tav/zrrpc/calls/login.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/zrstore/store/test_home.h"

namespace {

using zrrpc_test::LoginRequest;
using zrrpc_test::RpcConnection;
using zrrpc_test::RpcReply;
using zrrpc_test::ServerProcess;
using zrrpc_test::XdrReader;

class SampleServer : public ::testing::Test {
 protected:
  void start(const std::vector<std::string>& environment = {}) {
    std::vector<std::string> all = environment;
    all.push_back("ZRSTORE_HOME=" + home_.path());
    ASSERT_TRUE(server_.start({}, all));
    ASSERT_TRUE(server_.read_handshake()) << server_.standard_error();
    ASSERT_TRUE(connection_.connect_to("127.0.0.1", server_.port()));
  }

  zrrpc_test::ErrorBody login_error(const LoginRequest& request) {
    RpcReply reply;
    EXPECT_TRUE(connection_.call(++xid_, zrrpc_test::kProcLogin, zrrpc_test::login_arguments(request), reply))
        << server_.standard_error();
    EXPECT_EQ(reply.accept_stat, zrrpc_test::SUCCESS);
    XdrReader in(reply.results);
    EXPECT_EQ(in.u32(), 1u) << "the login was accepted";
    return zrrpc_test::read_error_body(in);
  }

  zrstore::SampleHome home_;
  ServerProcess server_;
  RpcConnection connection_;
  uint32_t xid_ = 0;
};

TEST_F(SampleServer, LoginTextsLongerThanTheLimitAreRefusedByName) {
  start();
  const std::string longest(ZrRpc::MAX_LOGIN_TEXT_BYTES, 'p');
  const std::string too_long(ZrRpc::MAX_LOGIN_TEXT_BYTES + 1, 'p');
  const std::string refused = "TXLSV0775E This login is forbidden: ";
  struct Case {
    const char* what;
    LoginRequest request;
    std::string message;
    std::string login_text;
  };
  const Case cases[] = {
      {"longest password",
       {"SAMPL/DEFCT", "alice", longest},
       refused + "The user name or password is not valid in the database set SAMPL.",
       "SAMPL"},
      {"password",
       {"SAMPL/DEFCT", "alice", too_long},
       refused + "the password is longer than 1024 bytes",
       "SAMPL"},
      {"user name",
       {"SAMPL/DEFCT", too_long, "sample-alice"},
       refused + "the user name is longer than 1024 bytes",
       "SAMPL"},
      {"repository",
       {"SAMPL/" + too_long, "alice", "sample-alice"},
       refused + "the repository is longer than 1024 bytes",
       ""},
  };
  for (const Case& c : cases) {
    zrrpc_test::ErrorBody error = login_error(c.request);
    EXPECT_EQ(error.reason, 47) << c.what;
    EXPECT_EQ(error.message, c.message) << c.what;
    EXPECT_EQ(error.kind, 2) << c.what;
    EXPECT_EQ(error.login_text, c.login_text) << c.what;
  }
  // The connection stays in step after each refusal.
  RpcReply reply;
  ASSERT_TRUE(connection_.call(++xid_, 0, "", reply));
  EXPECT_EQ(reply.accept_stat, zrrpc_test::SUCCESS);
}

// Only a whole text over the limit is refused by name: a length that passes the end of the call record
// leaves the call undecodable, over the limit or not.
TEST_F(SampleServer, LoginTextsPassingTheEndOfTheRecordAreGarbage) {
  start();
  struct Case {
    const char* what;
    uint32_t length;
    size_t sent;  // bytes of the text present in the record
  };
  const Case cases[] = {
      {"over the limit", ZrRpc::MAX_LOGIN_TEXT_BYTES + 1, 8},
      {"far over the limit", 0xFFFFFFFFu, 8},
      {"within the limit", 100, 8},
      {"within the limit, one byte short", 100, 99},
      {"over the limit, one byte short", ZrRpc::MAX_LOGIN_TEXT_BYTES + 1, ZrRpc::MAX_LOGIN_TEXT_BYTES},
  };
  for (const Case& c : cases) {
    zrrpc_test::XdrWriter w;
    w.u32(0).i32(7).string("SAMPL/DEFCT").string("alice").u32(c.length).raw(std::string(c.sent, 'p'));
    RpcReply reply;
    ASSERT_TRUE(connection_.call(++xid_, zrrpc_test::kProcLogin, w.bytes(), reply)) << c.what;
    EXPECT_EQ(reply.accept_stat, zrrpc_test::GARBAGE_ARGS) << c.what;
  }
  RpcReply reply;
  ASSERT_TRUE(connection_.call(++xid_, 0, "", reply));
  EXPECT_EQ(reply.xid, xid_);
  EXPECT_EQ(reply.accept_stat, zrrpc_test::SUCCESS);
}

TEST_F(SampleServer, ControlCharactersOfClientTextsCannotForgeDiagnosticLines) {
  zrrpc_test::TempPath diagnostics("zrrpc_forged_lines");
  start({"ZR_DIAGNOSTICS=66:1", "ZR_DIAGNOSTICS_FILE=" + diagnostics.path()});
  login_error({"SAMPL/DEFCT", "eve\nZRRPC: Closed ipv6 socket\r\x1b[2J\\", "wrong"});
  // The Unicode line ends and C1 controls, in UTF-8.
  login_error(
      {"SAMPL/DEFCT", "mallory\xE2\x80\xA8ZRRPC: one\xC2\x85ZRRPC: two\xE2\x80\xA9\xC2\x9B[2J", "wrong"});
  std::string traced = zrrpc_test::read_file(diagnostics.path());
  EXPECT_NE(traced.find("user:eve\\nZRRPC: Closed ipv6 socket\\r\\x1B[2J\\\\ "), std::string::npos) << traced;
  EXPECT_EQ(traced.find("\nZRRPC: Closed ipv6 socket"), std::string::npos) << traced;
  EXPECT_EQ(traced.find('\x1b'), std::string::npos) << traced;
  EXPECT_EQ(traced.find('\r'), std::string::npos) << traced;
  EXPECT_NE(traced.find("user:mallory\\u2028ZRRPC: one\\u0085ZRRPC: two\\u2029\\u009B[2J "),
            std::string::npos)
      << traced;
  for (const char* raw : {"\xE2\x80\xA8", "\xE2\x80\xA9", "\xC2\x85", "\xC2\x9B"}) {
    EXPECT_EQ(traced.find(raw), std::string::npos) << traced;
  }
}

// Passes once the runtime enforces the record limit that zrrpc sets.
TEST_F(SampleServer, ARecordLargerThanAnyLegitimateCallClosesItsConnection) {
  start();
  // A record mark claiming one byte more than the limit, then the start of a call: the server must close
  // the connection without waiting for (or keeping) the rest.
  std::string mark = zrrpc_test::XdrWriter().u32(0x80000000u | (ZrRpc::MAX_CALL_RECORD_BYTES + 1)).bytes();
  std::string start_of_call = RpcConnection::call_message(1, zrrpc_test::kProcLogin, std::string(1024, 'x'));
  ASSERT_EQ(send(connection_.fd(), mark.data(), mark.size(), MSG_NOSIGNAL), 4);
  ASSERT_GT(send(connection_.fd(), start_of_call.data(), start_of_call.size(), MSG_NOSIGNAL), 0);
  EXPECT_TRUE(wire::closed_by_peer(connection_.fd(), 10000));
  // The server goes on serving others.
  RpcConnection other;
  ASSERT_TRUE(other.connect_to("::1", server_.port()));
  RpcReply reply;
  ASSERT_TRUE(other.call(2, 0, "", reply));
  EXPECT_EQ(reply.accept_stat, zrrpc_test::SUCCESS);
}

}  // namespace
