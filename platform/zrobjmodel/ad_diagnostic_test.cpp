/*
 * Checks the diagnostic reporter from the settings text it accepts to the lines it writes. Tests
 * on the CapturedDiagnostics fixture report into a temporary file of their own and read it back
 * through written(). The settings and the output are process-wide static state, so a test that
 * needs a category switched on configures it before reporting, and the fixture resets both
 * afterwards. The last two tests look at return values alone and need no captured file.
 */
#include "platform/zrobjmodel/ad_diagnostic.h"
#include "platform/zrobjmodel/captured_diagnostics.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST_F(CapturedDiagnostics, SettingsSwitchCategoriesAndLevels) {
  struct Case {
    const char* settings;
    int category;
    int level;
    bool enabled;
  };
  // A bare category passes at high levels too (19 at level 1000), while a number after the colon
  // is an inclusive ceiling: 66:1 passes levels 0 and 1 but not 2. A malformed entry, such as 66:x
  // or one with a trailing space, enables nothing, yet its neighbours still count: -1,66:2
  // switches 66 on.
  const Case cases[] = {
      {"66:1", 66, 0, true},     {"66:1", 66, 1, true},       {"66:1", 66, 2, false},
      {"66:1", 19, 0, false},    {"66", 66, 4, true},         {"19,66:0", 19, 1000, true},
      {"19,66:0", 66, 1, false}, {"", 66, 0, false},          {"66:x", 66, 0, false},
      {"200", 66, 0, false},     {"36:3,,66:2", 36, 3, true}, {"-1,66:2", 66, 2, true},
      {"66:1 ", 66, 0, false},
  };
  for (const Case& c : cases) {
    AdDiagnostic::Configure(c.settings);
    EXPECT_EQ(AdDiagnostic::IsEnabled(c.category, c.level, 0), c.enabled)
        << "settings '" << c.settings << "' category " << c.category << " level " << c.level;
    // Smart handles read the flag array directly before they build a report, so it has to agree
    // with IsEnabled.
    EXPECT_EQ(AdDiagnostic::m_DiagnosticFlags[c.category] != 0, AdDiagnostic::IsEnabled(c.category));
  }
  // Numbers just past either end of the category range answer false.
  EXPECT_FALSE(AdDiagnostic::IsEnabled(-1));
  EXPECT_FALSE(AdDiagnostic::IsEnabled(AdDiagnostic::kCategoryCount, 0, 0));
}

TEST_F(CapturedDiagnostics, BadSettingsAreNamedInTheOutput) {
  AdDiagnostic::Configure("66:1,oops");
  EXPECT_NE(written().find("ignored setting 'oops'"), std::string::npos);
  EXPECT_TRUE(AdDiagnostic::IsEnabled(66, 1, 0));
}

TEST_F(CapturedDiagnostics, ReportWritesTheTextLiterallyNeverAsAFormat) {
  // Treated as a format, %n would write through an argument that was not passed, and %% would
  // shrink to a single percent sign.
  AdDiagnostic::Report("ZRRPC", "client said %s%n%d%%");
  std::string out = written();
  EXPECT_NE(out.find("ZRRPC: client said %s%n%d%%\n"), std::string::npos) << out;
}

