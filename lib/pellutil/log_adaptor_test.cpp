/*
 * Runs LogAdaptor against the real logging library, mostly in scratch directories, and reads back
 * the log files it writes. The adaptor's pointers are static and outlive each test, so tests that
 * care about earlier values take a snapshot with current() first.
 */
#include "lib/pellutil/log_adaptor.h"

#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "lib/pellutil/test_support.h"

namespace {

using Log::LogAdaptor;

// A snapshot of the four logger pointers, for comparing them before and after a call.
struct Loggers {
  Log::LoggerGroup* tavrpc;
  Log::LoggerGroup* kesh;
  Log::LoggerGroup* wqrpc;
  Log::LoggerGroup* zrrpc;
};

Loggers current() {
  return {LogAdaptor::logger_tavrpc, LogAdaptor::logger_kesh, LogAdaptor::logger_wqrpc,
          LogAdaptor::logger_zrrpc};
}

TEST(LogAdaptor, FetchesTheFourNamedLoggers) {
  kesh_test::ScratchDir dir;
  Log::LogManager* manager = LogAdaptor::initialize("/bin/wqrpc", dir.path().c_str(), "tavrpc", 5151);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(LogAdaptor::get_log_manager(), manager);
  EXPECT_EQ(LogAdaptor::log_manager, manager);
  struct Case {
    Log::LoggerGroup* logger;
    const char* name;
  };
  const Case cases[] = {
      {LogAdaptor::logger_tavrpc, "TavRpc"},
      {LogAdaptor::logger_kesh, "Kesh"},
      {LogAdaptor::logger_wqrpc, "WqRpc"},
      {LogAdaptor::logger_zrrpc, "ZrRpc"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.logger, nullptr) << c.name;
    // Asking the manager again by name must give the same object, which shows that each pointer
    // holds the logger it is meant to.
    EXPECT_EQ(c.logger, manager->get_logger(c.name));
    c.logger->info((std::string("hello from ") + c.name).c_str(), 0);
  }
  // The file name is made of the component and the port passed to initialize.
  const std::string log = dir.read("tavrpc_5151.log");
  for (const Case& c : cases) {
    // A count of exactly 1 shows that the logger's name appears on its own line and that no
    // message was written twice.
    EXPECT_EQ(kesh_test::count_of(log, std::string(" INFO  ") + c.name + " ["), 1) << log;
    EXPECT_EQ(kesh_test::count_of(log, std::string("] hello from ") + c.name + "\n"), 1) << log;
  }
}

TEST(LogAdaptor, NullDirectoryMeansTheCurrentOne) {
  kesh_test::ScratchDir dir;
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  Log::LogManager* manager = LogAdaptor::initialize("prog", nullptr, "dotdir", 9);
  // The old directory is restored before the next assertion, because a failing ASSERT leaves the
  // test at once and later tests would then run in the scratch directory.
  ASSERT_EQ(chdir(previous), 0);
  ASSERT_NE(manager, nullptr);
  EXPECT_NE(dir.read("dotdir_9.log").find("program=prog component=dotdir port=9"), std::string::npos);
}

TEST(LogAdaptor, SecondCallReplacesManagerAndLoggers) {
  kesh_test::ScratchDir dir;
  Log::LogManager* first = LogAdaptor::initialize("prog", dir.path().c_str(), "again", 1);
  const Loggers before = current();
  // Only the port differs, which is enough for a separate log file, again_2.log beside
  // again_1.log.
  Log::LogManager* second = LogAdaptor::initialize("prog", dir.path().c_str(), "again", 2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(LogAdaptor::get_log_manager(), second);
  const Loggers after = current();
  EXPECT_NE(after.tavrpc, before.tavrpc);
  EXPECT_NE(after.kesh, before.kesh);
  EXPECT_NE(after.wqrpc, before.wqrpc);
  EXPECT_NE(after.zrrpc, before.zrrpc);
  // Loggers of the first manager stay usable.
  before.kesh->info("old logger", 0);
  EXPECT_NE(dir.read("again_1.log").find("] old logger"), std::string::npos);
}

TEST(LogAdaptor, FailedStartLeavesNoManagerAndKeepsTheLoggers) {
  kesh_test::ScratchDir dir;
  // Earlier tests in the same process may have set the loggers, so they are compared with this
  // snapshot and not with null.
  const Loggers before = current();
  // The configuration directory does not exist, which makes the library return no manager.
  EXPECT_EQ(LogAdaptor::initialize("prog", (dir.path() + "/missing").c_str(), "tavrpc", 1), nullptr);
  EXPECT_EQ(LogAdaptor::get_log_manager(), nullptr);
  const Loggers after = current();
  EXPECT_EQ(after.tavrpc, before.tavrpc);
  EXPECT_EQ(after.kesh, before.kesh);
  EXPECT_EQ(after.wqrpc, before.wqrpc);
  EXPECT_EQ(after.zrrpc, before.zrrpc);
}

}  // namespace
