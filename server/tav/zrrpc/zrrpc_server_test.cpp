// The zrrpc program as its launcher sees it: started with a command line, it prints one handshake line and
// serves ONC RPC on IPv4 and IPv6 at that port until it is shut down or signalled.
#include "server/tav/zrrpc/zrrpc_test_support.h"

#include "server/tav/zrrpc/server_settings.h"
#include "server/tav/zrrpc/zrrpc_server.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace {

using zrrpc_test::RpcConnection;
using zrrpc_test::RpcReply;
using zrrpc_test::ServerProcess;

// The procedure number that stops the server; procedure 0, used elsewhere in these tests, is the
// null procedure that does nothing but answer.
constexpr uint32_t kShutdown = 1;

// A server started without options, stopped by the test's end if it still runs.
class RunningServer : public ::testing::Test {
 protected:
  // Returns once the handshake has been read. The server writes that line after its sockets listen
  // and its threads run, so a test may connect at once. A failed ASSERT leaves only this helper,
  // not the test that called it.
  void start(const std::vector<std::string>& args = {}, const std::vector<std::string>& environment = {}) {
    ASSERT_TRUE(server_.start(args, environment));
    ASSERT_TRUE(server_.read_handshake())
        << "stdout: " << server_.standard_output() << "\nstderr: " << server_.standard_error();
  }

  ServerProcess server_;
};

// Asks through a separate client program. An RPC error is still a successful run of the probe,
// which prints it, for example "status=10"; a probe that fails itself gets a prefix, so it can
// never equal an expected status and its output shows in the failure message.
std::string tirpc_status(const char* host, int port, int procedure) {
  int status = 0;
  std::string out = zrrpc_test::run_and_capture(
      {zrrpc_test::program_path("zrrpc_tirpc_probe"), host, std::to_string(port), std::to_string(procedure)},
      status);
  return status == 0 ? out : "probe failed: " + out;
}

TEST_F(RunningServer, HandshakeIsTheOnlyLineOnStandardOutput) {
  // Every diagnostic switched on must still leave standard output to the handshake line alone.
  start({}, {"ZR_DIAGNOSTICS=66,19,36"});
  // Compares the whole output, not a part of it, so a single stray diagnostic line fails the test.
  EXPECT_EQ(server_.standard_output(),
            "port=" + std::to_string(server_.port()) + ";pid=" + std::to_string(server_.pid()) + ";\n");
  // No -port option was given, so the exact number cannot be known here.
  EXPECT_GT(server_.port(), 0);
  RpcConnection connection;
  ASSERT_TRUE(connection.connect_to("127.0.0.1", server_.port()));
  RpcReply reply;
  ASSERT_TRUE(connection.call(7, kShutdown, "", reply));
  connection.close_connection();
  ASSERT_TRUE(server_.wait_exit());
  EXPECT_EQ(server_.exit_code(), 0);
  // Checked again after the end, because the stop writes many diagnostics of its own and none of
  // them may reach standard output.
  EXPECT_EQ(server_.standard_output(),
            "port=" + std::to_string(server_.port()) + ";pid=" + std::to_string(server_.pid()) + ";\n");
  std::string diagnostics = server_.standard_error();
  // These texts follow the stop from the request to the closed sockets. The last one is traced
  // after ks_svc_run has returned, so it shows that the service loop really ended.
  EXPECT_NE(diagnostics.find("ZRRPC: Start shutdown ()"), std::string::npos) << diagnostics;
  EXPECT_NE(diagnostics.find("ZRRPC: Info: (zrrpc_shutdown)"), std::string::npos) << diagnostics;
  EXPECT_NE(diagnostics.find("ZRRPC: Closed ipv6 socket"), std::string::npos) << diagnostics;
  EXPECT_NE(diagnostics.find("ZRRPC: Closed ipv4 socket"), std::string::npos) << diagnostics;
  EXPECT_NE(diagnostics.find("ZRRPC: Just after calling svc_run"), std::string::npos) << diagnostics;
}

TEST_F(RunningServer, OutsideClientCallsNullProcedureOnBothFamilies) {
  start();
  // clnt_stat 0 is RPC_SUCCESS, 10 is RPC_PROCUNAVAIL.
  EXPECT_EQ(tirpc_status("127.0.0.1", server_.port(), 0), "status=0\n");
  EXPECT_EQ(tirpc_status("::1", server_.port(), 0), "status=0\n");
  // Numbers without a served procedure, 31 and 1000, must be answered with an error rather than
  // left to time out.
  EXPECT_EQ(tirpc_status("127.0.0.1", server_.port(), 31), "status=10\n");
  EXPECT_EQ(tirpc_status("::1", server_.port(), 1000), "status=10\n");
}

