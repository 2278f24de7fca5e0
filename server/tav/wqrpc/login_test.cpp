// login through the real program over a copy of the sample site.
#include "server/tav/wqrpc/login_args.h"
#include "server/tav/wqrpc/process_params.h"
#include "server/tav/wqrpc/wqrpc_site_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using wqrpc_test::ErrorReply;
using wqrpc_test::LoginRequest;
using wqrpc_test::RpcConnection;
using wqrpc_test::RpcReply;
using wqrpc_test::SampleSite;
using wqrpc_test::ServerProcess;

// The whole text of the refusal, closing quotes included, because the test compares it with ==.
// The re-login message sits in quotes inside the outer TXLSV0841E one.
const std::string kReloginRefused =
    "TXLSV0841E 'TXLSV0642E Attempted re-login disallowed. If debugging, start wqrpc with -debug flag.'";
// Only the start of a message: the inner text and the closing quote are missing on purpose, since
// the cause follows. Tests add the cause where they know it and compare just that many characters.
const std::string kLoginFailedStart = "TXLSV0841E 'TXLSV0585E Attempted login failed: ";

// A server over its own copy of the sample site, started with the given options.
class SiteServer {
 public:
  // The && chain stops at the first step that fails, so the port is asked for only after the
  // handshake has been read. A constructor cannot use the ASSERT macros, so the outcome is kept in
  // started_ and every test must check it before its first login.
  explicit SiteServer(const std::vector<std::string>& options, std::vector<std::string> environment = {}) {
    started_ = server_.start(options, site_.environment(std::move(environment))) &&
               server_.read_handshake() && connection_.connect_to("127.0.0.1", server_.port());
  }
  // Runs before the members are destroyed, so the process is told to stop while its site still
  // exists. Tests that read the log afterwards have already called shut_down, which makes this the
  // second call on the same process.
  ~SiteServer() {
    if (started_) server_.shut_down();
  }
  bool started() const { return started_; }
  // Text for a failed start: the site's home, the handshake line as read, and what the server
  // wrote to standard error.
  std::string why() const {
    return site_.home() + ": [" + server_.handshake_line() + "] " + server_.standard_error();
  }
  ServerProcess& process() { return server_; }

  // Sends one login over the fixture's single connection. A refused login still has accept_stat
  // SUCCESS, because the refusal travels inside results, so callers must look there. The checks
  // are EXPECT because ASSERT cannot be used in a function that returns a value.
  RpcReply login(const LoginRequest& request) {
    RpcReply reply;
    EXPECT_TRUE(connection_.call(++xid_, wqrpc_test::kLogin, wqrpc_test::login_arguments(request), reply))
        << server_.standard_error();
    EXPECT_EQ(reply.accept_stat, wqrpc_test::SUCCESS);
    return reply;
  }

 private:
  // The order of these members matters: the site is built before the server that runs on it, and
  // destruction goes the other way, connection first and site last.
  SampleSite site_;
  ServerProcess server_;
  RpcConnection connection_;
  // Raised before each call, so the first login goes out as 1 and no two calls on the connection
  // share a number.
  uint32_t xid_ = 0;
  bool started_ = false;
};

// The length 12 must be given: the literal starts with a zero byte, and without a length the
// string would come out empty. The bytes are four for FALSE, four for the length 4, and four zero
// bytes of handle.
const std::string kAccepted = std::string("\0\0\0\0\0\0\0\4\0\0\0\0", 12);  // FALSE, the empty handle

// Both logins use the same valid name and password, so the second can only be refused for coming
// second.
TEST(Login, FirstLoginAcceptedSecondRefused) {
  SiteServer server({});
  ASSERT_TRUE(server.started()) << server.why();
  EXPECT_EQ(server.login({"alice", "sample-alice", "", ""}).results, kAccepted);
  ErrorReply again = wqrpc_test::read_error_reply(server.login({"alice", "sample-alice", "", ""}).results);
  EXPECT_TRUE(again.is_error);
  EXPECT_TRUE(again.well_formed);
  EXPECT_EQ(again.reason, 47);
  EXPECT_EQ(again.message, kReloginRefused);
}

