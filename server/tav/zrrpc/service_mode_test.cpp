// Service mode through the real program and our service control manager: the texts and exit statuses of
// the service options, and a service installed, started (a real server answering on its port), stopped and
// removed.
#include "server/tav/zrrpc/zrrpc_test_support.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/svcmgr/svc_manager.h"

namespace {

using zrrpc_test::ServerProcess;
using zrrpc_test::TempDir;

const char kUsage[] =
    "\nUsage:\n\nzrrpc.exe -install_service [-port PORT]\n\nzrrpc.exe -remove_service\n\nzrrpc -sso_password "
    "PASSWORD\n";

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The zrrpc program run to its end with a service option, in the given manager directory.
struct Outcome {
  int exit_code;
  std::string error;
};

Outcome run_zrrpc(const TempDir& manager, const std::vector<std::string>& args) {
  ServerProcess program;
  program.set_working_directory(manager.path());
  if (!program.start(args, {"ZRSVCMGR_DIR=" + manager.path()}) || !program.wait_exit()) {
    return {-1, "did not run"};
  }
  EXPECT_EQ(program.standard_output(), "") << "service options write nothing to standard output";
  return {program.exit_code(), program.standard_error()};
}

TEST(ZrrpcServiceMode, OptionsPrintTheirTextsAndExitStatuses) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exit_code;
    std::string error;  // the whole text, or its start when prefix_only
    bool prefix_only;
  };
  const Case cases[] = {
      {"help", {"-help"}, 0, kUsage, false},
      {"options before the service option are checked only",
       {"-port", "5", "-verbose", "-help"},
       0,
       kUsage,
       false},
      {"start outside the manager",
       {"-start_service"},
       0,
       "Failed to start service dispatcher\nError Code: (0x",
       true},
      {"install without a port value",
       {"-install_service", "-port"},
       255,
       "Must specify a number with -port option",
       false},
      {"install with a port that is no number",
       {"-install_service", "-port", "abc"},
       255,
       "Must specify a valid integer with -port option: abc (-port takes a whole number from 0 to 65535)",
       false},
      {"start with a port that is no number",
       {"-start_service", "-port", "x1"},
       255,
       "Must specify a valid integer with -port option: x1 (-port takes a whole number from 0 to 65535)",
       false},
      {"remove what is not installed",
       {"-remove_service"},
       0,
       "Call to OpenService failed\nError Code: (0x2)\n",
       true},
  };
  for (const Case& c : cases) {
    TempDir manager("zrrpc_svc");
    Outcome outcome = run_zrrpc(manager, c.args);
    EXPECT_EQ(outcome.exit_code, c.exit_code) << c.what << "\n" << outcome.error;
    if (c.prefix_only) {
      EXPECT_TRUE(starts_with(outcome.error, c.error)) << c.what << "\n" << outcome.error;
      EXPECT_NE(outcome.error.find("\nError Message: "), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(outcome.error, c.error) << c.what;
    }
  }
}

// Tests that start services: the manager directory is set for the control tool, and this process adopts
// the detached service processes, so that it can see them end and collect their exit status.
class InstalledService : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(manager_.path().empty());
    setenv("ZRSVCMGR_DIR", manager_.path().c_str(), 1);
    // The services keep their temporary folders where the test can look (the first of these that is set).
    for (const char* name : {"TMP", "TMPDIR"}) {
      const char* value = getenv(name);
      saved_tmp_.emplace_back(name, value != nullptr ? value : "");
      setenv(name, tmp_.path().c_str(), 1);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 1);
  }
  void TearDown() override {
    for (int pid : started_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    unsetenv("ZRSVCMGR_DIR");
    for (const auto& [name, value] : saved_tmp_) {
      if (value.empty())
        unsetenv(name.c_str());
      else
        setenv(name.c_str(), value.c_str(), 1);
    }
  }

  // The names of the temporary folders of the server `pid`, or "".
  std::string tmp_folders_of(int pid) const {
    const std::string prefix = "zrrpc_tmp_" + std::to_string(pid) + "_";
    std::string names;
    if (DIR* dir = opendir(tmp_.path().c_str())) {
      while (dirent* entry = readdir(dir))
        if (std::string(entry->d_name).rfind(prefix, 0) == 0) names += std::string(entry->d_name) + " ";
      closedir(dir);
    }
    return names;
  }

  // Runs the control tool; its output line, or the failure.
  std::string control(const char* command) {
    int status = 0;
    std::string out = zrrpc_test::run_and_capture(
        {zrrpc_test::program_path("zrsvcctl"), command, "ZRRPC_Chart_Server"}, status);
    return status == 0 ? out : "failed: " + out;
  }
  int start_service() {
    std::string out = control("start");
    int pid = 0;
    if (sscanf(out.c_str(), "STATE RUNNING PID %d", &pid) != 1) {
      ADD_FAILURE() << "start: " << out << "\nlog: " << zrrpc_test::read_file(log());
      return 0;
    }
    started_.push_back(pid);
    return pid;
  }
  // Waits for the adopted service process to end; its exit status, or -1.
  int wait_end(int pid) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        started_.erase(std::remove(started_.begin(), started_.end(), pid), started_.end());
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(10000);
    } while (std::chrono::steady_clock::now() < deadline);
    return -1;
  }
  // The service reports running before its server listens; the server says it listens with its handshake
  // line in the log, as it would to a launcher. The port of that line, or 0 when none comes.
  int served_port(int pid) {
    std::string handshake = ";pid=" + std::to_string(pid) + ";\n";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
      std::string text = zrrpc_test::read_file(log());
      size_t end = text.find(handshake);
      size_t start = end == std::string::npos ? end : text.rfind("port=", end);
      if (start != std::string::npos) {
        return atoi(text.c_str() + start + 5);
      }
      usleep(10000);
    } while (std::chrono::steady_clock::now() < deadline);
    ADD_FAILURE() << "no handshake from " << pid << "\nlog: " << zrrpc_test::read_file(log());
    return 0;
  }
  std::string table() const { return zrrpc_test::read_file(manager_.file("services.table")); }
  std::string log() const { return manager_.file("ZRRPC_Chart_Server.log"); }

  TempDir manager_{"zrrpc_svc_run"};
  TempDir tmp_{"zrrpc_svc_tmp"};
  std::vector<std::pair<std::string, std::string>> saved_tmp_;
  std::vector<int> started_;
};