TEST_F(RunningServer, UnavailableProceduresKeepTheConnectionServing) {
  start();
  RpcConnection connection;
  ASSERT_TRUE(connection.connect_to("::1", server_.port()));
  struct Case {
    uint32_t procedure;
    uint32_t accept_stat;
  };
  // The rows run in order over one connection. The closing null call succeeds only if the refused
  // calls before it, including the one with undecodable arguments, left the record stream intact.
  const Case cases[] = {
      {0, zrrpc_test::SUCCESS},
      {31, zrrpc_test::PROC_UNAVAIL},
      {1000, zrrpc_test::PROC_UNAVAIL},
      {0xFFFFFFFFu, zrrpc_test::PROC_UNAVAIL},
      // A served procedure whose arguments do not decode.
      {3, zrrpc_test::GARBAGE_ARGS},
      {0, zrrpc_test::SUCCESS},
  };
  // Incremented before each call, so the six rows use 101 to 106 and a reply left over from an
  // earlier call is noticed.
  uint32_t xid = 100;
  for (const Case& c : cases) {
    RpcReply reply;
    ASSERT_TRUE(connection.call(++xid, c.procedure, "", reply)) << "procedure " << c.procedure;
    EXPECT_EQ(reply.xid, xid);
    // Zero means the message was accepted. Even an unavailable procedure is reported that way,
    // with the error in accept_stat, and not as a denied message.
    EXPECT_EQ(reply.reply_stat, 0u);
    EXPECT_EQ(reply.accept_stat, c.accept_stat) << "procedure " << c.procedure;
    EXPECT_EQ(reply.results, "") << "procedure " << c.procedure;
  }
}

TEST_F(RunningServer, ShutdownAnswersEmptyAndEndsWithStatusZero) {
  start();
  // Stays connected and idle over the other address family while the shutdown is served, so the
  // request meets a server with more than one open connection.
  RpcConnection other;
  ASSERT_TRUE(other.connect_to("127.0.0.1", server_.port()));
  RpcConnection connection;
  ASSERT_TRUE(connection.connect_to("::1", server_.port()));
  RpcReply reply;
  ASSERT_TRUE(connection.call(1, kShutdown, "", reply));
  EXPECT_EQ(reply.accept_stat, zrrpc_test::SUCCESS);
  EXPECT_EQ(reply.results, "");
  connection.close_connection();
  other.close_connection();
  ASSERT_TRUE(server_.wait_exit());
  // Tells a real exit from a death by signal; the exit code below has a meaning only for the
  // former.
  EXPECT_TRUE(server_.exited_normally());
  EXPECT_EQ(server_.exit_code(), 0);
}

// The reply to shutdown must be on the wire before the process ends, also when the diagnostics slow the stop
// down: 500 fresh servers, started as the launcher starts them with diagnostics on, eight at a time.
TEST(ZrrpcShutdown, FiveHundredShutdownsInARowEachAnswerBeforeTheEnd) {
  constexpr int kServers = 500;
  constexpr int kAtOnce = 8;
  // Shared counter from which the runners take server numbers; each number goes to exactly one
  // runner.
  std::atomic<int> next{0};
  std::atomic<int> answered{0};
  // Sized before the threads start and never resized. Each runner writes only the slots of the
  // numbers it took, so the strings need no lock.
  std::vector<std::string> failures(kServers);
  std::vector<std::thread> runners;
  for (int r = 0; r < kAtOnce; ++r) {
    runners.emplace_back([&] {
      // Both the start and the step of the loop claim a number. Each of the eight runners stops on
      // a number of 500 or more, so `next` ends at 508 while the servers are still exactly 0 to
      // 499.
      for (int i = next++; i < kServers; i = next++) {
        ServerProcess server;
        if (!server.start({}, {"ZR_DIAGNOSTICS=66"}) || !server.read_handshake()) {
          failures[i] = "no handshake";
          // Still passes through the loop's step, so the runner goes on with a new number.
          continue;
        }
        RpcConnection connection;
        RpcReply reply;
        // Even numbers use IPv4 and odd ones IPv6, 250 servers each.
        if (!connection.connect_to(i % 2 == 0 ? "127.0.0.1" : "::1", server.port())) {
          failures[i] = "no connection";
        } else if (!connection.call(static_cast<uint32_t>(i + 1), kShutdown, "", reply)) {
          failures[i] = "no reply";
        } else if (reply.accept_stat != zrrpc_test::SUCCESS || reply.results != "") {
          failures[i] = "a wrong reply";
        } else {
          // Counts the reply alone. How the process ended is judged separately below, so a server
          // can be counted here and still have a failure text.
          ++answered;
        }
        // Done on the failing paths too, before the wait for the process to end.
        connection.close_connection();
        if (!server.wait_exit() || server.exit_code() != 0) {
          // Appends instead of overwriting, so the first cause stays visible, as in "no reply, no
          // orderly end".
          failures[i] += failures[i].empty() ? "no orderly end" : ", no orderly end";
        }
      }
    });
  }
  // The joins must come before the checks: only then are all writes to `failures` finished and
  // visible to this thread.
  for (std::thread& runner : runners) {
    runner.join();
  }
  // Expectations run here, on one thread, and name each server that failed.
  for (int i = 0; i < kServers; ++i) {
    EXPECT_EQ(failures[i], "") << "server " << i;
  }
  EXPECT_EQ(answered.load(), kServers);
}

