// The command line of wqrpc through the real program: the framework's options, the program's own, and every
// refusal with its text on standard error, nothing on standard output and the exit status 255.
#include "server/tav/wqrpc/wqrpc_test_support.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using wqrpc_test::ServerProcess;

TEST(WqrpcCommandLine, RefusedOptionsPrintTheirTextAndExit255) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"-port"}, "Must specify a number with -port option"},
      {{"-port", "abc"}, "Must specify a valid integer with -port option: abc"},
      {{"-port", "99999999999"}, "Must specify a valid integer with -port option: 99999999999"},
      {{"-team_bin"}, "Must specify full team/bin directory with -team_bin option"},
      {{"-worker_threads"}, "Must specify a number with -worker_threads option"},
      {{"-worker_threads", "x"}, "Must specify a valid integer with -worker_threads option: x"},
      {{"-worker_threads", "0"}, "worker thread count must be greater than zero"},
      {{"-arm"}, "Must specify number with -arm option"},
      {{"-arm", "x"}, "Must specify a valid integer with -arm option: x"},
      {{"-arm", "4"}, "ARM level must be between 0 (ARM_NONE) and 4 (ARM_VERBOSE)"},
      {{"-arm", "-1"}, "ARM level must be between 0 (ARM_NONE) and 4 (ARM_VERBOSE)"},
      {{"-ireq_enabled"}, "Must specify number with -ireq_enabled option"},
      {{"-ireq_enabled", "y"}, "Must specify a valid integer with -ireq_enabled option: y"},
      {{"-test_crash"}, "Must specify number with -test_crash option"},
      {{"-test_crash", "z"}, "Must specify a valid integer with -test_crash option: z"},
      {{"-on_error"}, "Must specify number with -on_error option"},
      {{"-on_error", "z"}, "Must specify a valid integer with -on_error option: z"},
      {{"-win_crash_handler"}, "Must specify number with -win_crash_handler option"},
      {{"-win_crash_handler", "z"}, "Must specify a valid integer with -win_crash_handler option: z"},
      {{"-create_crash_dump"}, "Must specify number with -create_crash_dump option"},
      {{"-create_crash_dump", "z"}, "Must specify a valid integer with -create_crash_dump option: z"},
      {{"-max_crash_dump_count"}, "Must specify number with -max_crash_dump_count option"},
      {{"-max_crash_dump_count", "z"}, "Must specify a valid integer with -max_crash_dump_count option: z"},
      {{"-foo"}, "Unrecognized argument: -foo"},
      {{"-PORT", "1"}, "Unrecognized argument: -PORT"},
      {{"-nologin"}, "Unrecognized argument: -nologin"},
      {{"-nologin", "x"}, "Unrecognized argument: x"},
      {{"-ireq_timeout"}, "Unrecognized argument: -ireq_timeout"},
      {{"-ireq_timeout", "x"}, "Unrecognized argument: x"},
      {{"-ireq_timeout", "5"}, "Must specify a number equal to 10 or above\nUnrecognized argument: 5"},
      // The first refusal ends the reading: a later bad option is never looked at.
      {{"-arm", "9", "-foo"}, "ARM level must be between 0 (ARM_NONE) and 4 (ARM_VERBOSE)"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) {
      shown += a + " ";
    }
    ServerProcess server;
    ASSERT_TRUE(server.start(c.args)) << shown;
    ASSERT_TRUE(server.wait_exit()) << shown;
    EXPECT_EQ(server.exit_code(), 255) << shown;
    EXPECT_EQ(server.standard_output() + server.rest_of_stdout(), "") << shown;
    EXPECT_EQ(server.standard_error(), c.error) << shown;
    // Nothing was started: no log file either.
    EXPECT_TRUE(wqrpc_test::folder_names(server.folder()).empty()) << shown;
  }
}

