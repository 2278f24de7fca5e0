// Crash handling as the launcher sees it: the start-up test failures of the real program, the reactions of
// -on_error, the crash dump files with their limit, a fault inside the object model's store lock, and the
// guard that abandons faulting work in-process unless the work held a lock.
#include "server/tav/zrrpc/zrrpc_test_support.h"

#include "server/tav/common/crash_faults.h"
#include "server/tav/zrrpc/crash_handler.h"
#include "server/tav/zrrpc/process_lock.h"
#include "server/tav/zrrpc/server_settings.h"
#include "server/tav/zrrpc/session_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <string>
#include <vector>

#include "lib/pellutil/critical_section.h"
#include "platform/zrstore/store/store_lock.h"
#include "platform/zrstore/store/test_home.h"

namespace {

using zrrpc_test::ServerProcess;
using zrrpc_test::TempDir;

int file_mode(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

std::vector<std::string> dump_files(const TempDir& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.path().c_str())) {
    while (dirent* entry = readdir(d)) {
      std::string name = entry->d_name;
      if (name.rfind("zrrpc_", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".dmp") {
        names.push_back(name);
      }
    }
    closedir(d);
  }
  return names;
}

bool answers_null_procedure(int port) {
  zrrpc_test::RpcConnection connection;
  zrrpc_test::RpcReply reply;
  return connection.connect_to("127.0.0.1", port) && connection.call(3, 0, "", reply) &&
         reply.accept_stat == zrrpc_test::SUCCESS;
}

TEST(ZrrpcCrashHandling, TestCrashSelectorsFollowOnErrorAndWriteOwnerOnlyDumps) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int end_signal;         // 0: the server serves on after the failure
    const char* dump_text;  // null: no dump
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"access fault abandoned",
       {"-verbose", "-create_crash_dump", "1", "-test_crash", "1"},
       0,
       "signal: 11 (SIGSEGV)",
       {"Test Crash Exec...\n", "Test Access Error...\n", "Test Crash Exec caught Error...\n",
        "Existing crash count is: 0\n", "Using Level One crash settings...\n", "Dump created: zrrpc_1_"}},
      {"selectors above 5 fault like 1",
       {"-create_crash_dump", "1", "-test_crash", "9"},
       0,
       "fault address: (nil)",
       {}},
      {"-on_error 1 aborts after the dump",
       {"-create_crash_dump", "1", "-on_error", "1", "-test_crash", "1"},
       SIGABRT,
       "signal: 11 (SIGSEGV)",
       {}},
      {"server error passed on reaches the unhandled filter",
       {"-verbose", "-create_crash_dump", "1", "-on_error", "2", "-test_crash", "2"},
       SIGABRT,
       "signal: none (language exception)",
       {"Test TAV Error...\n", "Test Crash Exec caught Error...\n"}},
      {"illegal instruction passed on reaches the unhandled filter",
       {"-create_crash_dump", "1", "-on_error", "2", "-test_crash", "4"},
       SIGILL,
       "signal: 4 (SIGILL)",
       {}},
      {"without the unhandled filter nothing is dumped",
       {"-verbose", "-create_crash_dump", "1", "-on_error", "2", "-win_crash_handler", "0", "-test_crash",
        "4"},
       SIGILL,
       nullptr,
       {"Test Runtime Error good...\n"}},
      {"division by zero abandoned",
       {"-create_crash_dump", "1", "-test_crash", "5"},
       0,
       "signal: 8 (SIGFPE)",
       {}},
      {"language exception abandoned without dumps",
       {"-verbose", "-test_crash", "3"},
       0,
       nullptr,
       {"Test Runtime Error bad...\n", "Test Crash Exec caught Error...\n", "crash dump is disabled\n"}},
      {"level two adds registers, stack, threads and descriptors",
       {"-create_crash_dump", "2", "-verbose", "-test_crash", "1"},
       0,
       "registers:",
       {"Using Level Two crash settings...\n"}},
  };
  for (const Case& c : cases) {
    TempDir dir("zrrpc_crash");
    ServerProcess server;
    server.set_working_directory(dir.path());
    ASSERT_TRUE(server.start(c.args)) << c.what;
    ASSERT_TRUE(server.read_handshake()) << c.what << "\nstderr: " << server.standard_error();
    if (c.end_signal == 0) {
      // Still serving: the null procedure is answered (the loop starts only after the test failure), and
      // an orderly stop ends the process with status 0.
      ASSERT_TRUE(answers_null_procedure(server.port())) << c.what;
      server.signal(SIGTERM);
      ASSERT_TRUE(server.wait_exit()) << c.what;
      EXPECT_EQ(server.exit_code(), 0) << c.what << "\nstderr: " << server.standard_error();
    } else {
      ASSERT_TRUE(server.wait_exit()) << c.what;
      EXPECT_TRUE(server.killed_by_signal()) << c.what;
      EXPECT_EQ(server.term_signal(), c.end_signal) << c.what << "\nstderr: " << server.standard_error();
    }
    std::string stderr_text = server.standard_error();
    for (const std::string& text : c.texts) {
      EXPECT_NE(stderr_text.find(text), std::string::npos) << c.what << ": " << text << "\n" << stderr_text;
    }
    std::vector<std::string> dumps = dump_files(dir);
    if (c.dump_text == nullptr) {
      EXPECT_TRUE(dumps.empty()) << c.what;
      continue;
    }
    std::string name = "zrrpc_1_" + std::to_string(server.pid()) + ".dmp";
    ASSERT_EQ(dumps, std::vector<std::string>{name}) << c.what;
    EXPECT_EQ(file_mode(dir.file(name)), 0600) << c.what;
    std::string dump = zrrpc_test::read_file(dir.file(name));
    EXPECT_NE(dump.find(c.dump_text), std::string::npos) << c.what << "\n" << dump;
    EXPECT_NE(dump.find("backtrace:\n"), std::string::npos) << c.what;
    EXPECT_NE(dump.find("memory map:\n"), std::string::npos) << c.what;
    EXPECT_NE(dump.find("/zrrpc\n"), std::string::npos) << c.what << ": the map names the program";
  }
}

