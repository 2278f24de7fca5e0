// Test support: a PostgreSQL cluster of the test's own, made as the tests' shared one is
// (scripts/pg_test_cluster.sh, found through TAV_PG_CLUSTER_SCRIPT and TAV_PG_BIN_DIR), so that the test may
// restart, stop, crash or pause it under a running store as an operator (or the machine) does without
// disturbing the tests running beside it. The cluster lives as long as the object; its end stops the server
// and removes its folders. A cluster that cannot be made, reached, restarted or stopped says why (why()),
// with what the script or libpq said.
//
// Its folder may lie as deep as the checkout (a test's temporary folder in the build folder): the server
// listens, and the clients connect, through a short link of its own in a fresh folder of /tmp, so that the
// socket's path fits a socket address (107 bytes) whatever the folder's path.
#ifndef STORECOMMON_PG_OWN_CLUSTER_TEST_SUPPORT_H
#define STORECOMMON_PG_OWN_CLUSTER_TEST_SUPPORT_H

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/storecommon/pg_db.h"

namespace storecommon {

class PgOwnCluster {
 public:
  // Why no cluster of its own can be made here, or empty when one can.
  static std::string unavailable() {
    return setting("TAV_PG_CLUSTER_SCRIPT").empty() || setting("TAV_PG_BIN_DIR").empty()
               ? "the PostgreSQL server programs are not installed"
               : std::string();
  }

  PgOwnCluster() {
    std::error_code ec;
    std::string scratch = std::filesystem::temp_directory_path(ec).string() + "/tav_own_pg.XXXXXX";
    if (ec || ::mkdtemp(scratch.data()) == nullptr) {
      why_ = "no folder for the cluster can be made as " + scratch + ": " +
             (ec ? ec.message() : std::string(std::strerror(errno)));
      return;
    }
    scratch_ = scratch;
    folder_ = scratch_ + "/cluster";
    start();
  }
  // A cluster in `folder` (whose parent exists), the script run from `working_folder` as a test or ctest
  // runs it from a build folder; without `socket_link`, reached on its folder's own path, as the tests'
  // shared cluster is when its folder is short enough.
  PgOwnCluster(const std::string& folder, const std::string& working_folder, bool socket_link = true)
      : folder_(folder), working_folder_(working_folder) {
    start(socket_link);
  }
  ~PgOwnCluster() {
    std::error_code ignored;
    if (!folder_.empty()) {
      if (paused_) resume_processes();
      run({"remove"});
      if (!scratch_.empty()) std::filesystem::remove_all(scratch_, ignored);
    }
    if (!sockets_.empty()) std::filesystem::remove_all(sockets_, ignored);
  }
  PgOwnCluster(const PgOwnCluster&) = delete;
  PgOwnCluster& operator=(const PgOwnCluster&) = delete;

  bool started() const { return started_; }
  // What the last step that failed (the start, a restart, a stop) said; empty when none failed.
  const std::string& why() const { return why_; }
  // What the script wrote at its last step, on standard output and standard error.
  const std::string& said() const { return said_; }
  // The cluster's folder.
  const std::string& folder() const { return folder_; }
  // The connection string of the cluster's database `name`.
  std::string conninfo(const std::string& name = "postgres") const {
    const std::string& reached = socket_link_.empty() ? folder_ : socket_link_;
    return "host=" + conninfo_value(reached) +
           " port=5432 user=tav passfile=" + conninfo_value(reached + "/pgpass") + " dbname=" + name;
  }

  // pg_ctl restart in the mode (fast or immediate); stop (fast) and a start again of the same data.
  bool restart(const std::string& mode) { return run({"restart", mode}); }
  bool stop() { return run({"stop"}); }
  bool resume() { return run({"resume"}); }

