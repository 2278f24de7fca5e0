/*
 * Runs the logging library against real files in a scratch directory and reads them back. A
 * successful initialize writes a start line, so the line counts and indices below allow for it,
 * while a trace file chosen with set_trace_file gets none. The cases cover the line format, file
 * permissions, escaping, refused names and directories, repeated starts, moves to trace files and
 * writes from several threads.
 */
#include "platform/yonlog/yl_log_manager.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/yonlog/test_support.h"

namespace {

// The log files of one test.
class ConfigDir : public yonlog_test::ScratchLogDir {};

TEST_F(ConfigDir, LoggersWriteSeverityNameAndTextIntoTheComponentFile) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Log::LogManager* manager = Log::YlLogManager::initialize("/opt/bin/wqrpc", dir_, "tavrpc", 4711, "");
  ASSERT_NE(manager, nullptr);
  Log::LoggerGroup* kesh = manager->get_logger("Kesh");
  EXPECT_EQ(manager->get_logger("Kesh"), kesh);
  kesh->error("first", 0);
  kesh->warning("second", 0);
  kesh->info("third", 0);
  manager->get_logger("WqRpc")->error("located", "src/arm.cpp", "keshutil arm_load", 42);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  const std::vector<std::string> got = lines(read("tavrpc_4711.log"));
  // One start line plus the four calls above; the loop below therefore compares expect[i] with
  // got[i + 1].
  ASSERT_EQ(got.size(), 5u);
  EXPECT_NE(got[0].find("program=/opt/bin/wqrpc component=tavrpc port=4711"), std::string::npos);
  struct Expect {
    const char* severity_and_logger;
    const char* ending;
  };
  // The text inside the brackets is left unchecked. The fourth call passes a place, which is
  // written after the text as label, file and line.
  const Expect expect[] = {
      {" ERROR Kesh [", "] first"},
      {" WARN  Kesh [", "] second"},
      {" INFO  Kesh [", "] third"},
      {" ERROR WqRpc [", "] located (keshutil arm_load at src/arm.cpp:42)"},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string& line = got[i + 1];
    EXPECT_NE(line.find(expect[i].severity_and_logger), std::string::npos) << line;
    const std::string ending = expect[i].ending;
    ASSERT_GE(line.size(), ending.size());
    EXPECT_EQ(line.substr(line.size() - ending.size()), ending);
  }
}

