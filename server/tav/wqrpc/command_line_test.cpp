// The command line of wqrpc through the real program: the framework's options, the program's own, and every
// refusal with its text on standard error, nothing on standard output and the exit status 255.
#include "server/tav/wqrpc/wqrpc_test_support.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <vector>

namespace {

using wqrpc_test::ServerProcess;

// Each row is run in a process of its own, and its whole standard error is compared, so a changed
// word in a refusal fails the row. The expected texts carry no final newline, while the refusals
// of bad settings further down do end in one.
TEST(WqrpcCommandLine, RefusedOptionsPrintTheirTextAndExit255) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // For most options a bad value gives one refusal and nothing more. A bad value after -nologin or
  // -ireq_timeout gives two lines, because the value is then also reported as an argument of its
  // own: "-ireq_timeout 5" is refused as below 10, and then "5" is unrecognized. With no value at
  // all, these two options are themselves the unrecognized argument, where -port or -arm would ask
  // for a number.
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
      {{"-arm"}, "Must specify number with -arm option"},
      {{"-arm", "x"},
       "Must specify a valid integer with -arm option: x (-arm takes a whole number from 0 to 3)"},
      {{"-arm", "4"},
       "ARM level must be between 0 (ARM_NONE) and 4 (ARM_VERBOSE) (-arm takes a whole number from 0 to 3)"},
      {{"-arm", "-1"},
       "ARM level must be between 0 (ARM_NONE) and 4 (ARM_VERBOSE) (-arm takes a whole number from 0 to 3)"},
      {{"-ireq_enabled"}, "Must specify number with -ireq_enabled option"},
      {{"-ireq_enabled", "y"},
       "Must specify a valid integer with -ireq_enabled option: y (-ireq_enabled takes a whole number from "
       "-2147483648 to 2147483647)"},
      {{"-test_crash"}, "Must specify number with -test_crash option"},
      {{"-test_crash", "z"},
       "Must specify a valid integer with -test_crash option: z (-test_crash takes a whole number from "
       "-2147483648 to 2147483647)"},
      {{"-on_error"}, "Must specify number with -on_error option"},
      {{"-on_error", "z"},
       "Must specify a valid integer with -on_error option: z (-on_error takes a whole number from "
       "-2147483648 to 2147483647)"},
      {{"-win_crash_handler"}, "Must specify number with -win_crash_handler option"},
      {{"-win_crash_handler", "z"},
       "Must specify a valid integer with -win_crash_handler option: z (-win_crash_handler takes a number "
       "from -1 to 0xffffffff, in decimal or in hex (0x20))"},
      {{"-create_crash_dump"}, "Must specify number with -create_crash_dump option"},
      {{"-create_crash_dump", "z"},
       "Must specify a valid integer with -create_crash_dump option: z (-create_crash_dump takes a whole "
       "number from -2147483648 to 2147483647)"},
      {{"-max_crash_dump_count"}, "Must specify number with -max_crash_dump_count option"},
      {{"-max_crash_dump_count", "z"},
       "Must specify a valid integer with -max_crash_dump_count option: z (-max_crash_dump_count takes a "
       "whole number from -2147483648 to 2147483647)"},
      {{"-foo"}, "Unrecognized argument: -foo"},
      {{"-PORT", "1"}, "Unrecognized argument: -PORT"},
      {{"-nologin"}, "Unrecognized argument: -nologin"},
      {{"-nologin", "x"},
       "Must specify a valid integer with -nologin option: x (-nologin takes a whole number from -2147483648 "
       "to "
       "2147483647)\nUnrecognized argument: x"},
      {{"-nologin", "1x"},
       "Must specify a valid integer with -nologin option: 1x (-nologin takes a whole number from "
       "-2147483648 to "
       "2147483647)\nUnrecognized argument: 1x"},
      {{"-ireq_timeout"}, "Unrecognized argument: -ireq_timeout"},
      {{"-ireq_timeout", "x"},
       "Must specify a valid integer with -ireq_timeout option: x (-ireq_timeout takes a whole number from "
       "10 to "
       "31536000)\nUnrecognized argument: x"},
      {{"-ireq_timeout", "10x"},
       "Must specify a valid integer with -ireq_timeout option: 10x (-ireq_timeout takes a whole number from "
       "10 "
       "to 31536000)\nUnrecognized argument: 10x"},
      {{"-ireq_timeout", "5"},
       "Must specify a number equal to 10 or above (-ireq_timeout takes a whole number from 10 to "
       "31536000)\nUnrecognized argument: 5"},
      {{"-ireq_timeout", "31536001"},
       "Must specify a valid integer with -ireq_timeout option: 31536001 (-ireq_timeout takes a whole number "
       "from 10 to 31536000)\nUnrecognized argument: 31536001"},
      // Numbers are read whole and within their range (the framework's engine, as zrrpc's).
      {{"-port", "70000"},
       "Must specify a valid integer with -port option: 70000 (-port takes a whole number from 0 to 65535)"},
      {{"-worker_threads", "4abc"},
       "Must specify a valid integer with -worker_threads option: 4abc (-worker_threads takes a whole number "
       "from 1 to 1024)"},
      // The first refusal ends the reading: a later bad option is never looked at.
      {{"-arm", "9", "-foo"},
       "ARM level must be between 0 (ARM_NONE) and 4 (ARM_VERBOSE) (-arm takes a whole number from 0 to 3)"},
  };
  for (const Case& c : cases) {
    // The arguments joined by spaces, "-port abc " for example, are added to every check, since a
    // failure inside the loop would otherwise not tell which row it came from.
    std::string shown;
    for (const std::string& a : c.args) {
      shown += a + " ";
    }
    ServerProcess server;
    // A failed ASSERT returns from the whole test, so the rows after it are not run; the EXPECT
    // checks below let the loop go on. The exit must be waited for before the exit code and the
    // complete output can be judged.
    ASSERT_TRUE(server.start(c.args)) << shown;
    ASSERT_TRUE(server.wait_exit()) << shown;
    EXPECT_EQ(server.exit_code(), 255) << shown;
    // The two pieces are joined before the comparison, so the check holds only when both are
    // empty.
    EXPECT_EQ(server.standard_output() + server.rest_of_stdout(), "") << shown;
    EXPECT_EQ(server.standard_error(), c.error) << shown;
    // Nothing was started: no log file either.
    EXPECT_TRUE(wqrpc_test::folder_names(server.folder()).empty()) << shown;
  }
}

