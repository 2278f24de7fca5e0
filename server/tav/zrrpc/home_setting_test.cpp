// A change-request home that points wrong is named to the operator: one line on standard error with the
// setting, the folder and the reason at the first login that needs it, missing and unreadable told apart. The
// client learns only that no installation can be opened (reason 18), never a path of the server.
#include "server/tav/zrrpc/session_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

namespace {

using zrrpc_test::LoginRequest;
using zrrpc_test::RpcConnection;
using zrrpc_test::RpcReply;
using zrrpc_test::ServerProcess;
using zrrpc_test::XdrReader;

TEST(ZrrpcHomeSetting, AWrongHomeIsNamedWithItsPathAndReason) {
  wire::TempDir scratch("zrrpc_home_setting");
  const std::string missing = scratch.file("missing");
  const std::string empty = scratch.file("empty");
  const std::string closed = scratch.file("closed");
  const std::string garbage = scratch.file("garbage");
  for (const std::string& folder : {empty, closed, garbage}) {
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
  }
  {
    std::ofstream file(garbage + "/installation.zrdb");
    file << std::string(4096, 'x');
  }
  ASSERT_EQ(chmod(closed.c_str(), 0), 0);
  struct Case {
    const char* what;
    std::string home;
    std::string line;  // standard error, whole
  };
  const Case cases[] = {
      {"a missing folder", missing, "zrrpc: ZRSTORE_HOME " + missing + ": no such folder\n"},
      {"a folder this user may not read", closed,
       "zrrpc: ZRSTORE_HOME " + closed + ": not readable by this user (Permission denied)\n"},
      {"a folder without an installation", empty,
       "zrrpc: ZRSTORE_HOME " + empty +
           ": holds no installation (no installation.zrdb nor installation.pg); zrstore_build makes one\n"},
      {"an installation file that is no database", garbage,
       "zrrpc: ZRSTORE_HOME " + garbage +
           ": installation.zrdb is not a change-request installation (prepare: file is not a database)\n"},
  };
  for (const Case& c : cases) {
    if (geteuid() == 0 && c.home == closed) {
      continue;  // the superuser reads every folder
    }
    ServerProcess server;
    ASSERT_TRUE(server.start({}, {"ZRSTORE_HOME=" + c.home}));
    ASSERT_TRUE(server.read_handshake()) << c.what << ": " << server.standard_error();
    RpcConnection connection;
    ASSERT_TRUE(connection.connect_to("127.0.0.1", server.port()));
    // Twice: both logins are refused, the line is written once.
    for (uint32_t xid = 1; xid <= 2; ++xid) {
      RpcReply reply;
      ASSERT_TRUE(connection.call(
          xid, zrrpc_test::kProcLogin,
          zrrpc_test::login_arguments(LoginRequest("SAMPL/DEFCT", "alice", "sample-alice")), reply))
          << c.what;
      XdrReader in(reply.results);
      EXPECT_EQ(in.u32(), 1u) << c.what;
      const zrrpc_test::ErrorBody error = zrrpc_test::read_error_body(in);
      EXPECT_EQ(error.reason, 18) << c.what << ": " << error.message;
      EXPECT_EQ(error.message.find(c.home), std::string::npos) << c.what << ": " << error.message;
    }
    connection.close_connection();
    server.signal(SIGTERM);
    ASSERT_TRUE(server.wait_exit()) << c.what;
    EXPECT_EQ(server.standard_error(), c.line) << c.what;
  }
  chmod(closed.c_str(), 0700);
}

}  // namespace
