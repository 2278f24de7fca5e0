// Test support: a PostgreSQL cluster of the test's own, made as the tests' shared one is
// (scripts/pg_test_cluster.sh, found through TAV_PG_CLUSTER_SCRIPT and TAV_PG_BIN_DIR), so that the test may
// restart or stop it under a running store as an operator does without disturbing the tests running beside
// it. The cluster lives as long as the object; its end stops the server and removes its folders.
#ifndef STORECOMMON_PG_OWN_CLUSTER_TEST_SUPPORT_H
#define STORECOMMON_PG_OWN_CLUSTER_TEST_SUPPORT_H

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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
    std::string scratch = std::filesystem::temp_directory_path().string() + "/tav_own_pg.XXXXXX";
    if (::mkdtemp(scratch.data()) == nullptr) return;
    scratch_ = scratch;
    folder_ = scratch_ + "/cluster";
    started_ = run({"start"});
  }
  ~PgOwnCluster() {
    if (scratch_.empty()) return;
    run({"remove"});
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }
  PgOwnCluster(const PgOwnCluster&) = delete;
  PgOwnCluster& operator=(const PgOwnCluster&) = delete;

  bool started() const { return started_; }
  // The connection string of the cluster's database `name`.
  std::string conninfo(const std::string& name = "postgres") const {
    return "host=" + folder_ + " port=5432 user=tav passfile=" + folder_ + "/pgpass dbname=" + name;
  }

  // pg_ctl restart in the mode (fast or immediate); stop (fast) and a start again of the same data.
  bool restart(const std::string& mode) { return run({"restart", mode}); }
  bool stop() { return run({"stop"}); }
  bool resume() { return run({"resume"}); }

 private:
  static std::string setting(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : value;
  }

  bool run(std::vector<std::string> arguments) const {
    const std::string script = setting("TAV_PG_CLUSTER_SCRIPT");
    arguments.insert(arguments.begin() + 1, {setting("TAV_PG_BIN_DIR"), folder_});
    arguments.insert(arguments.begin(), script);
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
      std::vector<char*> argv;
      for (std::string& a : arguments) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(script.c_str(), argv.data());
      ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
      if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  std::string scratch_;
  std::string folder_;
  bool started_ = false;
};

}  // namespace storecommon

#endif  // STORECOMMON_PG_OWN_CLUSTER_TEST_SUPPORT_H