// Each row has to get through the whole life of a server: start, handshake, an orderly shutdown,
// exit code 0 and nothing on standard error.
TEST(WqrpcCommandLine, AcceptedOptionsStartTheServer) {
  // Several values sit on the edge of the ranges quoted by the refusals above: 0 for -port, 3 for
  // -arm and 10 for -ireq_timeout. A range narrowed by one at these ends would fail here. The
  // value 0x20 covers the hex form that -win_crash_handler accepts.
  const std::vector<std::vector<std::string>> cases = {
      {"-port", "0"},
      {"-arm", "3", "-no_yl_logger"},
      {"-worker_threads", "4"},
      {"-ireq_enabled", "2", "-on_error", "1", "-win_crash_handler", "7", "-verbose"},
      {"-win_crash_handler", "0x20"},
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
    // Standard error is added to the message because a server that refuses its options gives its
    // reason there, and without it a missing handshake would be unexplained.
    ASSERT_TRUE(server.read_handshake()) << shown << server.standard_error();
    ASSERT_TRUE(server.shut_down()) << shown;
    EXPECT_EQ(server.exit_code(), 0) << shown;
    // This covers the row with -verbose too: without -test_crash that option must leave standard
    // error empty.
    EXPECT_EQ(server.standard_error(), "") << shown;
  }
}