// Log files are the owner's alone whatever the umask, a file an earlier run left open to others too.
TEST_F(ConfigDir, LogFilesAreOwnerOnly) {
  const std::string earlier = dir_ + "/perm_2.log";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // its mode is changed.
  std::ofstream(earlier) << "an earlier line\n";
  ASSERT_EQ(chmod(earlier.c_str(), 0664), 0);
  // With a umask of 0 nothing is masked off, so the 0600 found below must come from the library.
  // The umask belongs to the whole process and is put back afterwards.
  const mode_t saved = umask(0);
  for (int port : {1, 2}) {
    Log::LogManager* manager = Log::YlLogManager::initialize("p", dir_, "perm", port, "");
    ASSERT_NE(manager, nullptr);
    manager->get_logger("Kesh")->error("a line", 0);
  }
  umask(saved);
  for (const char* name : {"perm_1.log", "perm_2.log"}) {
    struct stat info;
    ASSERT_EQ(stat((dir_ + "/" + name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
  }
  // The earlier line must still be first: opening an existing file appends and does not truncate.
  EXPECT_EQ(lines(read("perm_2.log")).front(), "an earlier line");
}

TEST_F(ConfigDir, ControlCharactersCannotForgeLines) {
  Log::LogManager* manager = Log::YlLogManager::initialize("p", dir_, "esc", 1, "");
  ASSERT_NE(manager, nullptr);
  manager->get_logger("Kesh")->info("one\n2024-01-01 INFO forged\r\x01\\", 0);
  const std::vector<std::string> got = lines(read("esc_1.log"));
  // One start line and one message; an unescaped line feed would make three.
  ASSERT_EQ(got.size(), 2u);
  const std::string ending = "one\\n2024-01-01 INFO forged\\r\\x01\\\\";
  EXPECT_EQ(got[1].substr(got[1].size() - ending.size()), ending);
}

TEST_F(ConfigDir, StartFailsWithoutAUsableDirectoryOrName) {
  struct Case {
    std::string dir;
    const char* component;
  };
  // In order: a directory that does not exist, an empty one, an empty name, a name that climbs
  // out, one with a slash, and one starting with a dot.
  const Case cases[] = {
      {dir_ + "/missing", "tavrpc"}, {"", "tavrpc"}, {dir_, ""},
      {dir_, "../escape"},           {dir_, "a/b"},  {dir_, ".hidden"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Log::YlLogManager::initialize("p", c.dir, c.component, 0, ""), nullptr)
        << c.dir << " " << c.component;
  }
}

TEST_F(ConfigDir, EveryStartMakesANewManagerAndOldLoggersStayUsable) {
  Log::LogManager* first = Log::YlLogManager::initialize("p", dir_, "again", 2, "");
  // Opens the same again_2.log a second time, which must not cut off the first manager's loggers.
  Log::LogManager* second = Log::YlLogManager::initialize("p", dir_, "again", 2, "");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  Log::LoggerGroup* old_logger = first->get_logger("Kesh");
  EXPECT_NE(old_logger, second->get_logger("Kesh"));
  old_logger->info("still here", 0);
  EXPECT_NE(read("again_2.log").find("] still here"), std::string::npos);
}

TEST_F(ConfigDir, ALoggerMovesToItsOwnTraceFileAndOthersStay) {
  Log::LogManager* manager = Log::YlLogManager::initialize("p", dir_, "trace", 5, "");
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->directory(), dir_);
  Log::LoggerGroup* wq = manager->get_logger("WqRpc");
  wq->info("before", 0);
  struct Refused {
    const char* name;
    const char* extension;
    std::string directory;
  };
  const Refused refused[] = {
      {"../up", ".log", dir_},          {"a/b", ".log", dir_}, {"", "", dir_},
      {"x", ".log", dir_ + "/missing"}, {"x", ".log", ""},
  };
  // A climbing, slashed or empty name and a missing or empty directory must each be refused, and a
  // refusal must not prevent the good move that follows.
  for (const Refused& r : refused) {
    EXPECT_FALSE(wq->set_trace_file(r.name, r.extension, r.directory.c_str())) << r.name;
  }
  ASSERT_TRUE(wq->set_trace_file("wqrpc_alice_d261214_t101500_p42", ".log", dir_.c_str()));
  wq->debug("after", "wqrpc", "label", 7);
  manager->get_logger("TavRpc")->info("stays", 0);

  const std::string main_log = read("trace_5.log");
  EXPECT_NE(main_log.find("] before"), std::string::npos);
  EXPECT_EQ(main_log.find("] after"), std::string::npos);
  EXPECT_NE(main_log.find("] stays"), std::string::npos);
  const std::vector<std::string> traced = lines(read("wqrpc_alice_d261214_t101500_p42.log"));
  // One line only: "before" went to the main file, and the trace file has no start line.
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_NE(traced[0].find(" DEBUG WqRpc ["), std::string::npos);
}

// A logger moved at every login keeps one trace file open, and writes to the last one named.
TEST_F(ConfigDir, ALoggerMovedAgainKeepsOneTraceDescriptor) {
  Log::LogManager* manager = Log::YlLogManager::initialize("p", dir_, "trace", 6, "");
  ASSERT_NE(manager, nullptr);
  Log::LoggerGroup* wq = manager->get_logger("WqRpc");
  const auto descriptors = [] {
    std::size_t count = 0;
    // The iterator's own descriptor is counted too, but equally in both counts, so the comparison
    // holds.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      (void)entry;
      ++count;
    }
    return count;
  };
  ASSERT_TRUE(wq->set_trace_file("first", ".log", dir_.c_str()));
  // Counted after the first move, so the one open trace file is already in the baseline; if each
  // later move leaked a descriptor, the count would rise by 50.
  const std::size_t after_first = descriptors();
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(wq->set_trace_file(("move" + std::to_string(i)).c_str(), ".log", dir_.c_str()));
  }
  EXPECT_EQ(descriptors(), after_first);
  wq->info("last", 0);
  EXPECT_NE(read("move49.log").find("] last"), std::string::npos);
  EXPECT_EQ(read("move48.log").find("] last"), std::string::npos);
}

TEST_F(ConfigDir, LinesFromManyThreadsStayWhole) {
  Log::LogManager* manager = Log::YlLogManager::initialize("p", dir_, "threads", 3, "");
  ASSERT_NE(manager, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([manager, t] {
      // Threads 0 and 2 share one logger and 1 and 3 another, all on one file, so sharing a logger
      // and sharing only the file are both tried.
      Log::LoggerGroup* logger = manager->get_logger(t % 2 == 0 ? "TavRpc" : "ZrRpc");
      const std::string text(200, static_cast<char>('a' + t));
      for (int i = 0; i < 200; ++i) {
        logger->info(text.c_str(), 0);
      }
    });
  }
  for (std::thread& th : threads) {
    th.join();
  }
  const std::vector<std::string> got = lines(read("threads_3.log"));
  ASSERT_EQ(got.size(), 1u + 4 * 200);
  for (std::size_t i = 1; i < got.size(); ++i) {
    // Each thread writes 200 copies of its own letter, a to d, so a tail mixed from two threads
    // shows a second letter.
    const std::string tail = got[i].substr(got[i].size() - 200);
    EXPECT_EQ(tail, std::string(200, tail[0])) << i;
  }
}

}  // namespace
