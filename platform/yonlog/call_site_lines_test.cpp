#include "platform/yonlog/call_site_lines.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/yonlog/line_batch.h"
#include "platform/yonlog/test_support.h"
#include "platform/yonlog/yl_log_manager.h"

namespace {

std::string ids_of_this_thread() {
  return "[" + std::to_string(getpid()) + ":" + std::to_string(syscall(SYS_gettid)) + "]";
}

// Located lines of two loggers in one file; the lines are compared after their time.
class SiteLog : public yonlog_test::ScratchLogDir {
 protected:
  void SetUp() override {
    ScratchLogDir::SetUp();
    if (HasFatalFailure()) {
      return;
    }
    Log::LogManager* manager = Log::YlLogManager::initialize("p", dir_, "sites", 1, "");
    ASSERT_NE(manager, nullptr);
    tav_ = manager->get_logger("TavRpc");
    wq_ = manager->get_logger("WqRpc");
    start_ = read("sites_1.log").size();
  }
  // The lines written since the start, each without its time.
  std::vector<std::string> written() const {
    std::vector<std::string> out;
    for (const std::string& line : lines(read("sites_1.log").substr(start_))) {
      out.push_back(line.substr(line.find(' ') + 1));
    }
    return out;
  }
  Log::LoggerGroup* tav_ = nullptr;
  Log::LoggerGroup* wq_ = nullptr;
  std::size_t start_ = 0;
};

// Lines from the same pointers and line numbers whose texts, severity or logger differ each come out as
// written, within a batch and without, however often a site repeats.
TEST_F(SiteLog, ALineFromAKnownSiteIsTheLineItsArgumentsMake) {
  char text[64];
  char label[64];
  char file[64];
  const std::string long_label(400, 'L');
  const std::string long_text(3000, 'T');
  enum Op { debug, info, error };
  struct Step {
    Op op;
    bool wq;           // the WqRpc logger instead of TavRpc
    const char* text;  // copied into `text` first when `into_buffers`
    const char* label;
    const char* file;
    int line;
    bool into_buffers;  // text, label and file passed in the same buffers every time
    std::string expected;
  };
  const std::string ids = ids_of_this_thread();
  const Step steps[] = {
      {debug, false, "Entered", "tavrpc.disp()", "tavrpc", 10, false,
       "DEBUG TavRpc " + ids + " Entered (tavrpc.disp() at tavrpc:10)"},
      {debug, false, "Entered", "tavrpc.disp()", "tavrpc", 10, false,
       "DEBUG TavRpc " + ids + " Entered (tavrpc.disp() at tavrpc:10)"},
      {info, false, "Entered", "tavrpc.disp()", "tavrpc", 10, false,
       "INFO  TavRpc " + ids + " Entered (tavrpc.disp() at tavrpc:10)"},
      {debug, true, "Entered", "tavrpc.disp()", "tavrpc", 10, false,
       "DEBUG WqRpc " + ids + " Entered (tavrpc.disp() at tavrpc:10)"},
      {debug, false, "Entered", "tavrpc.disp()", "tavrpc", 11, false,
       "DEBUG TavRpc " + ids + " Entered (tavrpc.disp() at tavrpc:11)"},
      {error, false, "first", "one", "a.cpp", 7, true, "ERROR TavRpc " + ids + " first (one at a.cpp:7)"},
      {error, false, "first", "one", "a.cpp", 7, true, "ERROR TavRpc " + ids + " first (one at a.cpp:7)"},
      {error, false, "second", "one", "a.cpp", 7, true, "ERROR TavRpc " + ids + " second (one at a.cpp:7)"},
      {error, false, "second", "two", "a.cpp", 7, true, "ERROR TavRpc " + ids + " second (two at a.cpp:7)"},
      {error, false, "second", "two", "b.cpp", 7, true, "ERROR TavRpc " + ids + " second (two at b.cpp:7)"},
      {error, false, "", "two", "b.cpp", 7, true, "ERROR TavRpc " + ids + "  (two at b.cpp:7)"},
      {error, false, "a\nb\\", "t\two", "b.cpp", 7, true,
       "ERROR TavRpc " + ids + " a\\nb\\\\ (t\\x09wo at b.cpp:7)"},
      {error, false, "a\nb\\", "t\two", "b.cpp", 7, true,
       "ERROR TavRpc " + ids + " a\\nb\\\\ (t\\x09wo at b.cpp:7)"},
      {info, false, nullptr, nullptr, nullptr, -3, false, "INFO  TavRpc " + ids + "  ( at :-3)"},
      {info, false, nullptr, nullptr, nullptr, -3, false, "INFO  TavRpc " + ids + "  ( at :-3)"},
      {info, false, "x", long_label.c_str(), "f", 1, false,
       "INFO  TavRpc " + ids + " x (" + long_label + " at f:1)"},
      {info, false, "x", long_label.c_str(), "f", 1, false,
       "INFO  TavRpc " + ids + " x (" + long_label + " at f:1)"},
      {info, false, long_text.c_str(), "l", "f", 2, false,
       "INFO  TavRpc " + ids + " " + long_text + " (l at f:2)"},
      {info, false, long_text.c_str(), "l", "f", 2, false,
       "INFO  TavRpc " + ids + " " + long_text + " (l at f:2)"},
      {info, false, "short", "l", "f", 2, false, "INFO  TavRpc " + ids + " short (l at f:2)"},
  };
  for (bool batched : {false, true}) {
    start_ = read("sites_1.log").size();
    std::vector<std::string> expected;
    {
      std::unique_ptr<Log::LineBatch> batch(batched ? new Log::LineBatch : nullptr);
      for (const Step& s : steps) {
        const char* t = s.text;
        const char* l = s.label;
        const char* f = s.file;
        if (s.into_buffers) {
          t = std::strcpy(text, s.text);
          l = std::strcpy(label, s.label);
          f = std::strcpy(file, s.file);
        }
        Log::LoggerGroup* logger = s.wq ? wq_ : tav_;
        switch (s.op) {
          case debug: logger->debug(t, f, l, s.line); break;
          case info: logger->info(t, f, l, s.line); break;
          case error: logger->error(t, f, l, s.line); break;
        }
        expected.push_back(s.expected);
      }
    }
    EXPECT_EQ(written(), expected) << (batched ? "in a batch" : "without a batch");
  }
}

// Lines of string literals, known by their addresses, written from the same sites as lines whose texts are
// compared: each comes out as its own arguments make it, whichever kind of line the thread kept for the site
// before, with the severity, logger and thread of its own, and into the logger's file of the moment.
TEST_F(SiteLog, AConstantLineIsTheLineItsArgumentsMake) {
  using Level = Log::LoggerGroup::Level;
  enum Kind { compared, constant };
  struct Step {
    Kind kind;
    Level level;
    bool wq;  // the WqRpc logger instead of TavRpc
    const char* text;
    const char* label;
    int line;
    const char* expected;  // after the severity, logger and ids
  };
  static const char kLabel[] = "tavrpc.disp()";
  static const char kOther[] = "other()";
  const Step steps[] = {
      {constant, Level::debug, false, "Entered", kLabel, 10, " Entered (tavrpc.disp() at tavrpc:10)"},
      {constant, Level::debug, false, "Entered", kLabel, 10, " Entered (tavrpc.disp() at tavrpc:10)"},
      {constant, Level::debug, false, "Exiting", kLabel, 10, " Exiting (tavrpc.disp() at tavrpc:10)"},
      {compared, Level::debug, false, "Entered", kLabel, 10, " Entered (tavrpc.disp() at tavrpc:10)"},
      {constant, Level::debug, false, "Exiting", kLabel, 10, " Exiting (tavrpc.disp() at tavrpc:10)"},
      {constant, Level::error, false, "Exiting", kLabel, 10, " Exiting (tavrpc.disp() at tavrpc:10)"},
      {constant, Level::info, true, "Exiting", kLabel, 10, " Exiting (tavrpc.disp() at tavrpc:10)"},
      {constant, Level::info, true, "Exiting", kOther, 10, " Exiting (other() at tavrpc:10)"},
      {constant, Level::info, true, "Exiting", kOther, 11, " Exiting (other() at tavrpc:11)"},
      {compared, Level::info, true, "Exiting", kOther, 11, " Exiting (other() at tavrpc:11)"},
      {constant, Level::info, true, "a\nb\t", kOther, 11, " a\\nb\\x09 (other() at tavrpc:11)"},
      {constant, Level::info, true, "a\nb\t", kOther, 11, " a\\nb\\x09 (other() at tavrpc:11)"},
  };
  const char* const severities[] = {"ERROR", "INFO ", "DEBUG"};
  const std::string ids = ids_of_this_thread();
  const auto expected_of = [&](const Step& s) {
    return std::string(severities[static_cast<int>(s.level)]) + (s.wq ? " WqRpc " : " TavRpc ") + ids +
           s.expected;
  };
  const auto write = [&](const Step& s) {
    Log::LoggerGroup* logger = s.wq ? wq_ : tav_;
    if (s.kind == constant) {
      logger->write_constant(s.level, s.text, "tavrpc", s.label, s.line);
      return;
    }
    // The compared texts come from a buffer, at other addresses than the literals'.
    char text[64];
    std::strcpy(text, s.text);
    switch (s.level) {
      case Level::debug: logger->debug(text, "tavrpc", s.label, s.line); break;
      case Level::info: logger->info(text, "tavrpc", s.label, s.line); break;
      case Level::error: logger->error(text, "tavrpc", s.label, s.line); break;
    }
  };
  for (bool batched : {false, true}) {
    start_ = read("sites_1.log").size();
    std::vector<std::string> expected;
    {
      std::unique_ptr<Log::LineBatch> batch(batched ? new Log::LineBatch : nullptr);
      for (const Step& s : steps) {
        write(s);
        expected.push_back(expected_of(s));
      }
    }
    EXPECT_EQ(written(), expected) << (batched ? "in a batch" : "without a batch");
  }

  // Another thread, and a child process, each with its own ids.
  std::string other_ids;
  std::thread other([&] {
    write(steps[0]);
    write(steps[0]);
    other_ids = ids_of_this_thread();
  });
  other.join();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Log::LineBatch batch;
    write(steps[0]);
    batch.flush();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(status, 0);
  const std::string child_ids = "[" + std::to_string(child) + ":" + std::to_string(child) + "]";
  const std::vector<std::string> got = written();
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(got.end() - 3, got.end()),
            (std::vector<std::string>{"DEBUG TavRpc " + other_ids + steps[0].expected,
                                      "DEBUG TavRpc " + other_ids + steps[0].expected,
                                      "DEBUG TavRpc " + child_ids + steps[0].expected}));

