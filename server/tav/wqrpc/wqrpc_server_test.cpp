// The wqrpc program as its launcher sees it: started with a command line in a folder of its own, it prints
// one handshake line and serves ONC RPC on IPv4 and IPv6 at that port until it is shut down or signalled.
#include "server/tav/wqrpc/wqrpc_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using wqrpc_test::GARBAGE_ARGS;
using wqrpc_test::PROC_UNAVAIL;
using wqrpc_test::RpcConnection;
using wqrpc_test::RpcReply;
using wqrpc_test::ServerProcess;
using wqrpc_test::SUCCESS;
using wqrpc_test::XdrWriter;

// A server started with the given command line; stopped by the test's end if it still runs.
class WqrpcServer : public ::testing::Test {
 protected:
  // Returns once the handshake has been read, so a test may use the port and the announced pid
  // straight away. It must stay void, because the ASSERT macros leave the enclosing function with
  // a plain return.
  void start(const std::vector<std::string>& args = {}, const std::vector<std::string>& environment = {}) {
    ASSERT_TRUE(server_.start(args, environment));
    ASSERT_TRUE(server_.read_handshake()) << "stderr: " << server_.standard_error();
  }

  // googletest builds a new fixture object for each test, so no two tests share a server process.
  ServerProcess server_;
};

// Folds the exit status into the text, so that one comparison checks both: a command that fails
// yields "failed: " plus its output, which cannot equal any output the tests expect.
std::string run(const std::vector<std::string>& argv) {
  int status = 0;
  std::string out = wire::run_and_capture(argv, status);
  return status == 0 ? out : "failed: " + out;
}

// Asks with a client that is a process of its own, not with RpcConnection. The result comes
// through run(), so a probe that exits with a non-zero status also shows as a mismatch in the
// caller.
std::string tirpc_status(const char* host, int port, uint32_t procedure) {
  return run(
      {wqrpc_test::program_path("zrrpc_tirpc_probe"), host, std::to_string(port), std::to_string(procedure)});
}

// The universal address of a port on a host: "<host>.<high byte>.<low byte>".
std::string uaddr(const std::string& host, int port) {
  return host + "." + std::to_string(port / 256) + "." + std::to_string(port % 256);
}

TEST_F(WqrpcServer, WithoutOptionsTheHandshakeIsTheOnlyOutputUntilTheEnd) {
  start();
  EXPECT_EQ(server_.standard_output(), server_.handshake_text());
  EXPECT_GT(server_.port(), 0);
  EXPECT_EQ(server_.announced_pid(), server_.pid());
  ASSERT_TRUE(server_.shut_down());
  EXPECT_EQ(server_.exit_code(), 0);
  // Joins what was read before the shutdown with what came after it, so a single byte printed
  // while the server stops makes the comparison fail.
  EXPECT_EQ(server_.standard_output() + server_.rest_of_stdout(), server_.handshake_text());
}

TEST_F(WqrpcServer, OutsideClientsReachItOnBothFamilies) {
  start();
  // clnt_stat 0 is RPC_SUCCESS, 10 is RPC_PROCUNAVAIL.
  EXPECT_EQ(tirpc_status("127.0.0.1", server_.port(), 0), "status=0\n");
  EXPECT_EQ(tirpc_status("::1", server_.port(), 0), "status=0\n");
  EXPECT_EQ(tirpc_status("::1", server_.port(), 13), "status=0\n");
  // 34 is the first number past the last row, 33: the server is reached and replies, but has no
  // such procedure.
  EXPECT_EQ(tirpc_status("127.0.0.1", server_.port(), 34), "status=10\n");
  // The same through rpcinfo, which names the IPv6 transport "tcp6".
  for (const std::string& netid : {std::string("tcp"), std::string("tcp6")}) {
    const std::string host = netid == "tcp" ? "127.0.0.1" : "::1";
    // The last two arguments are the program number and its version. The expected sentence is
    // rpcinfo's own, and run() lets it through unchanged only when rpcinfo exits with status zero.
    EXPECT_EQ(run({"rpcinfo", "-a", uaddr(host, server_.port()), "-T", netid, "537073749", "1"}),
              "program 537073749 version 1 ready and waiting\n")
        << host;
  }
}