TEST_F(RunningServer, JustExitEndsTheProcessWithoutAReply) {
  start({"-just_exit"});
  RpcConnection connection;
  ASSERT_TRUE(connection.connect_to("127.0.0.1", server_.port()));
  // Only sends the request; waiting for a reply, as call does, would not fit a server that gives
  // none.
  ASSERT_TRUE(connection.send_call(1, kShutdown));
  // The connection has to end without a single byte: the process went away before any answer was
  // written.
  EXPECT_TRUE(connection.closed_without_data());
  ASSERT_TRUE(server_.wait_exit());
  // Leaving at once is still a regular end, so the status stays 0.
  EXPECT_EQ(server_.exit_code(), 0);
}

TEST_F(RunningServer, SignalsStopTheServerWithStatusZero) {
  struct Case {
    std::vector<std::string> args;
    int signum;
  };
  // With -no_sig_handler only SIGINT and SIGHUP appear, because these two keep their handling
  // under that option. What SIGTERM does then is the subject of the next test.
  const Case cases[] = {
      {{}, SIGTERM},
      {{}, SIGINT},
      {{}, SIGABRT},
      {{}, SIGHUP},
      {{"-no_sig_handler"}, SIGINT},
      {{"-no_sig_handler"}, SIGHUP},
      {{"-just_exit"}, SIGTERM},
  };
  for (const Case& c : cases) {
    // Every row ends its process, so each starts a new one with its own options and the fixture's
    // server stays unstarted.
    ServerProcess server;
    ASSERT_TRUE(server.start(c.args, {"ZR_DIAGNOSTICS=66:0"}));
    ASSERT_TRUE(server.read_handshake());
    server.signal(c.signum);
    ASSERT_TRUE(server.wait_exit()) << "signal " << c.signum;
    EXPECT_TRUE(server.exited_normally()) << "signal " << c.signum;
    EXPECT_EQ(server.exit_code(), 0) << "signal " << c.signum;
    std::string diagnostics = server.standard_error();
    // The number in the text ties the trace to the signal sent in this row.
    EXPECT_NE(diagnostics.find("Executing signal handler 'tavrpc_interrupt': signum (" +
                               std::to_string(c.signum) + ")"),
              std::string::npos)
        << diagnostics;
    // This is the first text of the orderly stop. Its absence shows that the stop was skipped,
    // even though the exit status is the same.
    bool orderly = diagnostics.find("Executing shutdown command, svc_exit...") != std::string::npos;
    // An orderly stop is expected unless the first option is -just_exit. The test for empty
    // arguments has to come first, since args[0] does not exist in the rows without options.
    EXPECT_EQ(orderly, c.args.empty() || c.args[0] != "-just_exit") << diagnostics;
  }
}

TEST_F(RunningServer, WithoutSignalHandlersTerminationIsNotAnOrderlyStop) {
  start({"-no_sig_handler"});
  server_.signal(SIGTERM);
  ASSERT_TRUE(server_.wait_exit());
  // Nothing in the server takes SIGTERM here, so the system's default action ends it and the
  // parent sees a signal instead of an exit status.
  EXPECT_TRUE(server_.killed_by_signal());
  EXPECT_EQ(server_.term_signal(), SIGTERM);
}