  // A logger sent to a trace file takes its kept lines there.
  {
    Log::LineBatch batch;
    write(steps[0]);
    ASSERT_TRUE(tav_->set_trace_file("trace", ".log", dir_.c_str()));
    write(steps[0]);
  }
  EXPECT_EQ(written().back(), expected_of(steps[0]));
  const std::vector<std::string> traced = lines(read("trace.log"));
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0].substr(traced[0].find(' ') + 1), expected_of(steps[0]));
}

// More sites than a thread keeps, written round after round, with a text that changes every round.
TEST_F(SiteLog, ManySitesInTurnEachKeepTheirOwnLine) {
  const std::string ids = ids_of_this_thread();
  char text[32];
  std::vector<std::string> expected;
  Log::LineBatch batch;
  for (int round = 0; round < 3; ++round) {
    for (int line = 1; line <= 100; ++line) {
      std::snprintf(text, sizeof text, "round %d", round % 2);
      tav_->debug(text, "many.cpp", "many()", line);
      expected.push_back("DEBUG TavRpc " + ids + " round " + std::to_string(round % 2) +
                         " (many() at many.cpp:" + std::to_string(line) + ")");
    }
  }
  batch.flush();
  EXPECT_EQ(written(), expected);
}

// A site's lines carry the ids of the thread and process writing them, also where another thread or the
// parent process wrote from the same site before.
TEST_F(SiteLog, TheIdsAreThoseOfTheWriter) {
  for (int i = 0; i < 2; ++i) {
    tav_->info("same", "f", "l", 1);
  }
  std::string other_ids;
  std::thread other([&] {
    for (int i = 0; i < 2; ++i) {
      tav_->info("same", "f", "l", 1);
    }
    other_ids = ids_of_this_thread();
  });
  other.join();
  for (bool batched : {false, true}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::unique_ptr<Log::LineBatch> batch(batched ? new Log::LineBatch : nullptr);
      tav_->info("same", "f", "l", 1);
      batch.reset();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0);
    const std::string child_ids = "[" + std::to_string(child) + ":" + std::to_string(child) + "]";
    EXPECT_EQ(written().back(), "INFO  TavRpc " + child_ids + " same (l at f:1)");
  }
  const std::string mine = "INFO  TavRpc " + ids_of_this_thread() + " same (l at f:1)";
  const std::string its = "INFO  TavRpc " + other_ids + " same (l at f:1)";
  const std::vector<std::string> got = written();
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 4),
            (std::vector<std::string>{mine, mine, its, its}));
}

}  // namespace