TEST(Login, TheWqRpcLoggerThenWritesToATraceFileNamedAfterUserTimeAndProcess) {
  SiteServer server({});
  ASSERT_TRUE(server.started()) << server.why();
  EXPECT_EQ(server.login({"alice", "sample-alice", "", ""}).results, kAccepted);
  server.login({"alice", "sample-alice", "", ""});  // refused: its lines go to the trace file
  // The file name must end in the server's process number, which ties it to this run.
  const std::string suffix = "_p" + std::to_string(server.process().pid()) + ".log";
  std::string trace;
  // The size test comes before the subtraction, which is unsigned and would wrap for a name
  // shorter than the suffix.
  for (const std::string& name : wqrpc_test::folder_names(server.process().folder())) {
    // Named after the logged-on user, not after the account the server runs as.
    if (name.rfind("wqrpc_alice_d", 0) == 0 && name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      trace = name;
    }
  }
  ASSERT_FALSE(trace.empty()) << server.process().log_text();
  EXPECT_NE(trace.find("_d"), std::string::npos);
  EXPECT_NE(trace.find("_t"), std::string::npos);
  const std::string log = server.process().log_text();
  // The log gives the name without its extension, so the four characters of ".log" are cut off
  // before the search.
  EXPECT_NE(log.find("Setting trace file name to " + trace.substr(0, trace.size() - 4)), std::string::npos);
  EXPECT_NE(log.find("Log file location is "), std::string::npos);
  const std::string traced = wire::read_file(server.process().folder() + "/" + trace);
  EXPECT_NE(traced.find(" WqRpc ["), std::string::npos) << traced;
}

// All cases share one server without options, which accepts a single login. Had any case been
// accepted, the good login at the end would be refused.
TEST(Login, RefusalsCarryReason47AndNeverThePassword) {
  SiteServer server({});
  ASSERT_TRUE(server.started()) << server.why();
  struct Case {
    const char* name;
    LoginRequest request;
    std::string message_start;
  };
  const Case cases[] = {
      {"wrong password", {"bob", "not-bobs-secret", "", ""}, kLoginFailedStart},
      {"unknown user", {"mallory", "not-bobs-secret", "", ""}, kLoginFailedStart},
      {"missing tmpdir",
       {"bob", "sample-bob", "/nonexistent/wqrpc-tmp", ""},
       "TXLSV0841E 'TXLSV0958E TMPDIR '/nonexistent/wqrpc-tmp' does not exist or is not writeable by this "
       "user."},
      {"relative tmpdir",
       {"bob", "sample-bob", "tmp", ""},
       "TXLSV0841E 'TXLSV0958E TMPDIR 'tmp' does not exist or is not writeable by this user."},
  };
  for (const Case& c : cases) {
    ErrorReply reply = wqrpc_test::read_error_reply(server.login(c.request).results);
    EXPECT_TRUE(reply.is_error && reply.well_formed) << c.name;
    EXPECT_EQ(reply.reason, 47) << c.name;
    // Compares only as many characters as the expected start has; the rest of the message is free
    // to vary.
    EXPECT_EQ(reply.message.compare(0, c.message_start.size(), c.message_start), 0)
        << c.name << ": " << reply.message;
    EXPECT_EQ(reply.message.find("not-bobs-secret"), std::string::npos) << c.name;
  }
  // None of the refusals counted as a first login.
  EXPECT_EQ(server.login({"bob", "sample-bob", "", ""}).results, kAccepted);
  // The process is stopped before its log is read, so lines written on the way down are searched
  // too. Both the wrong password and bob's real one, used by the tmpdir cases and the accepted
  // login, must be absent.
  server.process().shut_down();
  EXPECT_EQ(server.process().log_text().find("not-bobs-secret"), std::string::npos);
  EXPECT_EQ(server.process().log_text().find("sample-bob"), std::string::npos);
}

// Each case gets a server of its own, because whether a login has already happened is state of the
// process. Steps within a case run in order and build on each other.
TEST(Login, LaterLoginsByStartOption) {
  struct Step {
    LoginRequest request;
    int reason;  // 0: accepted
  };
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"no option", {}, {{{"alice", "sample-alice", "", ""}, 0}, {{"bob", "sample-bob", "", ""}, 47}}},
      {"-debug runs every login again, password checked",
       {"-debug"},
       {{{"alice", "sample-alice", "", ""}, 0},
        {{"bob", "sample-bob", "", ""}, 0},
        {{"bob", "wrong", "", ""}, 47},
        {{"alice", "sample-alice", "", ""}, 0}}},
      {"-nologin 1 accepts every login",
       {"-nologin", "1"},
       {{{"alice", "sample-alice", "", ""}, 0},
        {{"alice", "sample-alice", "", ""}, 0},
        {{"nobody", "anything", "", ""}, 0}}},
      {"-nologin 0 is a normal start",
       {"-nologin", "0"},
       {{{"alice", "sample-alice", "", ""}, 0}, {{"alice", "sample-alice", "", ""}, 47}}},
  };
  for (const Case& c : cases) {
    SiteServer server(c.options);
    ASSERT_TRUE(server.started()) << c.name;
    int index = 0;
    for (const Step& step : c.steps) {
      RpcReply reply = server.login(step.request);
      if (step.reason == 0) {
        EXPECT_EQ(reply.results, kAccepted) << c.name << " step " << index;
      } else {
        EXPECT_EQ(wqrpc_test::read_error_reply(reply.results).reason, step.reason)
            << c.name << " step " << index;
      }
      ++index;
    }
  }
}