TEST_F(WqrpcServer, ProceduresAnswerAsTheirRowsSay) {
  start();
  RpcConnection connection;
  ASSERT_TRUE(connection.connect_to("::1", server_.port()));
  struct Case {
    const char* what;
    uint32_t procedure;
    std::string arguments;
    uint32_t accept_stat;
  };
  // The cases run in this order over one connection, so the closing ping shows that the refused
  // calls before it left the stream usable. Rows 33 and 34 pin the end of the procedure table from
  // both sides. In the truncated case the first word says 8 while only four bytes follow it.
  const Case cases[] = {
      {"ping", 0, "", SUCCESS},
      {"free_idle_resources reads nothing and answers no bytes", 13, "", SUCCESS},
      {"free_idle_resources ignores bytes it does not read", 13, XdrWriter().u32(7).bytes(), SUCCESS},
      {"destroy without its arguments", 11, "", GARBAGE_ARGS},
      {"compare_baselines without its arguments", 14, "", GARBAGE_ARGS},
      {"make_label without its arguments", 15, "", GARBAGE_ARGS},
      {"remove_label without its arguments", 16, "", GARBAGE_ARGS},
      {"make_merge_arrow without its arguments", 23, "", GARBAGE_ARGS},
      {"bind_activity without its arguments", 24, "", GARBAGE_ARGS},
      {"get_all_vobs without its arguments", 7, "", GARBAGE_ARGS},
      {"fetch_props without its arguments", 3, "", GARBAGE_ARGS},
      {"the last row without its arguments", 33, "", GARBAGE_ARGS},
      {"one above the last row", 34, "", PROC_UNAVAIL},
      {"the largest procedure number", 0xFFFFFFFFu, "", PROC_UNAVAIL},
      {"delete_state without its count", 2, XdrWriter().u32(0).bytes(), GARBAGE_ARGS},
      {"delete_state with a truncated correlator", 2, XdrWriter().u32(8).u32(1).bytes(), GARBAGE_ARGS},
      {"ping again: the connection still serves", 0, "", SUCCESS},
  };
  // Raised before each call, so the first goes out as 101 and no two calls share a number; a reply
  // belonging to an earlier call would fail the xid check below.
  uint32_t xid = 100;
  for (const Case& c : cases) {
    RpcReply reply;
    ASSERT_TRUE(connection.call(++xid, c.procedure, c.arguments, reply)) << c.what;
    EXPECT_EQ(reply.xid, xid) << c.what;
    // Zero means the message was accepted at the RPC level. That holds for the refused cases too:
    // an unknown procedure or undecodable arguments are reported in accept_stat, inside an
    // accepted reply.
    EXPECT_EQ(reply.reply_stat, 0u) << c.what;
    EXPECT_EQ(reply.accept_stat, c.accept_stat) << c.what;
    EXPECT_EQ(reply.results, "") << c.what;
  }
}

