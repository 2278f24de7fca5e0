// A change-request home that points wrong is named to the operator: one line on standard error with the
// setting, the folder and the reason at the first login that needs it, missing and unreadable told apart. The
// client learns only that no installation can be opened (reason 18), never a path of the server.
#include "server/tav/zrrpc/session_test_support.h"

#include "platform/storecommon/pg_db.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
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

// The value of a keyword of a connection string of "key=value" words, a value quoted or plain.
std::string keyword_value(const std::string& conninfo, const std::string& key) {
  const size_t at = (" " + conninfo).find(" " + key + "=");
  if (at == std::string::npos) return std::string();
  size_t i = at + key.size() + 1;
  if (i >= conninfo.size() || conninfo[i] != '\'') return conninfo.substr(i, conninfo.find(' ', i) - i);
  std::string value;
  for (++i; i < conninfo.size() && conninfo[i] != '\''; ++i) {
    if (conninfo[i] == '\\' && i + 1 < conninfo.size()) ++i;
    value += conninfo[i];
  }
  return value;
}

// A port of this machine that nobody listens on: bound, then let go.
int closed_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

// A home naming a database the server cannot use: the operator reads on standard error why (the setting's
// mode, the database server's own words with its host, port, login and password file); the client, which
// has not logged on, learns no more than that no installation can be opened (reason 18).
TEST(ZrrpcHomeSetting, ARefusedSettingOrDatabaseIsToldToTheOperatorAlone) {
  wire::TempDir scratch("zrrpc_home_refusal");
  const std::string passfile = scratch.file("hidden_pgpass");
  {
    std::ofstream file(passfile);
    file << "*:*:*:zr_hidden_login:not-the-password\n";
  }
  ASSERT_EQ(chmod(passfile.c_str(), 0600), 0);
  const std::string port = std::to_string(closed_port());
  struct Case {
    const char* what;
    std::string setting;
    mode_t mode;
    std::vector<std::string> told;    // on standard error, each
    std::vector<std::string> hidden;  // from the client, each
  };
  std::vector<Case> cases = {
      {"a setting others may read",
       "dbname=zr_hidden_db",
       0644,
       {"installation.pg is open to others (mode 0644): the database setting of the home folder must be its "
        "owner's alone (mode 0600)"},
       {"0644", "zr_hidden_db"}},
      {"a database server nobody listens on",
       "host=127.0.0.1 port=" + port +
           " user=zr_hidden_login dbname=zr_hidden_db passfile=" + storecommon::conninfo_value(passfile),
       0600,
       {"cannot connect to the database server: ", "127.0.0.1", port},
       {"127.0.0.1", port, "zr_hidden_login", "zr_hidden_db", "hidden_pgpass"}},
  };
  // The tests' cluster, where it runs, refuses the login with the words that name it and the password file.
  const char* cluster = std::getenv("TAV_TEST_PG");
  if (cluster != nullptr && *cluster != '\0') {
    const std::string socket_folder = keyword_value(cluster, "host");
    cases.push_back(
        {"a login the database server refuses",
         "host=" + storecommon::conninfo_value(socket_folder) + " port=" + keyword_value(cluster, "port") +
             " user=zr_hidden_login dbname=postgres passfile=" + storecommon::conninfo_value(passfile),
         0600,
         {"zr_hidden_login", passfile},
         {socket_folder, "zr_hidden_login", "hidden_pgpass", "5432"}});
  }
  int n = 0;
  for (const Case& c : cases) {
    const std::string home = scratch.file("home" + std::to_string(++n));
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    {
      std::ofstream file(home + "/installation.pg");
      file << c.setting << "\n";
    }
    ASSERT_EQ(chmod((home + "/installation.pg").c_str(), c.mode), 0);
    ServerProcess server;
    ASSERT_TRUE(server.start({}, {"ZRSTORE_HOME=" + home, "ZRSTORE_PG_CONNECT_TIMEOUT=5"}));
    ASSERT_TRUE(server.read_handshake()) << c.what << ": " << server.standard_error();
    RpcConnection connection;
    ASSERT_TRUE(connection.connect_to("127.0.0.1", server.port()));
    RpcReply reply;
    ASSERT_TRUE(connection.call(
        1, zrrpc_test::kProcLogin,
        zrrpc_test::login_arguments(LoginRequest("SAMPL/DEFCT", "alice", "sample-alice")), reply))
        << c.what;
    XdrReader in(reply.results);
    EXPECT_EQ(in.u32(), 1u) << c.what;
    const zrrpc_test::ErrorBody error = zrrpc_test::read_error_body(in);
    EXPECT_EQ(error.reason, 18) << c.what << ": " << error.message;
    EXPECT_EQ(error.message.find(home), std::string::npos) << c.what << ": " << error.message;
    for (const std::string& hidden : c.hidden)
      EXPECT_EQ(error.message.find(hidden), std::string::npos)
          << c.what << ": " << hidden << " in " << error.message;
    connection.close_connection();
    server.signal(SIGTERM);
    ASSERT_TRUE(server.wait_exit()) << c.what;
    const std::string told = server.standard_error();
    EXPECT_NE(told.find("zrrpc: ZRSTORE_HOME " + home + ": "), std::string::npos) << c.what << ": " << told;
    for (const std::string& line : c.told)
      EXPECT_NE(told.find(line), std::string::npos) << c.what << ": " << line << " not in " << told;
  }
}

}  // namespace