// Every login moves the server's trace file; the modes that take a second login keep one descriptor for it.
TEST(Login, RepeatedLoginsKeepTheServersDescriptorCount) {
  const std::vector<std::string> modes[] = {{"-debug"}, {"-nologin", "1"}};
  for (const std::vector<std::string>& options : modes) {
    SCOPED_TRACE(options[0]);
    SiteServer server(options);
    ASSERT_TRUE(server.started()) << server.why();
    // On Linux this folder holds one entry for each descriptor the process has open, so counting
    // names counts descriptors.
    const std::string descriptors = "/proc/" + std::to_string(server.process().pid()) + "/fd";
    ASSERT_EQ(server.login({"alice", "sample-alice", "", ""}).results, kAccepted);
    // The baseline is taken after the first login, so whatever that login opens for good is not
    // counted as growth.
    const std::size_t after_first = wqrpc_test::folder_names(descriptors).size();
    // An unreadable folder would give zero both times and let the comparison at the end pass
    // without showing anything.
    ASSERT_GT(after_first, 0u);
    // Forty repeats make a leak plain: one descriptor lost per login would end 40 above the
    // baseline. The message says i + 2 because login 1 came before the loop, so i = 0 is login 2.
    for (int i = 0; i < 40; ++i) {
      ASSERT_EQ(server.login({"alice", "sample-alice", "", ""}).results, kAccepted) << "login " << i + 2;
    }
    EXPECT_EQ(wqrpc_test::folder_names(descriptors).size(), after_first);
  }
}

// The second login differs only in its temporary folder, so any trace of that folder in the log
// would mean a refused login had changed the setting.
TEST(Login, RefusedReloginLeavesTheTemporaryFolderAsItWas) {
  wire::TempDir first("wqrpc_tmp1"), second("wqrpc_tmp2");
  SiteServer server({});
  ASSERT_TRUE(server.started()) << server.why();
  EXPECT_EQ(server.login({"alice", "sample-alice", first.path(), ""}).results, kAccepted);
  EXPECT_EQ(
      wqrpc_test::read_error_reply(server.login({"alice", "sample-alice", second.path(), ""}).results).reason,
      47);
  server.process().shut_down();
  const std::string log = server.process().log_text();
  EXPECT_NE(log.find("TMP=" + first.path()), std::string::npos) << log;
  EXPECT_EQ(log.find("TMP=" + second.path()), std::string::npos);
  // The probe left nothing behind.
  EXPECT_TRUE(wqrpc_test::folder_names(first.path()).empty());
}

// The three bytes are the euro sign in UTF-8, which ISO-8859-1 does not contain. The name cannot
// be converted, and the reply has reason 8 instead of the 47 of other refusals. The message quotes
// the name.
TEST(Login, ALoginNameOutsideTheServerCodePageIsReason8) {
  SiteServer server({}, {"DUVIRAD_NATIVE_CHARSET=ISO-8859-1"});
  ASSERT_TRUE(server.started()) << server.why();
  ErrorReply reply = wqrpc_test::read_error_reply(server.login({"\xe2\x82\xac", "x", "", ""}).results);
  EXPECT_TRUE(reply.is_error && reply.well_formed);
  EXPECT_EQ(reply.reason, 8);
  EXPECT_EQ(reply.message,
            "TXLSV0961E One or more characters in the string '\xe2\x82\xac' is not supported by the server's "
            "operating system.");
}

