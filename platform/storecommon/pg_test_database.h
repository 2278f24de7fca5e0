// Test support: a fresh database of its own on the tests' private PostgreSQL cluster (TAV_TEST_PG, see
// scripts/pg_test_cluster.sh), dropped when the test ends, so that tests running at once never meet.
#ifndef STORECOMMON_PG_TEST_DATABASE_H
#define STORECOMMON_PG_TEST_DATABASE_H

#include "platform/storecommon/pg_db.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

namespace storecommon {

class PgTestDatabase {
 public:
  // Why no database can be made here, or empty when one can: the cluster is there whenever the server
  // programs are installed.
  static std::string unavailable() {
    return cluster().empty() ? "the PostgreSQL server programs are not installed" : std::string();
  }

  PgTestDatabase() {
    static std::atomic<int> serial{0};
    name_ = "tav_test_" + std::to_string(::getpid()) + "_" + std::to_string(++serial);
    // The name is ours, made of letters, digits and underscores only.
    PgDb::connect(cluster())->exec_script(("CREATE DATABASE " + name_ + " TEMPLATE template0").c_str());
  }
  ~PgTestDatabase() {
    try {
      PgDb::connect(cluster())->exec_script(("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)").c_str());
    } catch (const StoreError&) {
      // The cluster's end at the run's end takes it.
    }
  }
  PgTestDatabase(const PgTestDatabase&) = delete;
  PgTestDatabase& operator=(const PgTestDatabase&) = delete;

  const std::string& name() const { return name_; }
  // A connection string for this database (later keywords of a libpq string win over earlier ones).
  std::string conninfo() const { return cluster() + " dbname=" + name_; }
  std::unique_ptr<PgDb> connect() const { return PgDb::connect(conninfo()); }

 private:
  static std::string cluster() {
    const char* conninfo = std::getenv("TAV_TEST_PG");
    return conninfo == nullptr ? std::string() : conninfo;
  }
  std::string name_;
};

}  // namespace storecommon

#endif  // STORECOMMON_PG_TEST_DATABASE_H
