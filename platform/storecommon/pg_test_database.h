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

  // An empty database, or a copy of the template database named (letters, digits and underscores).
  explicit PgTestDatabase(const std::string& template_name = "template0") {
    static std::atomic<int> serial{0};
    name_ = "tav_test_" + std::to_string(::getpid()) + "_" + std::to_string(++serial);
    // The names are ours, made of letters, digits and underscores only.
    admin()->exec_script(("CREATE DATABASE " + name_ + " TEMPLATE " + template_name).c_str());
  }

  // A connection to the cluster's own database, for what spans the tests' databases. Its waits are not
  // bounded as the store's are: databases copied from one template at once by tests running side by side
  // wait for each other for as long as a loaded machine takes.
  static std::unique_ptr<PgDb> admin() {
    return PgDb::connect(cluster(), "SET lock_timeout = 0; SET statement_timeout = 0");
  }
  // The connection string of another database of the cluster.
  static std::string conninfo_of(const std::string& database) { return cluster() + " dbname=" + database; }
  ~PgTestDatabase() {
    try {
      admin()->exec_script(("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)").c_str());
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
