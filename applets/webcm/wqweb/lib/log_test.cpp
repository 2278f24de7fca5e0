/*
 * Checks the timing log by reading the lines it hands to the message layer. The fixture redirects
 * trace messages into a global list of strings; each test drives the log functions and then
 * compares that list with what it expects. Redirection, trace settings and the started state of
 * the log outlive a single test, so SetUp and TearDown set and undo them around each one. Lines
 * that hold a date or an elapsed time are matched by regular expression, the fixed ones exactly.
 */
#include "applets/webcm/wqweb/lib/log.h"

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/vcstore/base/imsg.h"

namespace {

std::vector<std::string> g_lines;

void collect(void*, char* text) { g_lines.emplace_back(text); }

// Trace-echo messages (kind 8) are collected; the timing log is stopped and "wqw_lib" traced at `level`.
class TimingLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    imsg_output_proc_t procs[IMSG_KIND_COUNT] = {};
    procs[IMSG_KIND_TRACE] = collect;
    imsg_set_redirect_procs(procs, IMSG_KIND_COUNT, nullptr);
    imsg_set_trace_subsys("wqw_lib");
    // Verbosity 3 lets Error, Warning and Info through, so a missing line is due to the log being
    // stopped and not to its level.
    imsg_set_trace_verbosity(3);
    g_lines.clear();
  }
  void TearDown() override {
    // Stopped while collect is still installed, so a closing line would land in g_lines.
    log_stop(__LINE__, "t.cpp");
    imsg_output_proc_t none[IMSG_KIND_COUNT] = {};
    imsg_set_redirect_procs(none, IMSG_KIND_COUNT, nullptr);
    imsg_set_trace_subsys("");
    imsg_set_trace_verbosity(0);
  }
};

TEST_F(TimingLogTest, NothingIsEmittedBeforeLogStart) {
  {
    // The inner block ends the scope before the checks, so its leaving line is covered too.
    Log scope("fetch", "%d", 1);
    log_message(LOG_ERROR, 10, "a.cpp", "e");
    log_level1(LOG_INFO, 11, "a.cpp", "i");
    log_leaving("x", log_clock());
  }
  EXPECT_TRUE(g_lines.empty());
  EXPECT_EQ(Log::count(), 0);
}

TEST_F(TimingLogTest, LinesCarryTypeTextFileAndLine) {
  log_start(7, "w.cpp");
  log_start(8, "w.cpp");  // already started: no second line
  log_message(LOG_ERROR, 10, "a.cpp", "disk %s", "full");
  log_message(LOG_WARNING, 11, "a.cpp", "low %d%%", 5);
  log_message(LOG_INFO, 12, "a.cpp", "info");
  // The percent sign arrives through an argument: the finished text must not be used as a format
  // again.
  log_level2(LOG_INFO, 13, "a.cpp", "%s", "100% literal");
  log_stop(14, "w.cpp");
  log_message(LOG_ERROR, 15, "a.cpp", "after stop");
  // One start line, four messages and one stop line.
  ASSERT_EQ(g_lines.size(), 6u);
  EXPECT_TRUE(
      std::regex_match(g_lines[0], std::regex("Info   \tLogging started : [A-Z][a-z]{2} [A-Z][a-z]{2} "
                                              "[ 0-9]{2} [0-9:]{8} [0-9]{4}\tw\\.cpp,7\n")))
      << g_lines[0];
  EXPECT_EQ(g_lines[1], "Error  \tdisk full\ta.cpp,10\n");
  EXPECT_EQ(g_lines[2], "Warning\tlow 5%\ta.cpp,11\n");
  EXPECT_EQ(g_lines[3], "Info   \tinfo\ta.cpp,12\n");
  EXPECT_EQ(g_lines[4], "Info   \t100% literal\ta.cpp,13\n");
  EXPECT_EQ(g_lines[5].rfind("Info   \tLogging stopped : ", 0), 0u) << g_lines[5];
}

struct LevelCase {
  int verbosity;
  bool error;
  bool warning;
  bool info;
};

TEST_F(TimingLogTest, TypesHaveTheirLevels) {
  const LevelCase cases[] = {
      {0, false, false, false}, {1, true, false, false}, {2, true, true, false}, {3, true, true, true}};
  log_start(1, "w.cpp");
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.verbosity);
    imsg_set_trace_verbosity(c.verbosity);
    g_lines.clear();
    log_message(LOG_ERROR, 1, "f", "e");
    log_message(LOG_WARNING, 1, "f", "w");
    // Type 7 is no enumerator; the expected counts hold only if it is treated as Info, silent at
    // verbosity 2 and printed at 3.
    log_message(7, 1, "f", "i");
    const size_t expected = (c.error ? 1 : 0) + (c.warning ? 1 : 0) + (c.info ? 1 : 0);
    EXPECT_EQ(g_lines.size(), expected);
    EXPECT_EQ(log_enabled(2), c.warning);
  }
}

TEST_F(TimingLogTest, ScopesReportEnteringAndSecondsSpent) {
  log_start(1, "w.cpp");
  g_lines.clear();
  {
    Log scope("checkout", "%s,%d", "a.c", 2);
    EXPECT_EQ(Log::count(), 1);
  }
  EXPECT_EQ(Log::count(), 0);
  ASSERT_EQ(g_lines.size(), 2u);
  EXPECT_TRUE(
      std::regex_match(g_lines[0], std::regex("Info   \tentering checkout\\(a\\.c,2\\)\t.*,[0-9]+\n")))
      << g_lines[0];
  // Well under a second passes between the two lines.
  EXPECT_TRUE(std::regex_match(g_lines[1], std::regex("Info   \tleaving checkout total time = 0\\.[0-9]{6} "
                                                      "seconds\t.*,[0-9]+\n")))
      << g_lines[1];

  g_lines.clear();
  // A start 2500 ms in the past gives 2.5 seconds plus the short run time; the pattern accepts up
  // to 2.599999.
  log_leaving("update", log_clock() - 2500);
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      g_lines[0], std::regex("Info   \tleaving update total time = 2\\.5[0-9]{5} seconds\t.*\n")))
      << g_lines[0];
}

}  // namespace