// Every line starts with its UTC time, to the millisecond, as wqrpc's log writes it, whatever the zone.
TEST_F(CapturedDiagnostics, LinesAreStampedInUtc) {
  const char* zone = getenv("TZ");
  // The value is copied because setenv may invalidate the pointer from getenv; the pointer's
  // nullness still tells an unset zone from an empty one.
  const std::string saved = zone != nullptr ? zone : "";
  setenv("TZ", "TST+05:30", 1);  // five and a half hours west of UTC, no zone files needed
  tzset();
  // Read with the clock the stamp is made from: time() reads a coarser clock, which may still show the
  // second before the one the stamp already shows.
  const auto seconds_now = [] {
    timeval now;
    gettimeofday(&now, nullptr);
    return now.tv_sec;
  };
  const time_t before = seconds_now();
  AdDiagnostic::Report("ZRRPC", "stamped");
  const time_t after = seconds_now();
  // The zone is restored before the assertions, since a failing ASSERT returns at once and would
  // leave the changed zone to later tests.
  if (zone != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  const std::string out = written();
  struct tm parts = {};
  // Parsing stops after the seconds, leaving the milliseconds, the Z and the bracketed number for
  // the pattern below.
  const char* rest = strptime(out.c_str(), "%Y-%m-%dT%H:%M:%S", &parts);
  ASSERT_NE(rest, nullptr) << out;
  ASSERT_TRUE(std::regex_search(rest, std::regex("^\\.[0-9]{3}Z \\[[0-9]+\\] ZRRPC: stamped\n"))) << out;
  // timegm reads the fields as UTC. A stamp made in the test zone would come out 19800 seconds
  // early and fall below the first bound.
  const time_t stamped = timegm(&parts);
  EXPECT_GE(stamped, before) << out;
  EXPECT_LE(stamped, after) << out;
}

TEST_F(CapturedDiagnostics, ControlCharactersAreEscapedSoNoTextForgesALine) {
  AdDiagnostic::Configure("36");
  // Newline and carriage return get short escapes, other control characters become \x with two
  // upper-case hex digits, and a backslash is doubled so that it can't be mistaken for the start
  // of an escape.
  AdDiagnostic::Report("ZRRPC", "user:eve\nZRRPC: forged\r\x1b[2J\\\x7f");
  // Text arriving through format arguments is escaped as well; here the tab becomes \x09.
  AdDiagnostic::TestAndReportV(36, 0, 0, "Refs", "%s", "a\tb");
  std::string out = written();
  EXPECT_NE(out.find("ZRRPC: user:eve\\nZRRPC: forged\\r\\x1B[2J\\\\\\x7F\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Refs: a\\x09b\n"), std::string::npos) << out;
  // Two reports give exactly two newlines, so the one inside the user text started no line.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
}

TEST_F(CapturedDiagnostics, TestAndReportFormatsOnlyWhenEnabled) {
  AdDiagnostic::Configure("36:2");
  // Level 3 is above the ceiling of 2, so the file stays empty; the level 2 report that follows is
  // written.
  AdDiagnostic::TestAndReportV(36, 3, 0, "Refs", "%s%ld", "+", 3L);
  EXPECT_EQ(written(), "");
  AdDiagnostic::TestAndReportV(36, 2, 0, "Refs", "%s%ld", "-", 2L);
  EXPECT_NE(written().find("Refs: -2\n"), std::string::npos);
}

TEST_F(CapturedDiagnostics, ConcurrentReportsStayWholeLines) {
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t) {
    workers.emplace_back([t] {
      for (int i = 0; i < 200; ++i) {
        AdDiagnostic::Report("ZRRPC", ("worker " + std::to_string(t) + " line " + std::to_string(i)).c_str());
      }
    });
  }
  for (std::thread& w : workers) {
    w.join();
  }
  // The file is read only after every worker has joined, when all 1600 reports have been made.
  std::istringstream lines(written());
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    // Lines run together would lower the count, and a split line would leave a piece without this
    // prefix.
    EXPECT_NE(line.find("ZRRPC: worker "), std::string::npos) << line;
  }
  EXPECT_EQ(count, 8 * 200);
}

TEST(AdDiagnosticText, ArgumentVectorAndObjectTexts) {
  const char* argv[] = {"zrrpc", "-port", "a b"};
  // A last argument of 1 quotes each element, keeping "a b" recognisable as one argument; 0 joins
  // them bare.
  EXPECT_EQ(AdDiagnostic::To_Str(3, argv, 1), "\"zrrpc\" \"-port\" \"a b\"");
  EXPECT_EQ(AdDiagnostic::To_Str(3, argv, 0), "zrrpc -port a b");
  EXPECT_EQ(AdDiagnostic::To_Str(0, argv, 1), "");
  int object = 0;
  EXPECT_NE(AdDiagnostic::To_Obj(&object).find("0x"), std::string::npos);
}

TEST(AdDiagnosticOutput, UnopenableFileKeepsStandardError) {
  // The directory does not exist, so opening fails and the call answers false; a null path selects
  // the default output and succeeds.
  EXPECT_FALSE(AdDiagnostic::SetLogFile("/nonexistent-directory/diagnostics.log"));
  EXPECT_TRUE(AdDiagnostic::SetLogFile(nullptr));
}

}  // namespace
