// Test support: a fresh home folder for an installation, removed when the test ends; a copy of the sample
// installation in such a home, and logons to it as the sample's users.
#ifndef ZRSTORE_TEST_HOME_H
#define ZRSTORE_TEST_HOME_H

#include "platform/storecommon/pg_test_database.h"
#include "platform/storecommon/store_db.h"
#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/fixture_reader.h"
#include "platform/zrstore/store/installation_builder.h"
#include "platform/zrstore/store/store_schema.h"
#include "platform/zrstore/store/zr_store_config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

namespace zrstore {

// The path as one word of a shell command line, whatever blanks or quotes it holds (a checkout's path may).
inline std::string shell_word(const std::string& path) {
  std::string word = "'";
  for (char c : path) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

class TestHome {
 public:
  TestHome() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zrstore-test-XXXXXX";
    if (!mkdtemp(&pattern[0])) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    zr_store_set_home(path_);
  }
  ~TestHome() {
    zr_store_set_home(std::string());
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TestHome(const TestHome&) = delete;
  TestHome& operator=(const TestHome&) = delete;

  const std::string& path() const { return path_; }

  // Whether the tests run with the store on the tests' PostgreSQL cluster (TAV_TEST_BACKEND=postgres)
  // instead of in files.
  static bool on_postgres() {
    const char* backend = std::getenv("TAV_TEST_BACKEND");
    return backend != nullptr && std::string(backend) == "postgres";
  }

  void build(const std::string& fixture_xml) {
    if (on_postgres()) {
      pg_ = std::make_unique<storecommon::PgTestDatabase>();
      build_installation_pg(read_fixture_text(fixture_xml), path_, false, pg_->conninfo());
      return;
    }
    build_installation(read_fixture_text(fixture_xml), path_, false);
  }
  // Puts a copy of the sample installation, built once at build time, into this home. The copy is the
  // test's own to change; the template is never opened in place.
  void copy_sample() {
    if (on_postgres()) {
      pg_ = std::make_unique<storecommon::PgTestDatabase>(pg_sample_template());
      zr_store_write_pg_setting(path_, pg_->conninfo());
      return;
    }
    namespace fs = std::filesystem;
    const fs::path sample = ZRSTORE_SAMPLE_HOME;
    if (!fs::exists(sample / "installation.zrdb"))
      throw std::runtime_error("no sample installation in " + sample.string() +
                               " (build the target zrstore_sample_home)");
    for (const fs::directory_entry& entry : fs::directory_iterator(sample))
      if (entry.is_regular_file() && entry.path().extension() == ".zrdb")
        fs::copy_file(entry.path(), fs::path(path_) / entry.path().filename());
  }

  // A connection of its own to this home's installation database, outside the store's, as another process
  // has one: to its file, or to its schema on the cluster.
  std::unique_ptr<StoreDb> connect_installation() const {
    return pg_ ? std::make_unique<StoreDb>(PgDb::connect(
                     pg_->conninfo(), std::string("SET search_path TO ") + kPgInstallationSchema))
               : std::make_unique<StoreDb>(SqliteDb::open(path_ + "/installation.zrdb", false));
  }

  // The same for a user database of the installation: to its file, or to its schema on the cluster.
  std::unique_ptr<StoreDb> connect_userdb(const std::string& name) const {
    std::string file;
    {
      std::unique_ptr<StoreDb> installation = connect_installation();
      StoreStmt s(*installation, "SELECT file FROM userdb WHERE name = ?1");
      s.bind_utf8(1, name);
      if (!s.step()) throw std::runtime_error("the installation has no user database " + name);
      file = s.utf8(0);
    }
    if (pg_) return std::make_unique<StoreDb>(PgDb::connect(pg_->conninfo(), "SET search_path TO " + file));
    return std::make_unique<StoreDb>(SqliteDb::open(path_ + "/" + file, false));
  }

 private:
  // The sample installation on the cluster, built once per cluster by the first test that asks, while the
  // others wait for it: a template database that each test copies.
  static std::string pg_sample_template() {
    const std::string name = "zr_sample_template";
    std::unique_ptr<storecommon::PgDb> admin = storecommon::PgTestDatabase::admin();
    // Held to the end of this connection.
    admin->exec_script("SELECT pg_advisory_lock(7405)");
    {
      // Marked a template only once it is complete: a build that died left a database to build again.
      storecommon::PgStmt done(*admin, "SELECT datistemplate FROM pg_database WHERE datname = ?1");
      done.bind_utf8(1, name);
      if (done.step() && done.int64(0) == 1) return name;
    }
    admin->exec_script(("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)").c_str());
    admin->exec_script(("CREATE DATABASE " + name + " TEMPLATE template0").c_str());
    const char* sources = std::getenv("TAV_SOURCE_DIR");
    if (sources == nullptr) throw std::runtime_error("TAV_SOURCE_DIR names no source tree for the sample");
    // The build's home only takes the setting it writes; the test's own home stays in force.
    std::string scratch = std::filesystem::temp_directory_path().string() + "/zrstore-template-XXXXXX";
    if (!mkdtemp(&scratch[0])) throw std::runtime_error("mkdtemp failed");
    try {
      build_installation_pg(
          read_fixture_file(std::string(sources) + "/platform/zrstore/sample/sample_installation.xml"),
          scratch, true, storecommon::PgTestDatabase::conninfo_of(name));
    } catch (...) {
      std::error_code ec;
      std::filesystem::remove_all(scratch, ec);
      throw;
    }
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    admin->exec_script(("ALTER DATABASE " + name + " IS_TEMPLATE true").c_str());
    return name;
  }

  std::string path_;
  // The test's own database when the store is on the cluster.
  std::unique_ptr<storecommon::PgTestDatabase> pg_;
};

// A home holding its own copy of the sample installation.
class SampleHome : public TestHome {
 public:
  SampleHome() { copy_sample(); }
};

// A session of one of the sample's users (password "sample-" and the login name) in a user database of the
// set SAMPL, from the sample installation of the current home.
inline ZRSmartPtr<ZRSession> sample_logon(const std::u16string& user,
                                          const std::u16string& userdb = u"DEFCT") {
  ZRSmartPtr<ZRSession> session = ZRSession::Build();
  session->WebUserLogon(user, u"sample-" + user, u"localhost", u"localhost", userdb, u"SAMPL");
  return session;
}

// Checks that a build or move onto the server left every installation table with statistics, so that the
// server plans its first statements for the rows written, and that the records' table of the user database
// `userdb_schema` counts its rows.
inline void expect_every_table_has_statistics(storecommon::StoreDb& db, const std::string& userdb_schema) {
  const std::string entity = userdb_schema + ".entity";
  const std::string sql =
      "SELECT coalesce(string_agg(n.nspname || '.' || c.relname, ' ' ORDER BY 1), ''), "
      "(SELECT reltuples FROM pg_class WHERE oid = '" +
      entity + "'::regclass) = (SELECT count(*) FROM " + entity +
      ") FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
      "WHERE c.relkind = 'r' AND n.nspname LIKE 'zr\\_%' AND c.reltuples < 0";
  storecommon::StoreStmt s(db, sql.c_str());
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.utf8(0), "") << "tables without statistics";
  EXPECT_EQ(s.utf8(1), "t") << "the records' table's statistics count its rows";
}

// A test suite whose tests share one copy of the sample installation and one session per user of DEFCT.
class SampleInstallationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { home_ = new SampleHome(); }
  static void TearDownTestSuite() {
    sessions_.clear();
    delete home_;
    home_ = nullptr;
  }

  // The user's session of DEFCT, logged on at its first use in the suite.
  static ZRSmartPtr<ZRSession> session_of(const std::u16string& user) {
    auto found = sessions_.find(user);
    if (found == sessions_.end()) found = sessions_.emplace(user, sample_logon(user)).first;
    return found->second;
  }

  static inline SampleHome* home_ = nullptr;
  static inline std::map<std::u16string, ZRSmartPtr<ZRSession>> sessions_;
};

}  // namespace zrstore

#endif  // ZRSTORE_TEST_HOME_H