TEST(WqrpcCommandLine, AcceptedOptionsStartTheServer) {
  const std::vector<std::vector<std::string>> cases = {
      {"-port", "0abc"},  // reads as 0: any free port
      {"-arm", "3", "-no_yl_logger"},
      {"-worker_threads", "4"},
      {"-ireq_enabled", "2", "-on_error", "1", "-win_crash_handler", "7", "-verbose"},
      {"-create_crash_dump", "1", "-max_crash_dump_count", "3", "-test_crash", "0"},
      {"-debug", "-nologin", "1", "-ireq_timeout", "10"},
      {"-team_bin", "."},
  };
  for (const std::vector<std::string>& args : cases) {
    std::string shown;
    for (const std::string& a : args) {
      shown += a + " ";
    }
    ServerProcess server;
    ASSERT_TRUE(server.start(args, {"ARM4_AGENT_RECORD=/dev/null"})) << shown;
    ASSERT_TRUE(server.read_handshake()) << shown << server.standard_error();
    ASSERT_TRUE(server.shut_down()) << shown;
    EXPECT_EQ(server.exit_code(), 0) << shown;
    EXPECT_EQ(server.standard_error(), "") << shown;
  }
}

TEST(WqrpcCommandLine, AMeteringStartThatFailsEndsTheProcessWithOne) {
  // Metering starts on the first option the framework does not know.
  ServerProcess server;
  ASSERT_TRUE(server.start({"-debug"}, {"VCSTORE_FAIL=client_meters_start_program"}));
  ASSERT_TRUE(server.wait_exit());
  EXPECT_EQ(server.exit_code(), 1);
  EXPECT_EQ(server.standard_output() + server.rest_of_stdout(), "");
  // Framework options alone never start it.
  ServerProcess framework_only;
  ASSERT_TRUE(framework_only.start({"-port", "0"}, {"VCSTORE_FAIL=client_meters_start_program"}));
  ASSERT_TRUE(framework_only.read_handshake()) << framework_only.standard_error();
  ASSERT_TRUE(framework_only.shut_down());
  EXPECT_EQ(framework_only.exit_code(), 0);
}

TEST(WqrpcCrashTest, EveryModeEndsTheProcessAbnormallyAfterTheHandshake) {
  struct Case {
    int mode;
    const char* text;
    bool caught;  // the exception passes the test's own handler
  };
  const Case cases[] = {
      {1, "Test Access Error...\n", false},       {2, "Test TAV Error...\n", true},
      {3, "Test Runtime Error bad...\n", true},   {4, "Test Runtime Error good...\n", false},
      {5, "Test Runtime Error cont...\n", false}, {6, "Test Access Error...\n", false},
  };
  for (const Case& c : cases) {
    for (const char* on_error : {"0", "1"}) {
      ServerProcess server;
      ASSERT_TRUE(server.start({"-verbose", "-on_error", on_error, "-test_crash", std::to_string(c.mode)}));
      ASSERT_TRUE(server.read_handshake()) << c.mode;
      ASSERT_TRUE(server.wait_exit()) << c.mode;
      const bool abnormal = server.killed_by_signal() || server.exit_code() != 0;
      EXPECT_TRUE(abnormal) << "mode " << c.mode;
      const std::string err = server.standard_error();
      const std::string expected = std::string("Test Crash Exec...\n") + c.text +
                                   (c.caught ? "Test Crash Exec caught Error...\n" : "");
      EXPECT_EQ(err.substr(0, expected.size()), expected) << "mode " << c.mode;
      EXPECT_EQ(server.standard_output() + server.rest_of_stdout(), server.handshake_text()) << c.mode;
    }
  }
}

TEST(WqrpcCrashTest, WithoutVerboseTheCrashTestWritesNothing) {
  ServerProcess server;
  ASSERT_TRUE(server.start({"-test_crash", "2"}));
  ASSERT_TRUE(server.read_handshake());
  ASSERT_TRUE(server.wait_exit());
  EXPECT_TRUE(server.killed_by_signal() || server.exit_code() != 0);
  EXPECT_EQ(server.standard_error().find("Test"), std::string::npos) << server.standard_error();
}

}  // namespace