// Every setting the server reads is read whole or refused at the start, naming it and what it takes, once and
// alone.
TEST(WqrpcStartUp, ABadSettingIsNamedAndEndsTheStartBeforeTheHandshake) {
  // The setting is a single NAME=value string passed to start. The refusal is kept without its
  // final newline, which the comparison adds.
  struct Case {
    std::string setting;
    std::string refusal;  // all that standard error holds
  };
  // The rows cover different ways to be wrong: no number at all (soon), a number below the range
  // (-1, -5), a number with a tail (64M, 15s), a malformed call pattern, a missing folder, a path
  // that exists but is a device, and an unknown character set. The values with a tail show that a
  // leading number is not enough.
  const Case cases[] = {
      {"VCSTORE_LOCK_WAIT=soon",
       "wqrpc: the setting VCSTORE_LOCK_WAIT is not a number of seconds from 0 to 86400"},
      {"VCSTORE_TIME_SCALE=-1", "wqrpc: the setting VCSTORE_TIME_SCALE is not a factor from 0 to 1000000"},
      {"KESHXML_MAX_DEPTH=deep",
       "wqrpc: the setting KESHXML_MAX_DEPTH is not a whole number from 1 to 4294967295"},
      {"WQWEB_DEFAULT_UPLOAD_LIMIT=64M",
       "wqrpc: the setting WQWEB_DEFAULT_UPLOAD_LIMIT is not a whole number from 0 to 576460752303423487"},
      {"WQRC_PRIMES_MAX_COUNT=-5",
       "wqrpc: the setting WQRC_PRIMES_MAX_COUNT is not a whole number from 0 to 2147483647"},
      {"DUVIRAD_DISABLE_IREQS=yes",
       "wqrpc: the setting DUVIRAD_DISABLE_IREQS is not a whole number from -2147483648 to 2147483647"},
      {"IREQ_REQUEST_TIMEOUT_DELTA=15s",
       "wqrpc: the setting IREQ_REQUEST_TIMEOUT_DELTA is not a whole number from 0 to 86400"},
      {"VCSTORE_FAIL=ws_load@x",
       "wqrpc: the setting VCSTORE_FAIL holds \"ws_load@x\", not call[@n][=code] (n from 1, code not 0)"},
      {"TMPDIR=/nonexistent/tmp", "wqrpc: TMPDIR /nonexistent/tmp: no such folder"},
      {"TEMP=/dev/null", "wqrpc: TEMP /dev/null: not a folder"},
      {"DUVIRAD_NATIVE_CHARSET=klingon",
       "wqrpc: the setting DUVIRAD_NATIVE_CHARSET names no character set ICU knows (\"klingon\")"},
  };
  for (const Case& c : cases) {
    ServerProcess server;
    // No options are passed, so the setting under test is the only thing the row gives the server
    // to refuse.
    ASSERT_TRUE(server.start({}, {c.setting}));
    EXPECT_FALSE(server.read_handshake()) << c.setting;
    ASSERT_TRUE(server.wait_exit()) << c.setting;
    EXPECT_EQ(server.exit_code(), 255) << c.setting;
    // Equality, not a search, is what proves that the refusal is written once and with nothing
    // around it.
    EXPECT_EQ(server.standard_error(), c.refusal + "\n") << c.setting;
    EXPECT_TRUE(wqrpc_test::folder_names(server.folder()).empty()) << c.setting;
  }
}

// A start that cannot start its threads ends with the reason and 255 before the handshake: here every
// thread's stack is larger than the address space, so the thread that takes signals cannot start.
TEST(WqrpcStartUp, AThreadThatCannotStartEndsTheStartBeforeTheHandshake) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &saved), 0);
  // Copying the saved limits keeps the hard limit as it was. Only the soft limit is raised, which
  // needs no privilege as long as it stays within the hard one.
  rlimit huge = saved;
  // This is 140737488355328 bytes, or 128 TiB. The shift is done in rlim_t because a plain int is
  // too narrow to be shifted by 47.
  huge.rlim_cur = rlim_t{1} << 47;
  // setrlimit refuses a soft limit above the hard one, so on such a machine the case cannot be set
  // up. The skip leaves the test before anything has been changed, so there is nothing to restore.
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < huge.rlim_cur) GTEST_SKIP() << "stack limit capped";
  ASSERT_EQ(setrlimit(RLIMIT_STACK, &huge), 0);
  ServerProcess server;
  // The result is kept and checked only after the limit is restored; an ASSERT here would return
  // early and leave the huge limit in place.
  const bool started = server.start({});
  ASSERT_EQ(setrlimit(RLIMIT_STACK, &saved), 0);
  ASSERT_TRUE(started);
  EXPECT_FALSE(server.read_handshake());
  ASSERT_TRUE(server.wait_exit());
  EXPECT_EQ(server.exit_code(), 255);
  // Only the fixed part of the message is searched for; the reason that follows the colon is left
  // open.
  EXPECT_NE(server.standard_error().find("wqrpc: cannot start the thread that takes signals: "),
            std::string::npos)
      << server.standard_error();
}