  // kill -9 of the postmaster, as a crash ends it, and a wait until every process it started has ended too
  // (each ends once it sees the postmaster gone); resume() starts the cluster again.
  bool kill_postmaster() {
    const pid_t postmaster = postmaster_pid();
    if (postmaster <= 0) return false;
    const std::vector<pid_t> started = children_of(postmaster);
    if (::kill(postmaster, SIGKILL) != 0) return false;
    for (int i = 0; i < 600; ++i) {
      bool gone = !std::filesystem::exists("/proc/" + std::to_string(postmaster));
      for (pid_t child : started) gone = gone && !std::filesystem::exists("/proc/" + std::to_string(child));
      if (gone) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Every process of the cluster stopped (SIGSTOP), the postmaster first so that it starts no more, as a
  // paused machine stops them behind open connections; unpause() lets them go on.
  bool pause() {
    const pid_t postmaster = postmaster_pid();
    if (postmaster <= 0 || ::kill(postmaster, SIGSTOP) != 0) return false;
    paused_ = true;
    paused_processes_ = children_of(postmaster);
    paused_processes_.push_back(postmaster);
    for (pid_t child : paused_processes_) ::kill(child, SIGSTOP);
    return true;
  }
  bool unpause() { return resume_processes(); }

 private:
  static std::string setting(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : value;
  }

  // Makes the socket's folder of its own (one the server's user may pass when it is not the caller, see
  // scripts/pg_test_cluster.sh), starts the cluster with its link there, and connects once, so that a
  // cluster the tests could not reach says libpq's reason at its start.
  void start(bool socket_link = true) {
    if (socket_link) {
      std::string sockets = "/tmp/tav_pgs.XXXXXX";
      if (::mkdtemp(sockets.data()) == nullptr || ::chmod(sockets.c_str(), 0711) != 0) {
        why_ = "no folder for the cluster's socket can be made as " + sockets + ": " + std::strerror(errno);
        return;
      }
      sockets_ = sockets;
      socket_link_ = sockets_ + "/s";
    }
    if (!run(socket_link ? std::vector<std::string>{"start", socket_link_}
                         : std::vector<std::string>{"start"}))
      return;
    try {
      PgDb::connect(conninfo());
      started_ = true;
    } catch (const StoreError& e) {
      why_ = "the cluster started but cannot be reached: " + e.operator_text();
    }
  }

  // The postmaster's process id, from the first line of its lock file; 0 when there is none.
  pid_t postmaster_pid() const {
    std::ifstream lock(folder_ + "/data/postmaster.pid");
    long pid = 0;
    lock >> pid;
    return static_cast<pid_t>(pid);
  }

  // The processes whose parent is `parent`, from /proc.
  static std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> children;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
      // pid (command) state ppid ...: the command may hold blanks and brackets, its last ')' ends it.
      const size_t end = line.rfind(')');
      if (end == std::string::npos || end + 4 >= line.size()) continue;
      if (std::atol(line.c_str() + line.find(' ', end + 2) + 1) == parent)
        children.push_back(std::stoi(name));
    }
    return children;
  }

  bool resume_processes() {
    bool all = true;
    for (pid_t pid : paused_processes_) all = ::kill(pid, SIGCONT) == 0 && all;
    paused_processes_.clear();
    paused_ = false;
    return all;
  }

  // Runs the script with its output in a pipe; false, with why_ saying what it said, when it fails.
  bool run(std::vector<std::string> arguments) {
    const std::string script = setting("TAV_PG_CLUSTER_SCRIPT");
    arguments.insert(arguments.begin() + 1, {setting("TAV_PG_BIN_DIR"), folder_});
    arguments.insert(arguments.begin(), script);
    std::string command;
    for (const std::string& a : arguments) command += (command.empty() ? "" : " ") + a;
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
      why_ = command + ": no pipe: " + std::strerror(errno);
      return false;
    }
    const pid_t child = ::fork();
    if (child < 0) {
      why_ = command + ": cannot start: " + std::strerror(errno);
      ::close(output[0]);
      ::close(output[1]);
      return false;
    }
    if (child == 0) {
      ::dup2(output[1], STDOUT_FILENO);
      ::dup2(output[1], STDERR_FILENO);
      if (!working_folder_.empty() && ::chdir(working_folder_.c_str()) != 0) ::_exit(126);
      std::vector<char*> argv;
      for (std::string& a : arguments) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(script.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(output[1]);
    std::string& said = said_;
    said.clear();
    char buffer[4096];
    for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) != 0;) {
      if (n > 0)
        said.append(buffer, static_cast<size_t>(n));
      else if (errno != EINTR)
        break;
    }
    ::close(output[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
      if (errno != EINTR) break;
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok)
      why_ = command + " ended with " +
             (WIFEXITED(status) ? std::to_string(WEXITSTATUS(status))
                                : "signal " + std::to_string(WTERMSIG(status))) +
             ": " + said;
    return ok;
  }

  std::string scratch_;
  std::string sockets_;  // the socket's folder, in /tmp, and the link in it
  std::string socket_link_;
  std::string folder_;
  std::string working_folder_;
  bool started_ = false;
  std::string why_;
  std::string said_;
  bool paused_ = false;
  std::vector<pid_t> paused_processes_;
};

}  // namespace storecommon

#endif  // STORECOMMON_PG_OWN_CLUSTER_TEST_SUPPORT_H
