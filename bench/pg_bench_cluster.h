// A private PostgreSQL cluster for a bench run on the server back end, made and stopped as the tests' one is
// (scripts/pg_test_cluster.sh: initdb into a fresh folder, as an unprivileged user when the bench runs as
// root, listening on a socket in that folder only, the password in its owner-only pgpass). The cluster lives
// as long as the object; its end stops the server and removes the folder, so that nothing is left running.
// A bench ended by SIGINT, SIGTERM or SIGHUP stops its cluster before it ends (the folder stays).
//
// The back end of a bench is its option --backend=sqlite|postgres (sqlite when absent), read by
// postgres_backend.
#ifndef BENCH_PG_BENCH_CLUSTER_H
#define BENCH_PG_BENCH_CLUSTER_H

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "bench/bench_medians.h"
#include "platform/storecommon/pg_db.h"
#include "platform/zrstore/store/installation_builder.h"

namespace bench {

// Whether the bench runs on the server back end: its option --backend=sqlite|postgres.
inline bool postgres_backend(Args& args) {
  return args.text("backend", "sqlite", "the store's back end", "sqlite|postgres") == "postgres";
}

// Builds the installation into `home`: its SQLite files, or the database `conninfo` names when it names one.
inline void build_on_backend(const zrstore::FixtureInstallation& fixture, const std::string& home,
                             const std::string& conninfo) {
  if (conninfo.empty())
    zrstore::build_installation(fixture, home, false);
  else
    zrstore::build_installation_pg(fixture, home, false, conninfo);
}

class PgBenchCluster {
  // The folder of the running cluster, for a signal's stop; null when none runs.
  static inline const char* signal_folder_ = nullptr;

 public:
  PgBenchCluster() = default;
  ~PgBenchCluster() { stop(); }
  PgBenchCluster(const PgBenchCluster&) = delete;
  PgBenchCluster& operator=(const PgBenchCluster&) = delete;

  // Makes and starts the cluster; false, after a message, when it could not be started.
  bool start() {
    scratch_ = make_scratch_dir("zrrpc_bench_pg.");
    if (scratch_.empty()) return false;
    folder_ = scratch_ + "/cluster";
    // From here a signal stops the cluster too: the start may have left it running when it failed later.
    signal_folder_ = folder_.c_str();
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, stop_on_signal);
    started_ = true;
    if (!run_script("start")) {
      std::fprintf(stderr, "the bench's PostgreSQL cluster did not start\n");
      return false;
    }
    return true;
  }

  // The connection string of the database `name` of the cluster, which create_database made.
  std::string conninfo(const std::string& name = "postgres") const {
    return "host=" + storecommon::conninfo_value(folder_) +
           " port=5432 user=tav passfile=" + storecommon::conninfo_value(folder_ + "/pgpass") +
           " dbname=" + name;
  }

  // A new empty database (letters, digits and underscores); its connection string, empty after a message
  // when the cluster refused it.
  std::string create_database(const std::string& name) {
    try {
      storecommon::PgDb::connect(conninfo())->exec_script(("CREATE DATABASE " + name).c_str());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "cannot make the database %s: %s\n", name.c_str(), e.what());
      return std::string();
    }
    return conninfo(name);
  }

  // The process id of the cluster's server (its postmaster), 0 when it is not known.
  int postmaster_pid() const {
    std::ifstream pid_file(folder_ + "/data/postmaster.pid");
    int pid = 0;
    return pid_file >> pid ? pid : 0;
  }

  void stop() {
    // The script removes the cluster's folder, and the one in /tmp it put the cluster in when the scratch
    // folder was closed to the server's user.
    if (started_) run_script("remove");
    started_ = false;
    signal_folder_ = nullptr;
    if (scratch_.empty()) return;
    remove_scratch_dir(scratch_);
    scratch_.clear();
  }

 private:
  // Runs the script on the folder; only calls a signal handler may make (fork, exec, wait).
  static bool run_script(const char* action, const char* folder) {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      execl(TAV_PG_CLUSTER_SCRIPT, TAV_PG_CLUSTER_SCRIPT, action, TAV_PG_BIN_DIR, folder,
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    pid_t ended = 0;
    do ended = waitpid(pid, &status, 0);
    while (ended < 0 && errno == EINTR);
    return ended == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  bool run_script(const char* action) const { return run_script(action, folder_.c_str()); }

  static void stop_on_signal(int sig) {
    if (signal_folder_ != nullptr) run_script("stop", signal_folder_);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }

  std::string scratch_;
  std::string folder_;
  bool started_ = false;
};

}  // namespace bench

#endif  // BENCH_PG_BENCH_CLUSTER_H