TEST(WqrpcCommandLine, AMeteringStartThatFailsEndsTheProcessWithOne) {
  // Metering starts on the first option the framework does not know.
  ServerProcess server;
  // The setting names a call to fail, with neither the @n nor the =code part. The exit code to
  // expect is 1, which tells this failure from a refused option or setting, where it is 255.
  ASSERT_TRUE(server.start({"-debug"}, {"VCSTORE_FAIL=client_meters_start_program"}));
  ASSERT_TRUE(server.wait_exit());
  EXPECT_EQ(server.exit_code(), 1);
  EXPECT_EQ(server.standard_output() + server.rest_of_stdout(), "");
  // Framework options alone never start it.
  ServerProcess framework_only;
  // The same failing call is set again, so a normal handshake and exit code 0 show that the call
  // was not reached.
  ASSERT_TRUE(framework_only.start({"-port", "0"}, {"VCSTORE_FAIL=client_meters_start_program"}));
  ASSERT_TRUE(framework_only.read_handshake()) << framework_only.standard_error();
  ASSERT_TRUE(framework_only.shut_down());
  EXPECT_EQ(framework_only.exit_code(), 0);
}

// Each mode runs twice, with -on_error 0 and 1, and the same output is expected both times: the
// option must not change what the crash test writes first.
TEST(WqrpcCrashTest, EveryModeEndsTheProcessAbnormallyAfterTheHandshake) {
  struct Case {
    int mode;
    const char* text;
    bool caught;  // the exception passes the test's own handler
  };
  // Only modes 2 and 3 expect the extra line about a caught error.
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
      // Either a signal or a non-zero exit code counts, since the test does not fix which of the
      // two a mode ends with.
      const bool abnormal = server.killed_by_signal() || server.exit_code() != 0;
      EXPECT_TRUE(abnormal) << "mode " << c.mode;
      const std::string err = server.standard_error();
      // For mode 2 this gives "Test Crash Exec...", "Test TAV Error..." and "Test Crash Exec
      // caught Error...", each on its own line; for mode 1 it stops after the second line.
      const std::string expected = std::string("Test Crash Exec...\n") + c.text +
                                   (c.caught ? "Test Crash Exec caught Error...\n" : "");
      // Only the beginning is compared, so text written later, while the process goes down, does
      // not matter. If the output is shorter than expected, substr returns all of it and the
      // comparison fails normally.
      EXPECT_EQ(err.substr(0, expected.size()), expected) << "mode " << c.mode;
      // Standard output must hold the handshake and nothing else, so no crash text may leak to
      // where the client reads.
      EXPECT_EQ(server.standard_output() + server.rest_of_stdout(), server.handshake_text()) << c.mode;
    }
  }
}

// Mode 2 is used because with -verbose it writes all three lines, the caught one included. The
// search is for the word "Test" and not for empty output, so other text written as the process
// ends is allowed.
TEST(WqrpcCrashTest, WithoutVerboseTheCrashTestWritesNothing) {
  ServerProcess server;
  ASSERT_TRUE(server.start({"-test_crash", "2"}));
  ASSERT_TRUE(server.read_handshake());
  ASSERT_TRUE(server.wait_exit());
  EXPECT_TRUE(server.killed_by_signal() || server.exit_code() != 0);
  EXPECT_EQ(server.standard_error().find("Test"), std::string::npos) << server.standard_error();
}

}  // namespace