// Every text of a login is bounded by name before its bytes are read; a length past the end of the call
// is undecodable as before. The connection stays in step after each.
TEST(Login, TextsOverTheBoundAreRefusedByName) {
  SiteServer server({});
  ASSERT_TRUE(server.started()) << server.why();
  // One byte per character, so these are exactly 1024 and 1025 bytes, the two sides of the bound.
  // The longest password passes it and fails later as an ordinary logon failure, while one byte
  // more is refused by the field's name.
  const std::string longest(WqRpc::MAX_LOGIN_TEXT_BYTES, 'p');
  const std::string too_long(WqRpc::MAX_LOGIN_TEXT_BYTES + 1, 'p');
  const struct {
    const char* name;
    LoginRequest request;
    std::string message_start;
  } cases[] = {
      {"the longest password", {"bob", longest, "", ""}, kLoginFailedStart + "Logon failure"},
      {"password", {"bob", too_long, "", ""}, kLoginFailedStart + "the password is longer than 1024 bytes'"},
      {"login name",
       {too_long, "x", "", ""},
       kLoginFailedStart + "the login name is longer than 1024 bytes'"},
      {"temporary folder",
       {"bob", "x", "/" + too_long, ""},
       kLoginFailedStart + "the temporary folder is longer than 1024 bytes'"},
      {"primary group",
       {"bob", "x", "", too_long},
       kLoginFailedStart + "the primary group is longer than 1024 bytes'"},
  };
  for (const auto& c : cases) {
    ErrorReply reply = wqrpc_test::read_error_reply(server.login(c.request).results);
    EXPECT_TRUE(reply.is_error && reply.well_formed) << c.name;
    EXPECT_EQ(reply.reason, 47) << c.name;
    EXPECT_EQ(reply.message.compare(0, c.message_start.size(), c.message_start), 0)
        << c.name << ": " << reply.message;
  }
  // A password whose length passes the end of the call.
  const std::string arguments = wqrpc_test::XdrWriter().u32(0).string("bob").u32(5000).raw("abcd").bytes();
  RpcReply reply;
  // A separate connection, because SiteServer::login expects SUCCESS and builds well-formed
  // arguments.
  RpcConnection connection;
  ASSERT_TRUE(connection.connect_to("127.0.0.1", server.process().port()));
  ASSERT_TRUE(connection.call(1, wqrpc_test::kLogin, arguments, reply));
  EXPECT_EQ(reply.accept_stat, wqrpc_test::GARBAGE_ARGS);
  // Back on the first connection: this shows that it is still usable and that none of the refusals
  // used up the one login allowed.
  EXPECT_EQ(server.login({"bob", "sample-bob", "", ""}).results, kAccepted);
}

// A later login with -debug is checked with its own settings, not those of the login in force: bob with the
// primary group "integrators", then alice with none, as on a fresh server.
TEST(Login, ADebugReloginImpersonatesWithItsOwnSettings) {
  SiteServer server({"-debug"});
  ASSERT_TRUE(server.started()) << server.why();
  EXPECT_EQ(server.login({"bob", "sample-bob", "", "integrators"}).results, kAccepted);
  // The reply is kept so that a failure can print the server's message.
  const RpcReply alice = server.login({"alice", "sample-alice", "", ""});
  EXPECT_EQ(alice.results, kAccepted) << wqrpc_test::read_error_reply(alice.results).message;
  // A refused one changes nothing: alice's settings stay in force for the next.
  EXPECT_EQ(
      wqrpc_test::read_error_reply(server.login({"alice", "sample-alice", "", "integrators"}).results).reason,
      47);
  EXPECT_EQ(server.login({"alice", "sample-alice", "", ""}).results, kAccepted);
}

// The counterpart of the login name case: also reason 8, but neither the readable part of the
// password nor the character that failed may appear in the reply, nor the readable part in the
// log.
TEST(Login, APasswordOutsideTheServerCodePageIsNeverQuoted) {
  SiteServer server({}, {"DUVIRAD_NATIVE_CHARSET=ISO-8859-1"});
  ASSERT_TRUE(server.started()) << server.why();
  ErrorReply reply =
      wqrpc_test::read_error_reply(server.login({"bob", "s3cret-\xe2\x82\xac", "", ""}).results);
  EXPECT_TRUE(reply.is_error && reply.well_formed);
  EXPECT_EQ(reply.reason, 8);
  EXPECT_EQ(reply.message.find("s3cret"), std::string::npos) << reply.message;
  EXPECT_EQ(reply.message.find("\xe2\x82\xac"), std::string::npos) << reply.message;
  server.process().shut_down();
  EXPECT_EQ(server.process().log_text().find("s3cret"), std::string::npos);
}

// Needs no server. Only one split is made, so a slash after the backslash stays in the user, and a
// name without a separator gives an empty domain.
TEST(LoginName, SplitsAtTheFirstBackslashElseTheFirstSlash) {
  struct Case {
    const char* login;
    const char* domain;
    const char* user;
  };
  const Case cases[] = {
      {"SITE\\alice", "SITE", "alice"},
      {"SITE/alice", "SITE", "alice"},
      {"SITE\\al/ice", "SITE", "al/ice"},
      {"alice", "", "alice"},
  };
  for (const Case& c : cases) {
    std::string domain, user;
    WqRpc::ProcessParams::split_login_name(c.login, domain, user);
    EXPECT_EQ(domain, c.domain) << c.login;
    EXPECT_EQ(user, c.user) << c.login;
  }
}

}  // namespace
