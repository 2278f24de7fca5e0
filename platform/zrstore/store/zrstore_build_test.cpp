// Runs the zrstore_build program as a start script would, and checks what it leaves in the home folder.

#include "platform/storecommon/pg_test_database.h"
#include "platform/storecommon/store_db.h"
#include "platform/zrstore/store/store_schema.h"
#include "platform/zrstore/store/test_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zrstore {
namespace {

struct ToolRun {
  int status;
  std::string output;
};

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The tool run with the arguments, and the settings (NAME=VALUE, shell words) before them.
ToolRun run_tool(const std::string& arguments, const std::string& settings = "") {
  std::string command = (settings.empty() ? "" : "env " + settings + " ") + shell_word(ZRSTORE_BUILD_TOOL) +
                        " " + arguments + " 2>&1";
  ToolRun result{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) result.output += buffer;
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(ZrstoreBuild, BuildsOnFirstUseAndKeepsWhatExists) {
  TestHome home;
  std::string sample = shell_word(ZRSTORE_SAMPLE_FIXTURE);
  std::string dir = home.path() + "/var";
  std::string bad = home.path() + "/bad.xml";
  std::ofstream(bad) << "<installation><dbset name='S'><userdb name='U'><record-type "
                        "name='T'/></userdb></dbset></installation>";
  // The replacement needs no users of its own: hashing the sample's passwords a second time would prove
  // nothing.
  std::string small = home.path() + "/small.xml";
  std::ofstream(small) << "<installation><dbset name='S'><userdb name='U'/></dbset></installation>";

  struct Case {
    const char* what;
    std::string arguments;
    int status;
    const char* output;
  } cases[] = {
      {"no fixture", "--home " + dir, 2, "usage"},
      {"unknown option", "--fast " + sample, 2, "usage"},
      {"both modes", "--replace --if-missing --home " + dir + " " + sample, 2, "usage"},
      {"bad fixture", "--home " + dir + " " + bad, 1, "needs at least one state"},
      {"missing fixture", "--home " + dir + " " + home.path() + "/none.xml", 1, "cannot read the fixture"},
      {"first build", "--home " + dir + " " + sample, 0, "built the installation"},
      {"second build refused", "--home " + dir + " " + sample, 1,
       "already holds an installation (--replace builds a new one in its place, --if-missing keeps it)"},
      {"if missing", "--if-missing --home " + dir + " " + sample, 0, "already exists"},
      {"replace", "--replace --home " + dir + " " + small, 0, "built the installation"},
  };
  for (const Case& c : cases) {
    ToolRun r = run_tool(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.output;
    EXPECT_NE(r.output.find(c.output), std::string::npos) << c.what << ": " << r.output;
  }
  EXPECT_TRUE(std::filesystem::exists(dir + "/installation.zrdb"));
  EXPECT_TRUE(std::filesystem::exists(dir + "/userdb-2.zrdb"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/userdb-3.zrdb"))
      << "the replaced sample's other user databases are gone";
}

// Before it writes anything the tool says what it read and what it builds, a line a database set and a
// user database, on standard error.
TEST(ZrstoreBuild, TellsWhatItBuildsBeforeItWrites) {
  TestHome home;
  const std::string small = home.path() + "/small.xml";
  std::ofstream(small) << "<installation><dbset name='S'><userdb name='U'/><userdb name='V'/></dbset>"
                          "</installation>";
  ToolRun r = run_tool("--home " + home.path() + "/var " + small);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "zrstore_build: reading " + small +
                          "\nzrstore_build: S: 0 users, 0 groups\n"
                          "zrstore_build: S/U: 0 record types, 0 records\n"
                          "zrstore_build: S/V: 0 record types, 0 records\n"
                          "zrstore_build: writing the installation into " +
                          home.path() + "/var\nzrstore_build: built the installation of " + small + " in " +
                          home.path() + "/var\n");
}

TEST(ZrstoreBuild, TheHomeFolderDefaultsToTheSetting) {
  TestHome home;
  std::string dir = home.path() + "/from-env";
  // A set without users: where the files go is the point here, not how the sample builds.
  std::string fixture = home.path() + "/small.xml";
  std::ofstream(fixture) << "<installation><dbset name='S'><userdb name='U'/></dbset></installation>";
  setenv("ZRSTORE_HOME", dir.c_str(), 1);
  ToolRun r = run_tool(fixture);
  unsetenv("ZRSTORE_HOME");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(std::filesystem::exists(dir + "/installation.zrdb"));
}

// The folders made on the way to the home are the owner's alone, as the home is, whatever the umask.
TEST(ZrstoreBuild, FoldersMadeOnTheWayAreOwnerOnly) {
  TestHome home;
  std::string fixture = home.path() + "/small.xml";
  std::ofstream(fixture) << "<installation><dbset name='S'><userdb name='U'/></dbset></installation>";
  const mode_t saved = umask(0);
  ToolRun r = run_tool("--home " + home.path() + "/made/for/home " + fixture);
  umask(saved);
  ASSERT_EQ(r.status, 0) << r.output;
  for (const char* folder : {"/made", "/made/for", "/made/for/home"}) {
    struct stat info;
    ASSERT_EQ(stat((home.path() + folder).c_str(), &info), 0) << folder;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
}

// Every row of a table, each as one text of its columns' values, sorted. The columns are the SQLite table's;
// a password hash is salted anew by each build, so that only whether there is one is compared, and a user
// database's file is a schema on the server.
std::vector<std::string> table_rows(StoreDb& db, const std::string& table,
                                    const std::vector<std::string>& columns) {
  std::string sql = "SELECT ";
  for (size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + columns[i];
  sql += " FROM " + table;
  StoreStmt s(db, sql.c_str());
  std::vector<std::string> rows;
  while (s.step()) {
    std::string row;
    for (size_t i = 0; i < columns.size(); ++i) {
      const int c = static_cast<int>(i);
      if (s.is_null(c))
        row += "<null>";
      else if (columns[i] == "password_hash" || columns[i] == "sso_hash")
        row += "<hash>";
      else if (table == "userdb" && columns[i] == "file")
        row += "<" + std::to_string(s.int64(0)) + ">";  // a file or a schema, named after the id
      else
        row += s.utf8(c);
      row += '\x1f';
    }
    rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Compares every table of a SQLite file with the tables of a PostgreSQL schema, row for row.
void expect_same_tables(const std::string& file, const PgDb& server, const std::string& schema) {
  StoreDb sqlite(SqliteDb::open(file, false));
  StoreDb pg(server.connect_again());
  pg.exec_script(("SET search_path TO " + schema).c_str());
  std::vector<std::string> tables;
  {
    // SQLite's own bookkeeping (the ids' high-water marks) is none of the layout's.
    StoreStmt s(
        sqlite,
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
        "ORDER BY name");
    while (s.step()) tables.push_back(s.utf8(0));
  }
  ASSERT_FALSE(tables.empty()) << file;
  std::set<std::string> pg_tables;
  {
    StoreStmt s(pg, "SELECT table_name FROM information_schema.tables WHERE table_schema = CAST(?1 AS TEXT)");
    s.bind_utf8(1, schema);
    while (s.step()) pg_tables.insert(s.utf8(0));
  }
  EXPECT_EQ(pg_tables, std::set<std::string>(tables.begin(), tables.end())) << schema;
  for (const std::string& table : tables) {
    std::vector<std::string> columns;
    {
      StoreStmt s(sqlite, ("SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid").c_str());
      while (s.step()) columns.push_back(s.utf8(0));
    }
    std::vector<std::string> expected = table_rows(sqlite, table, columns);
    // The server's installation names the role its declared SQL runs under as well.
    if (schema == kPgInstallationSchema && table == "store_meta")
      expected.insert(expected.begin(), "declared_sql_role\x1fzr_declared_sql\x1f");
    EXPECT_EQ(expected, table_rows(pg, table, columns)) << schema << "." << table;
  }
}

TEST(ZrstoreBuild, BuildsTheSampleIntoAPostgresDatabaseAsInItsFiles) {
  const std::string why = storecommon::PgTestDatabase::unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  storecommon::PgTestDatabase database;
  TestHome home;
  const std::string dir = home.path() + "/pg";
  const std::string sample = shell_word(ZRSTORE_SAMPLE_FIXTURE);
  const std::string database_option = "--database '" + database.conninfo() + "'";
  const std::string small = home.path() + "/small.xml";
  std::ofstream(small) << "<installation><dbset name='S'><userdb name='U'/></dbset></installation>";

  struct Case {
    const char* what;
    std::string arguments;
    int status;
    const char* output;
  } cases[] = {
      {"a password in the connection string",
       "--home " + dir + " --database 'password=hunter2 " + database.conninfo() + "' " + small, 1,
       "holds a password"},
      {"first build", "--home " + dir + " " + database_option + " " + sample, 0, "built the installation"},
      {"second build refused", "--home " + dir + " " + database_option + " " + small, 1,
       "already holds an installation (--replace builds a new one in its place, --if-missing keeps it)"},
      {"if missing", "--if-missing --home " + dir + " " + database_option + " " + small, 0, "already exists"},
  };
  for (const Case& c : cases) {
    ToolRun r = run_tool(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.output;
    EXPECT_NE(r.output.find(c.output), std::string::npos) << c.what << ": " << r.output;
    EXPECT_EQ(r.output.find("hunter2"), std::string::npos) << c.what << ": " << r.output;
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/installation.zrdb"));
  std::string conninfo;
  ASSERT_TRUE(zr_store_read_pg_setting(dir, conninfo));
  EXPECT_EQ(conninfo, database.conninfo());
  struct stat info {};
  ASSERT_EQ(stat(zr_store_pg_setting_path(dir).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The same rows as the sample's files hold, table for table.
  std::unique_ptr<PgDb> server = database.connect();
  const std::string sample_home = ZRSTORE_SAMPLE_HOME;
  expect_same_tables(sample_home + "/installation.zrdb", *server, kPgInstallationSchema);
  std::vector<long long> userdbs;
  {
    StoreDb installation(SqliteDb::open(sample_home + "/installation.zrdb", false));
    StoreStmt s(installation, "SELECT id FROM userdb WHERE file IS NOT NULL ORDER BY id");
    while (s.step()) userdbs.push_back(s.int64(0));
  }
  ASSERT_FALSE(userdbs.empty());
  for (long long id : userdbs)
    expect_same_tables(sample_home + "/userdb-" + std::to_string(id) + ".zrdb", *server,
                       kPgUserDbSchemaPrefix + std::to_string(id));

  StoreDb db(database.connect());
  // The server planned its first statements for the rows the build wrote.
  expect_every_table_has_statistics(db, "zr_userdb_2");
  // The ids handed out after the build go on after the sample's.
  const std::string schema = kPgUserDbSchemaPrefix + std::to_string(userdbs.front());
  db.exec_script(("SET search_path TO " + schema).c_str());
  StoreStmt highest(db, "SELECT max(id) FROM entity");
  ASSERT_TRUE(highest.step());
  StoreStmt next(db, "SELECT nextval(pg_get_serial_sequence('entity', 'id'))");
  ASSERT_TRUE(next.step());
  EXPECT_GT(next.int64(0), highest.int64(0));

  // A replacement drops the sample's schemas with the old installation.
  ToolRun r = run_tool("--replace --home " + dir + " " + database_option + " " + small);
  ASSERT_EQ(r.status, 0) << r.output;
  StoreStmt schemas(db, "SELECT count(*) FROM pg_namespace WHERE nspname LIKE 'zr\\_%'");
  ASSERT_TRUE(schemas.step());
  EXPECT_EQ(schemas.int64(0), 2) << "the installation and its one user database";
}

// --if-missing on a home that holds an installation opens it as a server would: a database that cannot be
// reached or holds no installation, a setting others may read, a file that is no installation, or a setting
// of the process that is refused, is an error told once, in one line naming its reason, and nothing is built
// in the home's files.
TEST(ZrstoreBuild, IfMissingRefusesAHomeWhoseInstallationCannotBeOpenedNamingTheReasonOnce) {
  TestHome home;
  const std::string small = home.path() + "/small.xml";
  std::ofstream(small) << "<installation><dbset name='S'><userdb name='U'/></dbset></installation>";
  struct Case {
    const char* what;
    std::string conninfo;  // empty: an installation file holding no database
    std::string reason;    // how what the tool says begins, %s standing for the home's folder
    std::string settings;
    bool open_to_others = false;
  };
  const std::string unreachable = "host=127.0.0.1 port=1 dbname=zr connect_timeout=2";
  std::vector<Case> cases = {
      {"a server nobody listens on", unreachable,
       "zrstore_build: the home %s: cannot connect to the database server: connection to server at "
       "\"127.0.0.1\", port 1 failed: Connection refused",
       ""},
      {"a setting open to others", unreachable,
       "zrstore_build: the home %s: installation.pg is open to others (mode 0644): the database setting of "
       "the "
       "home folder must be its owner's alone (mode 0600)",
       "", true},
      {"a file that is no database", "",
       "zrstore_build: the home %s: installation.zrdb is not a change-request installation (prepare: file is "
       "not a database)",
       ""},
      {"too small a budget of connections", unreachable,
       "zrstore_build: the setting ZRSTORE_PG_MAX_CONNECTIONS is not a whole number from 4 to 10000",
       "ZRSTORE_PG_MAX_CONNECTIONS=3"},
      {"a time-out that is no number", unreachable,
       "zrstore_build: the setting ZRSTORE_PG_CONNECT_TIMEOUT is not a number of seconds from 0 to 86400",
       "ZRSTORE_PG_CONNECT_TIMEOUT=ten"},
  };
  std::unique_ptr<storecommon::PgTestDatabase> empty;
  if (storecommon::PgTestDatabase::unavailable().empty()) {
    empty = std::make_unique<storecommon::PgTestDatabase>();
    cases.push_back({"an empty database", empty->conninfo(),
                     "zrstore_build: the home %s: the database is not a change-request installation (", ""});
  }
  int n = 0;
  for (const Case& c : cases) {
    const std::string dir = home.path() + "/named" + std::to_string(++n);
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    if (c.conninfo.empty())
      std::ofstream(dir + "/installation.zrdb") << "not a database, though its name says so";
    else
      zr_store_write_pg_setting(dir, c.conninfo);
    if (c.open_to_others)
      std::filesystem::permissions(dir + "/installation.pg", std::filesystem::perms(0644));
    ToolRun r = run_tool("--if-missing --home " + dir + " " + small, c.settings);
    EXPECT_EQ(r.status, 1) << c.what << ": " << r.output;
    std::string reason = c.reason;
    const size_t folder = reason.find("%s");
    if (folder != std::string::npos) reason.replace(folder, 2, dir);
    EXPECT_EQ(r.output.rfind(reason, 0), 0u) << c.what << ": " << r.output;
    EXPECT_EQ(count_of(r.output, "zrstore_build: "), 1) << c.what << ": " << r.output;
    EXPECT_FALSE(std::filesystem::exists(dir + "/userdb-1.zrdb")) << c.what;
  }
}

// The role declared SQL runs under: made when the login may make roles; else one an administrator made and
// granted to the login, named with --declared-sql-role; else the build is refused saying what is missing,
// with nothing built. A role that may do more than hold rights is refused. The login without CREATEROLE is
// a role of the tests' cluster that the connection takes on (options "-c role=...").
TEST(ZrstoreBuild, MakesOrTakesTheRoleDeclaredSqlRunsUnder) {
  const std::string why = storecommon::PgTestDatabase::unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  storecommon::PgTestDatabase database;
  const std::string n = std::to_string(getpid());
  const std::string login = "zr_test_login_" + n, absent = "zr_test_absent_" + n,
                    prepared = "zr_test_prepared_" + n, ungranted = "zr_test_ungranted_" + n,
                    loud = "zr_test_loud_" + n;
  std::unique_ptr<PgDb> admin = database.connect();
  const std::string roles = "CREATE ROLE " + login + " NOLOGIN; GRANT CREATE ON DATABASE " + database.name() +
                            " TO " + login + "; CREATE ROLE " + prepared + " NOLOGIN; GRANT " + prepared +
                            " TO " + login + "; CREATE ROLE " + ungranted + " NOLOGIN; CREATE ROLE " + loud +
                            " LOGIN; GRANT " + loud + " TO " + login;
  admin->exec_script(roles.c_str());
  TestHome home;
  const std::string small = home.path() + "/small.xml";
  std::ofstream(small) << "<installation><dbset name='S'><userdb name='U'/></dbset></installation>";
  const std::string as_login = database.conninfo() + " options='-c role=" + login + "'";
  struct Case {
    const char* what;
    std::string conninfo;
    std::string role;  // empty: the default
    const char* output;
    std::string named;  // the role the installation names; empty: refused
  };
  const Case cases[] = {
      // The default role may exist on the cluster already, made by another installation: not granted to the
      // login, it is refused so.
      {"a login that may not make the default role", as_login, "", "the role zr_declared_sql", ""},
      {"a login that may not make a role", as_login, absent,
       "may not make roles (it lacks CREATEROLE): an administrator makes it beforehand (CREATE ROLE ", ""},
      {"a role not granted to the login", as_login, ungranted, "is not a member of the role", ""},
      {"a role that may log in", as_login, loud, "may do more than hold rights", ""},
      {"a role made and granted beforehand", as_login, prepared, "built the installation", prepared},
      {"a login that may make roles", database.conninfo(), absent, "built the installation", absent},
  };
  int i = 0;
  for (const Case& c : cases) {
    const std::string dir = home.path() + "/role" + std::to_string(++i);
    ToolRun r = run_tool("--replace --home " + dir + " --database \"" + c.conninfo + "\"" +
                         (c.role.empty() ? "" : " --declared-sql-role " + c.role) + " " + small);
    EXPECT_EQ(r.status, c.named.empty() ? 1 : 0) << c.what << ": " << r.output;
    EXPECT_NE(r.output.find(c.output), std::string::npos) << c.what << ": " << r.output;
    EXPECT_EQ(std::filesystem::exists(zr_store_pg_setting_path(dir)), !c.named.empty()) << c.what;
    if (c.named.empty()) continue;
    StoreDb installed(database.connect());
    StoreStmt s(installed, "SELECT value FROM zr_installation.store_meta WHERE key = 'declared_sql_role'");
    ASSERT_TRUE(s.step()) << c.what;
    EXPECT_EQ(s.utf8(0), c.named) << c.what;
  }
  // The roles are the cluster's, not the database's: they go with the test, after the database.
  admin.reset();
  std::unique_ptr<PgDb> cluster = storecommon::PgTestDatabase::admin();
  cluster->exec_script(("DROP DATABASE " + database.name() + " WITH (FORCE)").c_str());
  cluster->exec_script(
      ("DROP ROLE IF EXISTS " + login + ", " + absent + ", " + prepared + ", " + ungranted + ", " + loud)
          .c_str());
}

// Roles are the cluster's: two builds into two databases at once that both make the same new role each take
// it as made, where the later one's making met the other's and ended the build. Each round races two real
// processes for a role of its own.
TEST(ZrstoreBuild, TwoBuildsAtOnceMakeOneRoleBetweenThem) {
  const std::string why = storecommon::PgTestDatabase::unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  constexpr int kRounds = 6;
  storecommon::PgTestDatabase databases[2];
  TestHome home;
  const std::string small = home.path() + "/small.xml";
  std::ofstream(small) << "<installation><dbset name='S'><userdb name='U'/></dbset></installation>";
  std::vector<std::string> roles;
  for (int round = 0; round < kRounds; ++round) {
    roles.push_back("zr_test_raced_" + std::to_string(getpid()) + "_" + std::to_string(round));
    std::future<ToolRun> runs[2];
    for (int b = 0; b < 2; ++b) {
      const std::string arguments = "--replace --home " + home.path() + "/r" + std::to_string(round) + "b" +
                                    std::to_string(b) + " --database \"" + databases[b].conninfo() +
                                    "\" --declared-sql-role " + roles.back() + " " + small;
      runs[b] = std::async(std::launch::async, [arguments] { return run_tool(arguments); });
    }
    for (std::future<ToolRun>& run : runs) {
      const ToolRun r = run.get();
      EXPECT_EQ(r.status, 0) << roles.back() << ": " << r.output;
    }
  }
  std::unique_ptr<PgDb> cluster = storecommon::PgTestDatabase::admin();
  for (storecommon::PgTestDatabase& database : databases)
    cluster->exec_script(("DROP DATABASE " + database.name() + " WITH (FORCE)").c_str());
  for (const std::string& role : roles) cluster->exec_script(("DROP ROLE IF EXISTS " + role).c_str());
}

}  // namespace
}  // namespace zrstore