bool answers_null_procedure(int port) {
  zrrpc_test::RpcConnection connection;
  zrrpc_test::RpcReply reply;
  return connection.connect_to("127.0.0.1", port) && connection.call(5, 0, "", reply) &&
         reply.accept_stat == zrrpc_test::SUCCESS;
}

// Port 0 lets the server take a free port itself, which no other process on the machine can take from it
// between choosing and binding; its handshake names the port.
TEST_F(InstalledService, InstallStartStopRemoveRunsARealServer) {
  // The last -port wins.
  Outcome installed = run_zrrpc(manager_, {"-install_service", "-port", "1", "-port", "0"});
  EXPECT_EQ(installed.exit_code, 0);
  EXPECT_EQ(installed.error, "");
  std::string program = zrrpc_test::program_path("zrrpc");
  char resolved[4096];
  ASSERT_NE(realpath(program.c_str(), resolved), nullptr);
  EXPECT_EQ(table(), std::string("ZRRPC_Chart_Server\tZRRPC Chart Server\t2\t\"") + resolved +
                         "\" -start_service -port 0\n");

  Outcome again = run_zrrpc(manager_, {"-install_service"});
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_TRUE(starts_with(again.error, "Call to CreateService failed\nError Code: (0x11)\n")) << again.error;

  int pid = start_service();
  ASSERT_GT(pid, 0);
  int port = served_port(pid);
  ASSERT_GT(port, 0);
  EXPECT_TRUE(answers_null_procedure(port)) << zrrpc_test::read_file(log());
  EXPECT_EQ(control("query"), "STATE RUNNING PID " + std::to_string(pid) + "\n");

  EXPECT_EQ(control("stop"), "STATE STOPPED PID " + std::to_string(pid) + "\n");
  // Stopped is answered once the process has ended, its temporary folder removed.
  EXPECT_FALSE(svcmgr::process_running(pid));
  EXPECT_EQ(tmp_folders_of(pid), "");
  EXPECT_EQ(wait_end(pid), 0);
  EXPECT_FALSE(answers_null_procedure(port));
  EXPECT_EQ(control("query"), "STATE STOPPED PID " + std::to_string(pid) + "\n");

  // Started again, and removed while it runs: the removal stops it first.
  pid = start_service();
  ASSERT_GT(pid, 0);
  port = served_port(pid);
  ASSERT_GT(port, 0);
  EXPECT_TRUE(answers_null_procedure(port));
  Outcome removed = run_zrrpc(manager_, {"-remove_service"});
  EXPECT_EQ(removed.exit_code, 0);
  EXPECT_EQ(removed.error, "");
  EXPECT_EQ(wait_end(pid), 0);
  EXPECT_EQ(table(), "");
  EXPECT_TRUE(starts_with(control("query"), "failed: ")) << "no longer installed";
}

TEST_F(InstalledService, DefaultPortAndRemovalOfAStoppedService) {
  Outcome installed = run_zrrpc(manager_, {"-install_service"});
  EXPECT_EQ(installed.exit_code, 0);
  std::string line = table();
  EXPECT_NE(line.find("\" -start_service -port 2345\n"), std::string::npos) << line;
  Outcome removed = run_zrrpc(manager_, {"-remove_service"});
  EXPECT_EQ(removed.exit_code, 0);
  EXPECT_EQ(removed.error, "") << "a service that is not running is deleted without 'Service not stopped'";
  EXPECT_EQ(table(), "");
}

}  // namespace
