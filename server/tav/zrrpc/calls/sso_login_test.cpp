// A single sign-on login through the wire: the server reads the stored client password from
// "sso.properties" in its working folder, accepts a login that presents that text, and refuses any other.
#include "server/tav/zrrpc/session_test_support.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <string>

#include "platform/zrstore/store/test_home.h"

namespace {

using zrrpc_test::LoginRequest;
using zrrpc_test::RpcConnection;
using zrrpc_test::RpcReply;
using zrrpc_test::XdrReader;

// The secret the sample installation's SAMPL set trusts for single sign-on.
const std::string kSampleSecret = "sample single sign-on secret of SAMPL";

// The stored text as an administrator makes it: `zrrpc -sso_password` in the server's folder, then the
// file it writes renamed to the one the server reads.
std::string make_stored_text(const zrrpc_test::TempDir& dir, const std::string& key_file) {
  zrrpc_test::ServerProcess tool;
  tool.set_working_directory(dir.path());
  EXPECT_TRUE(tool.start({"-sso_password", kSampleSecret}, {"ZRCOREUTIL_KEY_FILE=" + key_file}));
  EXPECT_TRUE(tool.wait_exit());
  EXPECT_EQ(tool.exit_code(), 0) << tool.standard_error();
  EXPECT_EQ(rename(dir.file("sso.properties.temp").c_str(), dir.file("sso.properties").c_str()), 0);
  std::string text = zrrpc_test::read_file(dir.file("sso.properties"));
  EXPECT_EQ(tool.standard_output(), "Encrypted SSO client password: " + text);
  return text.substr(0, text.find('\n'));
}

TEST(SingleSignOnLogin, TheStoredTextLogsOnAndAnyOtherTextIsRefused) {
  zrrpc_test::TempDir dir("zrrpc_sso_login");
  zrstore::SampleHome home;
  const std::string key = dir.file("sso.key");
  const std::string text = make_stored_text(dir, key);
  ASSERT_FALSE(text.empty());

  zrrpc_test::ServerProcess server;
  server.set_working_directory(dir.path());
  ASSERT_TRUE(server.start({}, {"ZRSTORE_HOME=" + home.path(), "ZRCOREUTIL_KEY_FILE=" + key}));
  ASSERT_TRUE(server.read_handshake()) << server.standard_error();
  RpcConnection connection;
  ASSERT_TRUE(connection.connect_to("127.0.0.1", server.port()));

  struct Case {
    const char* what;
    std::string password;
    bool accepted;
  };
  const Case cases[] = {
      {"the stored text", text, true},
      {"another text", text + "x", false},
      {"the secret itself", kSampleSecret, false},
  };
  uint32_t xid = 0;
  for (const Case& c : cases) {
    LoginRequest request{"SAMPL/DEFCT", "alice", c.password, "en_US", "", true};
    RpcReply reply;
    ASSERT_TRUE(connection.call(++xid, zrrpc_test::kProcLogin, zrrpc_test::login_arguments(request), reply))
        << c.what << ": " << server.standard_error();
    ASSERT_EQ(reply.accept_stat, zrrpc_test::SUCCESS) << c.what;
    XdrReader in(reply.results);
    bool is_error = in.u32() != 0;
    EXPECT_EQ(is_error, !c.accepted) << c.what;
    if (is_error) {
      zrrpc_test::ErrorBody error = zrrpc_test::read_error_body(in);
      EXPECT_EQ(error.reason, 47) << c.what;
      EXPECT_EQ(error.message, "TXLSV1056E Unknown Single Sign On client password.") << c.what;
    } else {
      EXPECT_EQ(in.u32(), 16u) << c.what << ": handle length";
    }
  }
}

}  // namespace
