// A private PostgreSQL cluster for a bench run on the server back end, made and stopped as the tests' one is
// (scripts/pg_test_cluster.sh: initdb into a fresh folder, as an unprivileged user when the bench runs as
// root, listening on a socket in that folder only, the password in its owner-only pgpass). The cluster lives
// as long as the object; its end stops the server and removes the folder, so that nothing is left running.
//
// The back end of a bench is its option --backend=sqlite|postgres (sqlite when absent).
#ifndef BENCH_PG_BENCH_CLUSTER_H
#define BENCH_PG_BENCH_CLUSTER_H

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_medians.h"
#include "platform/storecommon/pg_db.h"

namespace bench {

// True for --backend=postgres, false for --backend=sqlite or none; `ok` turns false for any other value.
inline bool postgres_backend(int argc, char** argv, bool& ok) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--backend=", 10) != 0) continue;
    const std::string value = argv[i] + 10;
    if (value == "postgres") return true;
    if (value != "sqlite") {
      std::fprintf(stderr, "--backend is sqlite or postgres, not %s\n", value.c_str());
      ok = false;
    }
  }
  return false;
}

class PgBenchCluster {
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
    if (!run_script("start")) {
      std::fprintf(stderr, "the bench's PostgreSQL cluster did not start\n");
      return false;
    }
    started_ = true;
    return true;
  }

  // The connection string of the database `name` of the cluster, which create_database made.
  std::string conninfo(const std::string& name = "postgres") const {
    return "host=" + folder_ + " port=5432 user=tav passfile=" + folder_ + "/pgpass dbname=" + name;
  }

  // A new empty database (letters, digits and underscores); its connection string.
  std::string create_database(const std::string& name) {
    storecommon::PgDb::connect(conninfo())->exec_script(("CREATE DATABASE " + name).c_str());
    return conninfo(name);
  }

  // The process id of the cluster's server (its postmaster), 0 when it is not known.
  int postmaster_pid() const {
    std::ifstream pid_file(folder_ + "/data/postmaster.pid");
    int pid = 0;
    return pid_file >> pid ? pid : 0;
  }

  void stop() {
    if (started_) run_script("stop");
    started_ = false;
    if (scratch_.empty()) return;
    // The script may have put the cluster's folder in /tmp behind a link, when the scratch folder was closed
    // to the server's user.
    std::error_code ec;
    const std::filesystem::path linked = std::filesystem::read_symlink(folder_, ec);
    if (!ec && linked.string().rfind("/tmp/tav_pgtest.", 0) == 0) remove_scratch_dir(linked.string());
    remove_scratch_dir(scratch_);
    scratch_.clear();
  }

 private:
  bool run_script(const char* action) const {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      execl(TAV_PG_CLUSTER_SCRIPT, TAV_PG_CLUSTER_SCRIPT, action, TAV_PG_BIN_DIR, folder_.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    pid_t ended = 0;
    do ended = waitpid(pid, &status, 0);
    while (ended < 0 && errno == EINTR);
    return ended == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  std::string scratch_;
  std::string folder_;
  bool started_ = false;
};

}  // namespace bench

#endif  // BENCH_PG_BENCH_CLUSTER_H
