#include "applets/webcm/wqweb/lib/wqw_trace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/wqweb_test_support.h"
#include "platform/vcstore/base/imsg.h"

namespace {

std::vector<std::string> g_lines;

void collect(const char* line) { g_lines.emplace_back(line); }

// Every test starts with tracing off, no callback and no open trace file, and leaves it so.
class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    WQW_Trace::set_trace_callback(nullptr);
    WQW_Trace::close_trace_file();
    WQW_Trace::set_trace(nullptr, 0);
    g_lines.clear();
  }
};

// A traced function: a scope with a method name and one line of its own at level 2.
void traced_work() {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_Cancel", "check");
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) {
    trace.writeTrace("marker %s found", "m1");
  }
}

struct LevelCase {
  const char* subsystems;
  int level;
  bool tracing_on;
  std::vector<std::string> lines;
};

TEST_F(TraceTest, EntryAndExitLinesOnlyFromLevelThree) {
  const LevelCase cases[] = {
      {"WQRC", 0, false, {}},
      {"WQRC", 1, true, {}},
      {"WQRC", 2, true, {"WQW_Cancel::check::marker m1 found"}},
      {"WQRC",
       3,
       true,
       {"WQW_Cancel::check::Entering", "WQW_Cancel::check::marker m1 found", "WQW_Cancel::check::Exiting"}},
      {"other", 4, true, {}},
      {"", 4, false, {}},
  };
  WQW_Trace::set_trace_callback(collect);
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(std::string(c.subsystems) + " at " + std::to_string(c.level));
    g_lines.clear();
    WQW_Trace::set_trace(c.subsystems, c.level);
    EXPECT_EQ(WQW_Trace::tracingOn(), c.tracing_on);
    EXPECT_STREQ(WQW_Trace::get_trace_subsys(), c.subsystems);
    EXPECT_EQ(WQW_Trace::get_trace_level(), c.level);
    // The list and level reach the message layer even when tracing stays off.
    EXPECT_EQ(imsg_get_desired_verbosity(), c.level);
    traced_work();
    EXPECT_EQ(g_lines, c.lines);
  }
}

TEST_F(TraceTest, ScopeWithoutMethodWritesNoEntryOrExit) {
  WQW_Trace::set_trace_callback(collect);
  WQW_Trace::set_trace("WQRC", 4);
  {
    WQW_Trace trace(WQW_Trace::WQRC, "WQRPC");
    EXPECT_STREQ(trace.subsystem_name(), "WQRC");
    EXPECT_STREQ(trace.class_name(), "WQRPC");
    trace.writeTrace_m("login", "user %s", "jo");
    trace.traceMsg("logout", "100% done");
  }
  EXPECT_EQ(g_lines, (std::vector<std::string>{"WQRPC::login::user jo", "WQRPC::logout::100% done"}));
}

TEST_F(TraceTest, LongTextsAreCutAtACharacterBoundary) {
  WQW_Trace::set_trace_callback(collect);
  WQW_Trace trace(WQW_Trace::WQRC, "C", "m");
  std::string text;
  for (int i = 0; i < 1500; ++i) {
    text += "\xc3\xa9";  // two bytes each: 2047 bytes end in the middle of one
  }
  trace.writeTrace("%s", text.c_str());
  trace.traceMsg("m", text.c_str());
  ASSERT_EQ(g_lines.size(), 2u);
  for (const std::string& line : g_lines) {
    EXPECT_EQ(line, "C::m::" + text.substr(0, 2046));
  }
}