TEST(ZrrpcCrashHandling, DumpLimitCountsEarlierDumpsInTheDirectory) {
  struct Case {
    const char* what;
    int existing;
    std::vector<std::string> limit_args;
    bool dumped;
    const char* text;
  };
  const Case cases[] = {
      {"ten earlier dumps reach the default limit", 10, {}, false, "Found 10, Max allowed is 10\n"},
      {"a limit of 0 counts nothing", 10, {"-max_crash_dump_count", "0"}, true, "Dump created: zrrpc_1_"},
      {"below the limit", 3, {"-max_crash_dump_count", "4"}, true, "Existing crash count is: 3\n"},
      {"at the limit",
       4,
       {"-max_crash_dump_count", "4"},
       false,
       "Number of existing crash dumps is equal to or exceeds max limit no crash dump will be created\n"},
  };
  for (const Case& c : cases) {
    TempDir dir("zrrpc_crash_limit");
    for (int i = 0; i < c.existing; ++i) {
      FILE* file = fopen(dir.file("zrrpc_old_" + std::to_string(i) + ".dmp").c_str(), "w");
      ASSERT_NE(file, nullptr);
      fclose(file);
    }
    std::vector<std::string> args = {"-verbose", "-create_crash_dump", "1", "-test_crash", "1"};
    args.insert(args.end(), c.limit_args.begin(), c.limit_args.end());
    ServerProcess server;
    server.set_working_directory(dir.path());
    ASSERT_TRUE(server.start(args)) << c.what;
    ASSERT_TRUE(server.read_handshake()) << c.what;
    ASSERT_TRUE(answers_null_procedure(server.port())) << c.what;
    server.signal(SIGTERM);
    ASSERT_TRUE(server.wait_exit()) << c.what;
    EXPECT_EQ(server.exit_code(), 0) << c.what;
    size_t expected = static_cast<size_t>(c.existing) + (c.dumped ? 1 : 0);
    EXPECT_EQ(dump_files(dir).size(), expected) << c.what;
    EXPECT_NE(server.standard_error().find(c.text), std::string::npos) << c.what << "\n"
                                                                       << server.standard_error();
  }
}

// The object model faults inside its store lock (the test aid ZRSTORE_FAULT) during a call, with the default
// -on_error: the call's guard cannot release the lock, so the process ends with its dump for its service
// manager to start again, instead of serving on as a server that answers null calls and no login.
TEST(ZrrpcCrashHandling, AFaultInsideTheStoreLockEndsTheProcessWithItsDump) {
  struct Case {
    const char* what;
    const char* entry;  // the entry point of the model that faults
    bool in_login;      // the login call faults; otherwise the call after it
  };
  const Case cases[] = {
      {"a read of the store", "GetWorkspaceMgr", false},
      {"a change of the store", "SetNameValue", true},
  };
  const zrrpc_test::LoginRequest alice("SAMPL/DEFCT", "alice", "sample-alice");
  for (const Case& c : cases) {
    zrstore::TestHome home;
    home.copy_sample();
    TempDir dir("zrrpc_crash_lock");
    ServerProcess server;
    server.set_working_directory(dir.path());
    ASSERT_TRUE(server.start({"-create_crash_dump", "1"},
                             {"ZRSTORE_HOME=" + home.path(), std::string("ZRSTORE_FAULT=") + c.entry}))
        << c.what;
    ASSERT_TRUE(server.read_handshake()) << c.what << "\nstderr: " << server.standard_error();
    zrrpc_test::RpcConnection connection;
    ASSERT_TRUE(connection.connect_to("127.0.0.1", server.port())) << c.what;
    if (c.in_login) {
      ASSERT_TRUE(connection.send_call(1, zrrpc_test::kProcLogin, zrrpc_test::login_arguments(alice)));
    } else {
      const std::string session = zrrpc_test::login_handle(connection, 1, alice);
      ASSERT_EQ(session.size(), 16u) << c.what << "\nstderr: " << server.standard_error();
      // get_folder_descendents of a public folder: its look-up reads the workspace.
      constexpr uint32_t kProcGetFolderDescendents = 21;
      const std::string arguments = zrrpc_test::XdrWriter()
                                        .u32(0)
                                        .raw(zrrpc_test::handle_of(session))
                                        .string("en_US")
                                        .i32(7)
                                        .i32(37)
                                        .i32(1)
                                        .string("Public Queries/Reports")
                                        .bytes();
      ASSERT_TRUE(connection.send_call(2, kProcGetFolderDescendents, arguments));
    }
    EXPECT_TRUE(connection.closed_without_data()) << c.what << ": the faulting call is answered";
    ASSERT_TRUE(server.wait_exit()) << c.what << ": the process serves on";
    EXPECT_TRUE(server.killed_by_signal()) << c.what;
    EXPECT_EQ(server.term_signal(), SIGABRT) << c.what << "\nstderr: " << server.standard_error();
    const std::string name = "zrrpc_1_" + std::to_string(server.pid()) + ".dmp";
    ASSERT_EQ(dump_files(dir), std::vector<std::string>{name}) << c.what;
    EXPECT_NE(zrrpc_test::read_file(dir.file(name)).find("signal: 11 (SIGSEGV)"), std::string::npos)
        << c.what;
  }
}

