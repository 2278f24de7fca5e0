// The program's hooks in process: its options and metering, its initialisation of the libraries, and the
// idle-handle sweep after calls.
#include "server/tav/wqrpc/program_hooks.h"

#include "server/tav/tavrpc/tavrpc_settings.h"
#include "server/tav/wqrpc/idle_sweep.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/tavrpcsvc/svc/svc_resume.h"
#include "platform/vcstore/base/client_meters.h"
#include "platform/vcstore/base/ks_system.h"
#include "platform/vcstore/site/marlo_ad_session.h"

namespace {

// Reads a command line through the framework with the program's hook.
bool read_command_line(std::vector<std::string> args) {
  // The program name goes in before any pointer is taken, since inserting at the front moves the
  // strings and may reallocate them.
  args.insert(args.begin(), "wqrpc");
  std::vector<char*> argv;
  for (std::string& a : args) {
    // The pointers lead into this function's own copies, so they are writable and hold only until
    // it returns.
    argv.push_back(&a[0]);
  }
  argv.push_back(nullptr);
  return TavRpc::read_tavrpc_options(static_cast<int>(args.size()), argv.data(), WqRpc::parse_program_option);
}

size_t starts_recorded() {
  const std::vector<std::string> lines = vcstore::metering_record();
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), "start wqrpc"));
}

std::string environment(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? value : "<unset>";
}

// Has to be the first test in the process to reach the option hook: the metering flag is static,
// and the first expectation is a count of 0.
TEST(WqrpcProgramOptions, MeteringStartsOnceAndOnlyForTheProgramsOwnOptions) {
  ASSERT_TRUE(read_command_line({"-port", "0", "-verbose"}));
  EXPECT_EQ(starts_recorded(), 0u);
  EXPECT_FALSE(WqRpc::program_settings().debug);

  // The hook runs twice here, for -debug and for -nologin; the second run finds metering_started
  // set, so the count is 1 and not 2.
  ASSERT_TRUE(read_command_line({"-debug", "-nologin", "1"}));
  EXPECT_TRUE(WqRpc::program_settings().debug);
  EXPECT_TRUE(WqRpc::program_settings().no_login);
  EXPECT_EQ(starts_recorded(), 1u);
  const std::vector<std::string> lines = vcstore::metering_record();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "enter main"), lines.end());

  ASSERT_TRUE(read_command_line({"-nologin", "0"}));
  EXPECT_FALSE(WqRpc::program_settings().no_login);
  EXPECT_EQ(starts_recorded(), 1u);

  WqRpc::on_process_exit();
  const std::vector<std::string> after = vcstore::metering_record();
  ASSERT_GE(after.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(after.end() - 2, after.end()),
            (std::vector<std::string>{"exit main", "finish"}));
}

TEST(WqrpcProgramOptions, IreqTimeoutSetsTheEnvironmentAndTheResumeTimeOut) {
  struct Case {
    const char* value;
    const char* delta_before;  // null: not set
    bool accepted;
    int resume_timeout;
    const char* request_after;
    const char* delta_after;
  };
  // The accepted rows add up: 10 + the default 15 = 25, and 20 + the given 5 = 25. The 9 is a
  // whole number but below the minimum of 10, and is turned down before either variable is
  // written.
  const Case cases[] = {
      {"10", nullptr, true, 25, "10", "15"},
      {"20", "5", true, 25, "20", "5"},
      {"10x", nullptr, false, 0, "<unset>", "<unset>"},  // a number is read whole
      {"9", nullptr, false, 0, "<unset>", "<unset>"},
      {"abc", nullptr, false, 0, "<unset>", "<unset>"},
  };
  for (const Case& c : cases) {
    // The environment outlives a case: without this, "10x" would find the 20 and 5 that the case
    // before it left.
    unsetenv("IREQ_REQUEST_TIMEOUT");
    unsetenv("IREQ_REQUEST_TIMEOUT_DELTA");
    if (c.delta_before != nullptr) {
      setenv("IREQ_REQUEST_TIMEOUT_DELTA", c.delta_before, 1);
    }
    // A call with 0 answers the time-out that was in force; after a refused value the same call
    // must give this answer again.
    const int before = ks_svc_resume_set_timeout(0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_command_line({"-ireq_timeout", c.value}), c.accepted) << c.value;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ks_svc_resume_set_timeout(0), c.accepted ? c.resume_timeout : before) << c.value;
    EXPECT_EQ(environment("IREQ_REQUEST_TIMEOUT"), c.request_after) << c.value;
    const std::string delta_expected = c.delta_before != nullptr ? c.delta_before : c.delta_after;
    EXPECT_EQ(environment("IREQ_REQUEST_TIMEOUT_DELTA"), delta_expected) << c.value;
  }
}

TEST(WqrpcProgramOptions, TheHookRefusesWhatItDoesNotKnowWithoutMovingOn) {
  char program[] = "wqrpc";
  char other[] = "-other";
  char* argv[] = {program, other, nullptr};
  int index = 1;
  EXPECT_FALSE(WqRpc::parse_program_option(2, argv, &index));
  EXPECT_EQ(index, 1);
  // An index equal to argc is past the last argument; the guard returns before argv is read, as it
  // does for no arguments and a null argv.
  index = 2;
  EXPECT_FALSE(WqRpc::parse_program_option(2, argv, &index));
  EXPECT_FALSE(WqRpc::parse_program_option(0, argv, &index));
  EXPECT_FALSE(WqRpc::parse_program_option(2, nullptr, &index));
}

TEST(WqrpcProgramInitialisation, StartsTheLibrariesOnceForTheProcess) {
  ASSERT_TRUE(WqRpc::initialize_program());
  EXPECT_EQ(ks_system_initialized(), 1);
  EXPECT_EQ(ks_web_gui(), 1);
  EXPECT_EQ(ks_web_wqprompt(), 1);
  EXPECT_EQ(CMarlo_AdSession::preload_count(), 1);
  // COM is marked initialised: the preload is not asked for again.
  ASSERT_TRUE(WqRpc::initialize_program());
  // The second call skips the preload because com_initialised stays set until on_process_exit
  // clears it.
  EXPECT_EQ(CMarlo_AdSession::preload_count(), 1);
  EXPECT_EQ(WqRpc::threaded_mode(), 0);
  Kesh::UString name;
  WqRpc::arm_application_name(name);
  EXPECT_EQ(name.utf8_str().std_str(), "wqrpc");
  EXPECT_EQ(WqRpc::exception_filter(0xC0000005u, nullptr), 0);
  EXPECT_STREQ(WqRpc::exception_locale(), "");
}

TEST(WqrpcIdleSweep, HandlesAreClosedOnlyWhenMoreThanThreeHundredSecondsHavePassed) {
  struct Case {
    std::vector<long> calls;  // the clock's seconds at each call
    std::vector<bool> swept;
  };
  // The interval runs from the last sweep, not the last call, and must exceed 300. In the third
  // row 1301 is 301 after 1000 and sweeps although 1200 came between; 1601 is exactly 300 after
  // 1301 and does not, 1602 does. A first call only sets the start.
  const Case cases[] = {
      {{1000, 1301}, {false, true}},
      {{1000, 1300}, {false, false}},
      {{1000, 1200, 1301, 1302, 1601, 1602}, {false, false, true, false, false, true}},
      {{0}, {false}},
  };
  for (const Case& c : cases) {
    WqRpc::IdleSweep sweep;
    std::vector<bool> swept;
    for (long now : c.calls) {
      swept.push_back(sweep.due(now));
    }
    EXPECT_EQ(swept, c.swept) << c.calls.size();
  }
}

}  // namespace