TEST_F(WqrpcServer, ShutdownAnswersEmptyThenEndsWithStatusZero) {
  start();
  RpcConnection connection;
  ASSERT_TRUE(connection.connect_to("127.0.0.1", server_.port()));
  RpcReply reply;
  ASSERT_TRUE(connection.call(1, wqrpc_test::kShutdown, "", reply));
  EXPECT_EQ(reply.accept_stat, SUCCESS);
  EXPECT_EQ(reply.results, "");
  connection.close_connection();
  ASSERT_TRUE(server_.wait_exit());
  EXPECT_TRUE(server_.exited_normally());
  EXPECT_EQ(server_.exit_code(), 0);
  // Read after the process has ended, because some of the lines looked for are written while the
  // server closes its sockets and leaves its loop. The loop below checks that each line is
  // present, not their order.
  const std::string log = server_.log_text();
  for (const char* line : {"Invoking this RPC: 1 (shutdown)", "Executing shutdown command, before svc_exit",
                           "Closed ipv6 socket", "Closed ipv4 socket", "Just after calling svc_run"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

TEST_F(WqrpcServer, JustExitEndsTheProcessAtShutdownWithoutAReply) {
  start({"-just_exit"});
  RpcConnection connection;
  ASSERT_TRUE(connection.connect_to("127.0.0.1", server_.port()));
  // Only sends the call. The helper that also reads a reply would fail here, since with this
  // option the connection ends without one.
  ASSERT_TRUE(connection.send_call(1, wqrpc_test::kShutdown));
  EXPECT_TRUE(connection.closed_without_data());
  ASSERT_TRUE(server_.wait_exit());
  EXPECT_TRUE(server_.exited_normally());
  EXPECT_EQ(server_.exit_code(), 0);
}

TEST(WqrpcSignals, HandledSignalsEndTheProcessWithStatusZero) {
  struct Case {
    std::vector<std::string> args;
    int signum;
    bool orderly;
  };
  // With -no_sig_handler, SIGINT and SIGHUP are still expected to be handled; SIGTERM under that
  // option kills the process and has a test of its own below. With -just_exit the handler runs but
  // the shutdown command does not, hence orderly is false.
  const Case cases[] = {
      {{}, SIGTERM, true},
      {{}, SIGINT, true},
      {{}, SIGABRT, true},
      {{}, SIGHUP, true},
      {{"-no_sig_handler"}, SIGINT, true},
      {{"-no_sig_handler"}, SIGHUP, true},
      {{"-just_exit"}, SIGTERM, false},
  };
  // Each case needs its own server, as the signal ends the process.
  for (const Case& c : cases) {
    ServerProcess server;
    ASSERT_TRUE(server.start(c.args));
    ASSERT_TRUE(server.read_handshake());
    server.signal(c.signum);
    ASSERT_TRUE(server.wait_exit()) << "signal " << c.signum;
    EXPECT_TRUE(server.exited_normally()) << "signal " << c.signum;
    EXPECT_EQ(server.exit_code(), 0) << "signal " << c.signum;
    const std::string log = server.log_text();
    EXPECT_NE(log.find("Executing signal handler"), std::string::npos) << log;
    // Compares two truth values, so the row that is not orderly also proves that the shutdown line
    // is absent.
    EXPECT_EQ(log.find("Executing shutdown command") != std::string::npos, c.orderly) << log;
  }
}

TEST_F(WqrpcServer, WithoutSignalHandlersTerminationIsNotAnOrderlyStop) {
  start({"-no_sig_handler"});
  server_.signal(SIGTERM);
  ASSERT_TRUE(server_.wait_exit());
  // The process dies from the signal itself, so there is no exit code to check, only the signal's
  // number.
  EXPECT_TRUE(server_.killed_by_signal());
  EXPECT_EQ(server_.term_signal(), SIGTERM);
}

TEST(WqrpcLogger, TheLogFileLiesInTheConfigurationFolderAndNoneWithoutTheLogger) {
  struct Case {
    const char* what;
    bool team_bin;
    bool no_logger;
  };
  const Case cases[] = {
      {"default folder", false, false},
      {"-team_bin", true, false},
      {"-no_yl_logger", false, true},
      {"-no_yl_logger with -team_bin", true, true},
  };
  // A fresh folder and a fresh server for each case, so a log file found afterwards can only come
  // from that case.
  for (const Case& c : cases) {
    wire::TempDir team_bin("wqrpc_team_bin");
    std::vector<std::string> args;
    if (c.team_bin) {
      args = {"-team_bin", team_bin.path()};
    }
    if (c.no_logger) {
      args.push_back("-no_yl_logger");
    }
    ServerProcess server;
    ASSERT_TRUE(server.start(args));
    ASSERT_TRUE(server.read_handshake()) << c.what << ": " << server.standard_error();
    RpcConnection connection;
    RpcReply reply;
    ASSERT_TRUE(connection.connect_to("127.0.0.1", server.port()));
    ASSERT_TRUE(connection.call(1, wqrpc_test::kFreeIdleResources, "", reply));
    connection.close_connection();
    ASSERT_TRUE(server.shut_down()) << c.what;
    EXPECT_EQ(server.exit_code(), 0) << c.what;
    // The name carries the port the server announced, so it can be built only after the handshake.
    const std::string name = "tavrpc_" + std::to_string(server.port()) + ".log";
    // By default the log is expected in the server's own folder; with -team_bin it moves to that
    // folder and the first stays empty; with -no_yl_logger both stay empty, even when -team_bin is
    // given too.
    const std::vector<std::string> expected_run =
        c.no_logger || c.team_bin ? std::vector<std::string>{} : std::vector<std::string>{name};
    const std::vector<std::string> expected_team_bin =
        c.team_bin && !c.no_logger ? std::vector<std::string>{name} : std::vector<std::string>{};
    // Whole listings are compared, so an extra file in either folder fails the test as much as a
    // missing log.
    EXPECT_EQ(wqrpc_test::folder_names(server.folder()), expected_run) << c.what;
    EXPECT_EQ(wqrpc_test::folder_names(team_bin.path()), expected_team_bin) << c.what;
    EXPECT_EQ(server.standard_error(), "") << c.what;
  }
}

TEST_F(WqrpcServer, CallsAreLoggedWithTheProcessIdentity) {
  start();
  RpcConnection connection;
  RpcReply reply;
  ASSERT_TRUE(connection.connect_to("127.0.0.1", server_.port()));
  ASSERT_TRUE(connection.call(1, 0, "", reply));
  ASSERT_TRUE(connection.call(2, wqrpc_test::kFreeIdleResources, "", reply));
  // The number past the table is what brings the "unknown method" line into the log; the call to
  // procedure 13 brings the lines about invoking and completing.
  ASSERT_TRUE(connection.call(3, 34, "", reply));
  connection.close_connection();
  ASSERT_TRUE(server_.shut_down());
  const std::string log = server_.log_text();
  const std::string pid = std::to_string(server_.pid());
  const std::vector<std::string> lines = {
      "Initialized YonLogManager (tavrpc.start_rpc_program() at tavrpc:",
      "Wrote Port number to stdout",
      "Entered tavrpc_disp (tavrpc.tavrpc_disp()",
      "ERROR TavRpc",
      "Exiting - unknown method",
      "Invoking this RPC: 13 (free_idle_resources) (tavrpc.tvrpc_invoke_method() at tavrpc:",
      "Before RPC  : Process identity = ",
      ", pid = " + pid + " (tavrpc.tvrpc_invoke_method() at wqrpc:900)",
      "RPC completed : Process identity = ",
      "Done invoking this RPC: 13",
      "Exiting ok ",
  };
  // Each fragment is looked for on its own anywhere in the log, so neither order nor adjacency is
  // checked here; the next test does that for calls without a row.
  for (const std::string& line : lines) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

// A call without a row (procedure 0, a number past the table) is answered after its lines are in the log: the
// entry lines and the closing line stand together, in order, when the answer arrives. The null call is a
// client asking whether the server is there: its line is no error.
TEST_F(WqrpcServer, AnUnservedCallIsLoggedBeforeItIsAnswered) {
  start();
  RpcConnection connection;
  ASSERT_TRUE(connection.connect_to("127.0.0.1", server_.port()));
  struct Case {
    uint32_t procedure;
    uint32_t accept_stat;
    const char* severity;
    const char* line;
  };
  const Case cases[] = {
      {0, SUCCESS, " DEBUG TavRpc [", "] Exiting - null procedure answered (tavrpc.tavrpc_disp() at tavrpc:"},
      {34, PROC_UNAVAIL, " ERROR TavRpc [", "] Exiting - unknown method (tavrpc.tavrpc_disp() at tavrpc:"},
      {0xFFFFFFFFu, PROC_UNAVAIL, " ERROR TavRpc [",
       "] Exiting - unknown method (tavrpc.tavrpc_disp() at tavrpc:"},
  };
  uint32_t xid = 0;
  for (const Case& c : cases) {
    RpcReply reply;
    ASSERT_TRUE(connection.call(++xid, c.procedure, "", reply)) << c.procedure;
    EXPECT_EQ(reply.accept_stat, c.accept_stat) << c.procedure;
    // Read while the server still runs and directly after the reply. Waiting or shutting down
    // first would hide a line written too late.
    const std::string log = server_.log_text();
    const std::string entered = "Entered tavrpc_disp (tavrpc.tavrpc_disp() at tavrpc:";
    // Searches from the end, because the log also holds the entry lines of the earlier cases; the
    // last one belongs to the call just answered.
    const size_t last_entry = log.rfind(entered);
    ASSERT_NE(last_entry, std::string::npos) << log;
    const size_t line_end = log.find('\n', last_entry);
    ASSERT_NE(line_end, std::string::npos) << log;
    const std::string rest = log.substr(line_end + 1);
    EXPECT_NE(rest.find(c.severity), std::string::npos) << rest;
    EXPECT_NE(rest.find(c.line), std::string::npos) << rest;
    // Exactly one line break after the entry line means one complete closing line and no second
    // one, so the severity and the text found above belong to the same line.
    EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 1) << rest;
  }
  connection.close_connection();
  ASSERT_TRUE(server_.shut_down());
}

// A setting that points wrong is named on standard error, with its path and the reason, in one line; the log
// says it too. The server never makes a site: a home without one stays without one.
TEST(WqrpcSettings, AWrongSettingIsNamedWithItsPathAndReason) {
  wire::TempDir scratch("wqrpc_settings");
  // Only the path is formed; the folder is never created, and the end of each started case checks
  // that the server did not create it either.
  const std::string missing = scratch.file("missing");
  const std::string empty = scratch.file("empty");
  const std::string closed = scratch.file("closed");
  ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(closed.c_str(), 0700), 0);
  ASSERT_EQ(chmod(closed.c_str(), 0), 0);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    std::string line;  // what standard error holds, whole
    bool starts;
  };
  const Case cases[] = {
      {"-team_bin names a missing folder",
       {"-team_bin", missing},
       {},
       "wqrpc: -team_bin " + missing + ": no log file can be made there: no such folder\n",
       false},
      {"VCSTORE_HOME names a missing folder",
       {},
       {"VCSTORE_HOME=" + missing},
       "wqrpc: VCSTORE_HOME " + missing + ": no such folder\n",
       true},
      {"VCSTORE_HOME names a folder without a site",
       {},
       {"VCSTORE_HOME=" + empty},
       "wqrpc: VCSTORE_HOME " + empty + ": holds no site (no site.db); vcstore_build makes one\n",
       true},
      {"VCSTORE_HOME names a folder this user may not read",
       {},
       {"VCSTORE_HOME=" + closed},
       "wqrpc: VCSTORE_HOME " + closed + ": not readable by this user (Permission denied)\n",
       true},
  };
  for (const Case& c : cases) {
    if (geteuid() == 0 && c.environment == std::vector<std::string>{"VCSTORE_HOME=" + closed}) {
      continue;  // the superuser reads every folder
    }
    ServerProcess server;
    ASSERT_TRUE(server.start(c.args, c.environment)) << c.what;
    // A wrong -team_bin stops the program before the handshake, so standard output must be empty
    // and there is no port to connect to. A wrong VCSTORE_HOME lets it start, and the message is
    // checked after calls that need a site.
    if (!c.starts) {
      ASSERT_TRUE(server.wait_exit()) << c.what;
      EXPECT_EQ(server.exit_code(), 255) << c.what;
      EXPECT_EQ(server.standard_output(), "") << c.what;
      EXPECT_EQ(server.standard_error(), c.line) << c.what;
      continue;
    }
    ASSERT_TRUE(server.read_handshake()) << c.what << ": " << server.standard_error();
    RpcConnection connection;
    ASSERT_TRUE(connection.connect_to("127.0.0.1", server.port()));
    // Twice: the second call is refused as the first was, and the line is not written again.
    for (uint32_t xid = 1; xid <= 2; ++xid) {
      RpcReply reply;
      ASSERT_TRUE(connection.call(xid, wqrpc_test::kGetWqRegion, XdrWriter().u32(0).bytes(), reply))
          << c.what;
      // SUCCESS speaks for the RPC layer alone: the call was decoded and answered. A refusal by
      // the procedure travels in the results, not in this status.
      EXPECT_EQ(reply.accept_stat, SUCCESS) << c.what;
    }
    connection.close_connection();
    ASSERT_TRUE(server.shut_down()) << c.what;
    // An exact match, so a line repeated by the second call would fail here.
    EXPECT_EQ(server.standard_error(), c.line) << c.what;
    // The final line break is cut off, since within the log the message may be followed by more
    // text on its line.
    EXPECT_NE(server.log_text().find(c.line.substr(0, c.line.size() - 1)), std::string::npos) << c.what;
    EXPECT_FALSE(std::filesystem::exists(missing)) << c.what;
    EXPECT_EQ(wqrpc_test::folder_names(empty), std::vector<std::string>{}) << c.what;
  }
  // Gives the owner access again, because a folder with mode 0 cannot be listed by an ordinary
  // user when the scratch folder is cleared.
  chmod(closed.c_str(), 0700);
}

}  // namespace