// Settings and working directory of this test process, put back when the test ends.
class InProcessDumps : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = ZrRpc::server_settings();
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override {
    ZrRpc::server_settings() = saved_;
    ASSERT_EQ(chdir(cwd_), 0);
  }

  ZrRpc::ServerSettings saved_;
  TempDir dir_{"zrrpc_guard"};
  char cwd_[4096] = {};
};

TEST_F(InProcessDumps, GuardAbandonsFaultingWorkAndNumbersEachDump) {
  ZrRpc::ServerSettings& settings = ZrRpc::server_settings();
  settings.crash_dump_level = 1;
  settings.max_crash_dump_count = 0;
  settings.on_error = 0;
  settings.verbose = false;
  ZrRpc::apply_crash_handler_bits(0);
  bool completed = true;
  sigset_t before;
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
  for (int i = 0; i < 2; ++i) {
    completed = ZrRpc::run_guarded([](void*) { raise(SIGSEGV); }, nullptr);
    EXPECT_FALSE(completed);
    // The thread's signal mask is as it was: the fault's signal is not left blocked by its handler.
    sigset_t after;
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
    for (int signum = 1; signum < NSIG; ++signum)
      EXPECT_EQ(sigismember(&after, signum), sigismember(&before, signum)) << "signal " << signum;
  }
  EXPECT_TRUE(ZrRpc::run_guarded([](void* flag) { *static_cast<bool*>(flag) = true; }, &completed));
  EXPECT_TRUE(completed);
  std::string pid = std::to_string(getpid());
  EXPECT_EQ(file_mode(dir_.file("zrrpc_1_" + pid + ".dmp")), 0600);
  EXPECT_EQ(file_mode(dir_.file("zrrpc_2_" + pid + ".dmp")), 0600);
}

// Work that faults while it holds a lock it took ends the process after the dump, whatever the mode that
// abandons other faulting work: the jump out of the work releases nothing.
TEST_F(InProcessDumps, GuardEndsTheProcessWhenTheFaultingWorkHeldALock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ZrRpc::ServerSettings& settings = ZrRpc::server_settings();
  settings.crash_dump_level = 1;
  settings.max_crash_dump_count = 0;
  settings.on_error = 0;
  // The texts on standard error tell that the dump was written and why the process ended.
  settings.verbose = true;
  ZrRpc::apply_crash_handler_bits(0);
  struct Case {
    const char* what;
    void (*work)(void*);
  };
  const Case cases[] = {
      {"the store lock for a read",
       [](void*) {
         zrstore::StoreReadGuard guard;
         TavCommon::read_null_pointer();
       }},
      {"the store lock for a change",
       [](void*) {
         zrstore::StoreGuard guard;
         TavCommon::read_null_pointer();
       }},
      {"the process-wide lock",
       [](void*) {
         Kesh::CriticalSection hold(ZrRpc::process_lock());
         TavCommon::read_null_pointer();
       }},
  };
  // Each child ends by the abort, without the fixture's clean-up of its own folder.
  zrrpc_test::ScratchFolderFor children(dir_.path());
  for (const Case& c : cases) {
    EXPECT_EXIT(
        ZrRpc::run_guarded(c.work, nullptr), ::testing::KilledBySignal(SIGABRT),
        "Dump created: zrrpc_1_[0-9]+\\.dmp\\.\n(.|\n)*The faulting work held a lock: ending the process")
        << c.what;
  }
  // Work that took no lock is abandoned; the thread's own holds before the guard do not count.
  zrstore::StoreReadGuard outside;
  EXPECT_FALSE(ZrRpc::run_guarded([](void*) { TavCommon::read_null_pointer(); }, nullptr));
}

}  // namespace