TEST_F(TraceTest, FileLinesCarryDateSubsystemAndLineEnd) {
  wqweb_test::ScratchHome home;
  const int pid = static_cast<int>(getpid());
  WQW_Trace::set_trace("WQRC", 3);
  WQW_Trace::setup_trace_file("jo", 0, pid);
  const std::string first = WQW_Trace::get_trace_file();
  EXPECT_TRUE(
      std::regex_match(first, std::regex(home.path() + "/log/trace/jo/wqrc_jo_s0_d[0-9]{6}_t[0-9]{6}_p" +
                                         std::to_string(pid) + "\\.log")))
      << first;
  traced_work();

  // A second set-up names another file, but lines keep going to the one already open.
  WQW_Trace::setup_trace_file(nullptr, 0, pid);
  const std::string second = WQW_Trace::get_trace_file();
  EXPECT_TRUE(std::regex_match(second, std::regex(home.path() + "/log/trace/wqrc_s0_d[0-9]{6}_t[0-9]{6}_p" +
                                                  std::to_string(pid) + "\\.log")))
      << second;
  traced_work();
  WQW_Trace::close_trace_file();
  EXPECT_NE(access(second.c_str(), F_OK), 0);

  struct stat st;
  ASSERT_EQ(stat(first.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((home.path() + "/log/trace/jo").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const std::string date = "[A-Z][a-z]{2} [0-9]{2},[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}";
  const std::string line = date + "::TRACE::WQRC::WQW_Cancel::check::";
  const std::string one_call = line + "Entering\n" + line + "marker m1 found\n" + line + "Exiting\n";
  const std::string contents = home.read(first.substr(home.path().size() + 1));
  EXPECT_TRUE(std::regex_match(contents, std::regex(one_call + one_call))) << contents;
}

TEST_F(TraceTest, UserPartOnlyWhenItIsOnePlainName) {
  wqweb_test::ScratchHome home;
  const std::string pid = std::to_string(getpid());
  for (const char* user : {"../escape", "a/b", "..", "."}) {
    SCOPED_TRACE(user);
    WQW_Trace::setup_trace_file(user, 0, static_cast<int>(getpid()));
    EXPECT_TRUE(std::regex_match(
        std::string(WQW_Trace::get_trace_file()),
        std::regex(home.path() + "/log/trace/wqrc_s0_d[0-9]{6}_t[0-9]{6}_p" + pid + "\\.log")))
        << WQW_Trace::get_trace_file();
  }
}

// A link planted at the trace file's name is never followed: the line is lost and the link's target
// untouched.
TEST_F(TraceTest, LinkAtTheTraceFileNameIsNotFollowed) {
  wqweb_test::ScratchHome home;
  WQW_Trace::set_trace("WQRC", 3);
  WQW_Trace::setup_trace_file("jo", 0, static_cast<int>(getpid()));
  const std::string target = home.path() + "/target";
  { std::ofstream(target) << "kept"; }
  ASSERT_EQ(symlink(target.c_str(), WQW_Trace::get_trace_file()), 0);
  traced_work();
  WQW_Trace::close_trace_file();
  EXPECT_EQ(home.read("target"), "kept");
}

// A name that does not fit its 1024 bytes leaves no trace file rather than one cut to another path.
TEST_F(TraceTest, NameTooLongForItsBufferNamesNoFile) {
  wqweb_test::ScratchHome home;
  const std::string user(1000, 'u');
  WQW_Trace::setup_trace_file(user.c_str(), 0, static_cast<int>(getpid()));
  EXPECT_STREQ(WQW_Trace::get_trace_file(), "");
  WQW_Trace::set_trace("WQRC", 3);
  traced_work();
}

TEST_F(TraceTest, FurtherFileNamesSitBesideTheTraceFiles) {
  // Before any set-up there is no name; a fresh process shows it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(WQW_Trace::create_trace_filename("dump") == nullptr ? 0 : 1),
              ::testing::ExitedWithCode(0), "");

  wqweb_test::ScratchHome home;
  struct Case {
    const char* user;
    int session;
    const char* expected;  // after the log folder
  };
  const Case cases[] = {
      {"jo", 0, "/trace/wqrc_jo_4711_dump.log"},
      {"jo", 3, "/trace/wqrc_jo_s3_4711_dump.log"},
      {nullptr, 0, "/trace/wqrc__4711_dump.log"},
  };
  for (const Case& c : cases) {
    WQW_Trace::setup_trace_file(c.user, c.session, 4711);
    char* name = WQW_Trace::create_trace_filename("dump");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name), home.path() + "/log" + c.expected);
    std::free(name);
  }
}

}  // namespace