// Many clients at once, each on its own connection, with several calls each.
void serve_many_clients(int port) {
  constexpr int kClients = 32;
  constexpr int kCallsEach = 5;
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    // The client number is captured by value because the loop changes it while the threads run;
    // the counter can be shared by reference because all threads are joined before it goes out of
    // scope.
    clients.emplace_back([&answered, port, c] {
      RpcConnection connection;
      if (!connection.connect_to(c % 2 == 0 ? "127.0.0.1" : "::1", port)) {
        // Needs no report of its own: the five calls of this client are missing from the total
        // checked at the end.
        return;
      }
      for (int i = 0; i < kCallsEach; ++i) {
        RpcReply reply;
        // Unique over all clients as long as a client makes fewer than 100 calls: client 31 uses
        // 3100 to 3104. A reply delivered to the wrong connection therefore does not match.
        uint32_t xid = static_cast<uint32_t>(c * 100 + i);
        if (connection.call(xid, 0, "", reply) && reply.xid == xid &&
            reply.accept_stat == zrrpc_test::SUCCESS) {
          ++answered;
        }
      }
    });
  }
  for (std::thread& client : clients) {
    client.join();
  }
  // All 32 times 5 calls, 160 in total, must have been answered with their own number.
  EXPECT_EQ(answered.load(), kClients * kCallsEach);
}

TEST_F(RunningServer, ServesThirtyTwoClientsAtOnceWithTheDefaultWorkers) {
  start();
  serve_many_clients(server_.port());
}

TEST_F(RunningServer, ServesThirtyTwoClientsAtOnceWithFourWorkers) {
  // Eight clients for each worker, so connections have to be served although they far outnumber
  // the threads.
  start({"-worker_threads", "4"});
  serve_many_clients(server_.port());
}

TEST_F(RunningServer, ListensOnTheRequestedPortForBothFamilies) {
  // Find a port that both families can bind right now, then ask the server for it.
  int probe = socket(AF_INET6, SOCK_STREAM, 0);
  ASSERT_GE(probe, 0);
  int on = 1;
  // Keeps the probe on IPv6 alone, so it does not claim the IPv4 side of the port as well.
  setsockopt(probe, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  // Zeroed, so the port is 0 and bind lets the kernel choose a free one.
  sockaddr_in6 address = {};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  // Reads back the port that the kernel chose; until this call the structure still holds 0.
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  int port = ntohs(address.sin6_port);
  // Has to be closed before the server starts, which binds the same number.
  close(probe);

  start({"-port", std::to_string(port)});
  EXPECT_EQ(server_.port(), port);
  EXPECT_EQ(tirpc_status("127.0.0.1", port, 0), "status=0\n");
  EXPECT_EQ(tirpc_status("::1", port, 0), "status=0\n");
}

// Holds one port on both families while it lives. The kernel picks the port for IPv6; another process may
// hold the same number on IPv4, so it picks again until both binds succeed.
class HeldPort {
 public:
  HeldPort() {
    // Ends as soon as the IPv4 socket is held, which is the last step of a successful attempt, or
    // after 50 attempts. The caller has to ask held() which of the two it was.
    for (int attempt = 0; attempt < 50 && v4_ < 0; ++attempt) {
      v6_ = socket(AF_INET6, SOCK_STREAM, 0);
      int on = 1;
      // Without this the IPv6 wildcard socket could take the IPv4 side too, and the IPv4 bind
      // below would then fail against this object's own socket.
      setsockopt(v6_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
      sockaddr_in6 address6 = {};
      address6.sin6_family = AF_INET6;
      // Port 0 asks the kernel for a free number. The socket also listens, so it occupies the port
      // the way a running server would.
      if (bind(v6_, reinterpret_cast<sockaddr*>(&address6), sizeof address6) != 0 || listen(v6_, 1) != 0) {
        close(v6_);
        // Marks the descriptor as closed, so the destructor cannot close a number that may by then
        // belong to something else.
        v6_ = -1;
        continue;
      }
      socklen_t length = sizeof address6;
      getsockname(v6_, reinterpret_cast<sockaddr*>(&address6), &length);
      port_ = ntohs(address6.sin6_port);
      v4_ = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address4 = {};
      address4.sin_family = AF_INET;
      // The number obtained for IPv6, turned back into network byte order for the IPv4 address.
      address4.sin_port = htons(static_cast<uint16_t>(port_));
      if (bind(v4_, reinterpret_cast<sockaddr*>(&address4), sizeof address4) != 0 || listen(v4_, 1) != 0) {
        // Gives up both sockets, because the IPv6 one holds a number that is of no use without its
        // IPv4 partner. Setting v4_ to -1 keeps the loop going, and the next attempt gets a new
        // port.
        close(v4_);
        close(v6_);
        v4_ = -1;
        v6_ = -1;
      }
    }
  }
  ~HeldPort() {
    release_ipv6();
    if (v4_ >= 0) {
      close(v4_);
    }
  }
  // Looks at the IPv4 socket only, so it remains true after release_ipv6.
  bool held() const { return v4_ >= 0; }
  int port() const { return port_; }
  // May be called more than once: the first call resets the descriptor, so the call from the
  // destructor then does nothing.
  void release_ipv6() {
    if (v6_ >= 0) {
      close(v6_);
      v6_ = -1;
    }
  }

 private:
  int v6_ = -1;
  int v4_ = -1;
  // Keeps its value after release_ipv6, since a test asks the server for this very number
  // afterwards.
  int port_ = 0;
};

TEST(ZrrpcStartUp, NoListeningSocketMeansNoHandshakeAndStatus255) {
  HeldPort held;
  ASSERT_TRUE(held.held()) << "no port was free on both families";
  int port = held.port();

  // Sends the trace to a file, which leaves standard error to the two refusals that are compared
  // in full below.
  zrrpc_test::TempPath diagnostics("zrrpc_no_socket");
  ServerProcess server;
  ASSERT_TRUE(server.start({"-port", std::to_string(port)},
                           {"ZR_DIAGNOSTICS=66", "ZR_DIAGNOSTICS_FILE=" + diagnostics.path()}));
  ASSERT_TRUE(server.wait_exit());
  // The program returns -1, of which the parent receives the low eight bits, 255.
  EXPECT_EQ(server.exit_code(), 255);
  EXPECT_EQ(server.standard_output(), "");
  // Besides the trace, one line per family names the port that could not be bound.
  const std::string taken = std::to_string(port) + ": Address already in use\n";
  // The order matters in this comparison: the IPv6 line comes first, then the IPv4 line.
  EXPECT_EQ(server.standard_error(),
            "Cannot listen on IPv6 port " + taken + "Cannot listen on IPv4 port " + taken);
  std::string traced = zrrpc_test::read_file(diagnostics.path());
  EXPECT_NE(traced.find("ZRRPC: Exiting with -1, creating socket(s)\n"), std::string::npos) << traced;
}

TEST(ZrrpcStartUp, AnIPv4PortTakenIsNamedAndIPv6AloneServes) {
  HeldPort held;
  ASSERT_TRUE(held.held()) << "no port was free on both families";
  // Frees one side only, so the server can bind IPv6 while IPv4 at the same number is still taken.
  held.release_ipv6();
  ServerProcess server;
  ASSERT_TRUE(server.start({"-port", std::to_string(held.port())}));
  // One family is enough to serve: the handshake still comes, with the requested port.
  ASSERT_TRUE(server.read_handshake()) << server.standard_error();
  EXPECT_EQ(server.port(), held.port());
  EXPECT_EQ(server.standard_error(),
            "Cannot listen on IPv4 port " + std::to_string(held.port()) + ": Address already in use\n");
  EXPECT_EQ(tirpc_status("::1", held.port(), 0), "status=0\n");
}

// Every refused option: its exact text on standard error without a line end, nothing on standard output,
// exit status -1 (255 to the parent) and no socket: the process ends before any handshake.
TEST(ZrrpcCommandLine, RefusedOptionsPrintTheirTextAndExit255) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // A readable number can get a different text from an unreadable one: 0 and -3 workers are
  // "greater than zero" refusals, while 1025 and "x" share the "valid integer" one. 2147483648 is
  // one more than the largest 32-bit integer. The last row puts accepted options before the faulty
  // one, to show that reading goes on until the first refusal.
  const Case cases[] = {
      {{"-port"}, "Must specify a number with -port option"},
      {{"-port", "abc"},
       "Must specify a valid integer with -port option: abc (-port takes a whole number from 0 to 65535)"},
      {{"-port", "99999999999"},
       "Must specify a valid integer with -port option: 99999999999 (-port takes a whole number from 0 to "
       "65535)"},
      {{"-team_bin"}, "Must specify full team/bin directory with -team_bin option"},
      {{"-worker_threads"}, "Must specify a number with -worker_threads option"},
      {{"-worker_threads", "x"},
       "Must specify a valid integer with -worker_threads option: x (-worker_threads takes a whole number "
       "from 1 to 1024)"},
      {{"-worker_threads", "0"},
       "worker thread count must be greater than zero (-worker_threads takes a whole number from 1 to 1024)"},
      {{"-worker_threads", "-3"},
       "worker thread count must be greater than zero (-worker_threads takes a whole number from 1 to 1024)"},
      {{"-arm"}, "Must specify number with -arm option"},
      {{"-arm", "x"},
       "Must specify a valid integer with -arm option: x (-arm takes a whole number from 0 to 3)"},
      {{"-arm", "4"},
       "ARM level must be from 0 to 3 with -arm option: 4 (-arm takes a whole number from 0 to 3)"},
      {{"-arm", "-1"},
       "ARM level must be from 0 to 3 with -arm option: -1 (-arm takes a whole number from 0 to 3)"},
      {{"-test_crash"}, "Must specify number with -test_crash option"},
      {{"-test_crash", "x"},
       "Must specify a valid integer with -test_crash option: x (-test_crash takes a whole number from "
       "-2147483648 to 2147483647)"},
      {{"-on_error"}, "Must specify number with -on_error option"},
      {{"-on_error", "x"},
       "Must specify a valid integer with -on_error option: x (-on_error takes a whole number from "
       "-2147483648 to 2147483647)"},
      {{"-win_crash_handler"}, "Must specify number with -win_crash_handler option"},
      {{"-win_crash_handler", "x"},
       "Must specify a valid integer with -win_crash_handler option: x (-win_crash_handler takes a number "
       "from -1 to 0xffffffff, in decimal or in hex (0x20))"},
      {{"-create_crash_dump"}, "Must specify number with -create_crash_dump option"},
      {{"-create_crash_dump", "x"},
       "Must specify a valid integer with -create_crash_dump option: x (-create_crash_dump takes a whole "
       "number from -2147483648 to 2147483647)"},
      {{"-max_crash_dump_count"}, "Must specify number with -max_crash_dump_count option"},
      {{"-max_crash_dump_count", "-"},
       "Must specify a valid integer with -max_crash_dump_count option: - (-max_crash_dump_count takes a "
       "whole number from -2147483648 to 2147483647)"},
      {{"-max_crash_dump_count", "2147483648"},
       "Must specify a valid integer with -max_crash_dump_count option: 2147483648 (-max_crash_dump_count "
       "takes a whole number from -2147483648 to 2147483647)"},
      // Numbers are read whole and within their range: never in part, never wrapped.
      {{"-port", "0x"},
       "Must specify a valid integer with -port option: 0x (-port takes a whole number from 0 to 65535)"},
      {{"-port", "70000"},
       "Must specify a valid integer with -port option: 70000 (-port takes a whole number from 0 to 65535)"},
      {{"-port", "-1"},
       "Must specify a valid integer with -port option: -1 (-port takes a whole number from 0 to 65535)"},
      {{"-worker_threads", "4abc"},
       "Must specify a valid integer with -worker_threads option: 4abc (-worker_threads takes a whole number "
       "from 1 to 1024)"},
      {{"-worker_threads", "1025"},
       "Must specify a valid integer with -worker_threads option: 1025 (-worker_threads takes a whole number "
       "from 1 to 1024)"},
      {{"-win_crash_handler", "0x20z"},
       "Must specify a valid integer with -win_crash_handler option: 0x20z (-win_crash_handler takes a "
       "number from -1 to 0xffffffff, in decimal or in hex (0x20))"},
      {{"-bogus"}, "Unrecognized argument: -bogus"},
      {{"-PORT", "1"}, "Unrecognized argument: -PORT"},
      {{"-port", "1", "extra"}, "Unrecognized argument: extra"},
      {{"-verbose", "-worker_threads", "2", "-arm"}, "Must specify number with -arm option"},
  };
  // One trace file for all rows; it is emptied at the end of each.
  zrrpc_test::TempPath diagnostics("zrrpc_refused_options");
  for (const Case& c : cases) {
    // The command line is traced first; a refusal must come before any step of the server is traced.
    ServerProcess server;
    // With the trace in a file, standard error holds nothing but the refusal and can be compared
    // exactly.
    ASSERT_TRUE(server.start(c.args, {"ZR_DIAGNOSTICS=66,19", "ZR_DIAGNOSTICS_FILE=" + diagnostics.path()}));
    // A refusal ends the process at once; under the sanitizers on a busy machine loading it alone has taken
    // more than 20 seconds, so the bound only catches a process that does not end.
    ASSERT_TRUE(server.wait_exit(120000));
    std::string shown = c.args.empty() ? "" : c.args[0];
    EXPECT_TRUE(server.exited_normally()) << shown;
    EXPECT_EQ(server.exit_code(), 255) << shown;
    EXPECT_EQ(server.standard_output(), "") << shown;
    EXPECT_EQ(server.standard_error(), c.error) << shown;
    std::string traced = zrrpc_test::read_file(diagnostics.path());
    // Finding the traced command line proves that the trace was on and reached the file. Only then
    // does the missing server text in the next check mean anything.
    EXPECT_NE(traced.find("zrprc: \"" + zrrpc_test::program_path("zrrpc") + "\""), std::string::npos)
        << traced;
    EXPECT_EQ(traced.find("ZRRPC: "), std::string::npos) << traced;
    // Otherwise the next row would find this row's command line and pass without having traced its
    // own.
    truncate(diagnostics.path().c_str(), 0);
  }
}

// Calls the reading function inside the test process instead of starting a server, because a
// server would refuse the malformed values before reading them this way. "01" turns the setting on
// since the value is compared as a number, not as text.
TEST(ZrrpcStartUp, UpfrontValidationIsOnOnlyForTheValueOne) {
  struct Case {
    const char* value;  // null: the variable is not set
    bool enabled;
  };
  // A value that is not a whole number (" 01", "1x") is refused at the start with every bad setting; read
  // anyway it turns nothing on.
  const Case cases[] = {{nullptr, false}, {"1", true},  {"01", true}, {" 01", false}, {"1x", false},
                        {"0", false},     {"2", false}, {"", false},  {"yes", false}};
  for (const Case& c : cases) {
    if (c.value != nullptr) {
      // The last argument makes setenv replace the value that the previous row left.
      setenv("DUVIRAD_UPFRONT_REC_REF_VALIDATE", c.value, 1);
    } else {
      unsetenv("DUVIRAD_UPFRONT_REC_REF_VALIDATE");
    }
    // Puts the defaults back for each row. The reading function leaves the setting untouched when
    // the variable is missing, so an earlier row's result could otherwise show through.
    ZrRpc::server_settings() = ZrRpc::ServerSettings();
    ZrRpc::read_upfront_validation_setting();
    EXPECT_EQ(ZrRpc::upfront_record_ref_validation_enabled(), c.enabled) << (c.value ? c.value : "unset");
  }
  // Keeps the last row's "yes" from staying in this process's environment for the tests that
  // follow.
  unsetenv("DUVIRAD_UPFRONT_REC_REF_VALIDATE");
}

// Every setting the server reads is read whole or refused at the start, naming it and what it takes, once and
// alone: the process ends with 255 before the handshake instead of reading a number in part, falling back to
// a default, replacing a missing folder or taking a character set no conversion can use.
TEST(ZrrpcStartUp, ABadSettingIsNamedAndEndsTheStartBeforeTheHandshake) {
  struct Case {
    std::string setting;
    std::string refusal;  // all that standard error holds
  };
  // Several rows sit just outside a limit: 65 where 64 is the most, 3 where 4 is the least, 0
  // where 1 is the least. The folder rows have a wording of their own, which tells a missing
  // folder from a path that is not a folder.
  const Case cases[] = {
      {"KESHXML_MAX_DEPTH=deep",
       "zrrpc: the setting KESHXML_MAX_DEPTH is not a whole number from 1 to 4294967295"},
      {"KESHXML_MAX_ELEMENTS=4abc",
       "zrrpc: the setting KESHXML_MAX_ELEMENTS is not a whole number from 1 to 4294967295"},
      {"ZR_DIAGNOSTICS=banana",
       "zrrpc: the setting ZR_DIAGNOSTICS holds \"banana\", not category[:level] (a category from 0 to 127, "
       "a level "
       "from 0)"},
      {"ZR_DIAGNOSTICS_FILE=/nonexistent/zrrpc.log",
       "zrrpc: the setting ZR_DIAGNOSTICS_FILE names a file this user cannot write: /nonexistent/zrrpc.log "
       "(No "
       "such file or directory)"},
      {"ZRSTORE_PG_LOCK_TIMEOUT=soon",
       "zrrpc: the setting ZRSTORE_PG_LOCK_TIMEOUT is not a number of seconds from 0 to 86400"},
      {"ZRSTORE_MAX_OPEN_RESULT_SETS=0",
       "zrrpc: the setting ZRSTORE_MAX_OPEN_RESULT_SETS is not a whole number from 1 to 1000000"},
      {"ZRSTORE_DECLARED_SQL_CONNECTIONS=65",
       "zrrpc: the setting ZRSTORE_DECLARED_SQL_CONNECTIONS is not a whole number from 1 to 64"},
      {"DUVIRAD_UPFRONT_REC_REF_VALIDATE=1x",
       "zrrpc: the setting DUVIRAD_UPFRONT_REC_REF_VALIDATE is not a whole number from -2147483648 to "
       "2147483647"},
      {"DUVIRAD_THREAD_STACK_SIZE=big",
       "zrrpc: the setting DUVIRAD_THREAD_STACK_SIZE is not a number from 0 to 0x10000000000, in decimal or "
       "in hex "
       "(0x20)"},
      {"TAVRPCSVC_STALL_SECONDS=soon",
       "zrrpc: the setting TAVRPCSVC_STALL_SECONDS is not a number of seconds from 0.001 to 86400"},
      {"TMPDIR=/nonexistent/tmp", "zrrpc: TMPDIR /nonexistent/tmp: no such folder"},
      {"TMP=/dev/null", "zrrpc: TMP /dev/null: not a folder"},
      {"ZRSTORE_PG_CONNECT_TIMEOUT=ten",
       "zrrpc: the setting ZRSTORE_PG_CONNECT_TIMEOUT is not a number of seconds from 0 to 86400"},
      {"ZRSTORE_PG_MAX_CONNECTIONS=3",
       "zrrpc: the setting ZRSTORE_PG_MAX_CONNECTIONS is not a whole number from 4 to 10000"},
      {"DUVIRAD_NATIVE_CHARSET=klingon",
       "zrrpc: the setting DUVIRAD_NATIVE_CHARSET names no character set ICU knows (\"klingon\")"},
  };
  wire::TempDir home("zrrpc_settings_home");
  for (const Case& c : cases) {
    ServerProcess server;
    // All rows share the same home folder, so they differ only in the one bad setting.
    ASSERT_TRUE(server.start({}, {"ZRSTORE_HOME=" + home.path(), c.setting}));
    // Here a missing handshake is the expected result, followed by the end of the process.
    EXPECT_FALSE(server.read_handshake(120000)) << c.setting;
    ASSERT_TRUE(server.wait_exit(120000)) << c.setting;
    EXPECT_EQ(server.exit_code(), 255) << c.setting;
    EXPECT_EQ(server.standard_output(), "") << c.setting;
    // Compared in full, so a second message or a repeated one fails. Unlike a refused option, a
    // refused setting ends with a line end.
    EXPECT_EQ(server.standard_error(), c.refusal + "\n") << c.setting;
  }
}

// A start that cannot start its threads ends with the reason and 255 before the handshake: here every
// thread's stack is larger than the machine's memory, so the first thread (the one that takes signals) fails.
TEST(ZrrpcStartUp, ThreadsThatCannotStartEndTheStartBeforeTheHandshake) {
  // The limit is changed in the test process because a child inherits it, and the C library takes
  // the default stack size of new threads from it. The old value is kept to be put back.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &saved), 0);
  // As large as the whole address space: no overcommitting of memory lets such a stack be mapped.
  rlimit huge = saved;
  // 2 to the power of 47 bytes is 128 TiB. Only the soft limit changes, so the old one can be
  // restored without privileges.
  huge.rlim_cur = rlim_t{1} << 47;
  // A soft limit cannot be raised above the hard one, so on such a machine the failure cannot be
  // provoked and the test is skipped.
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < huge.rlim_cur) GTEST_SKIP() << "stack limit capped";
  ASSERT_EQ(setrlimit(RLIMIT_STACK, &huge), 0);
  ServerProcess server;
  // The result is kept and asserted only after the limit is back; an ASSERT here would leave the
  // test with the huge limit still in force.
  const bool started = server.start({"-worker_threads", "4"});
  // Restored as soon as the child has been started, which keeps its own inherited copy.
  ASSERT_EQ(setrlimit(RLIMIT_STACK, &saved), 0);
  ASSERT_TRUE(started);
  EXPECT_FALSE(server.read_handshake(120000));
  ASSERT_TRUE(server.wait_exit(120000));
  EXPECT_EQ(server.exit_code(), 255);
  EXPECT_EQ(server.standard_output(), "");
  // Searches for the beginning only, because the system's reason follows the colon and its wording
  // is not fixed here.
  EXPECT_NE(server.standard_error().find("zrrpc: cannot start the thread that takes signals: "),
            std::string::npos)
      << server.standard_error();
}

}  // namespace
