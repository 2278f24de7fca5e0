// Moving the sample installation from its SQLite files onto the tests' PostgreSQL cluster: through the store
// it answers as it did from its files, a copy that differs from the files refuses the whole move, and the
// command refuses what it must.
#include "platform/zrstore/store/installation_mover.h"

#include "platform/storecommon/pg_test_database.h"
#include "platform/storecommon/store_text.h"
#include "platform/zrstore/query/ad_query_def.h"
#include "platform/zrstore/query/ad_result_set.h"
#include "platform/zrstore/records/ad_entity.h"
#include "platform/zrstore/session/zr_admin_session.h"
#include "platform/zrstore/store/store_schema.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/workspace/ad_workspace.h"
#include "platform/zrstore/zr_types.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace zrstore {
namespace {

namespace fs = std::filesystem;

// A copy of the sample's files in a folder of its own, made owner-only as the builder makes a home.
void copy_sample_to(const std::string& dir) {
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  for (const fs::directory_entry& entry : fs::directory_iterator(ZRSTORE_SAMPLE_HOME))
    if (entry.path().extension() == ".zrdb")
      fs::copy_file(entry.path(), fs::path(dir) / entry.path().filename());
}

void run_on_file(const std::string& path, const char* sql) {
  StoreDb db(SqliteDb::open(path, false));
  db.exec_script(sql);
}

// Makes a change that stays in the file's write-ahead log, as a server that ended before its checkpoint
// leaves it.
void change_in_log(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  EXPECT_EQ(sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  EXPECT_GT(fs::file_size(path + "-wal"), 0u);
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> folder_bytes(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    out[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

// What the store answers from the current home: every field, the history and the attachments (with their
// bytes) of a few records, a query's rows, the public folder's items and the set's users.
std::vector<std::string> store_answers() {
  std::vector<std::string> out;
  ZRSmartPtr<ZRSession> session = sample_logon(u"alice");
  AdSessionPtr s = session->GetReal();
  const AdEntityDef* defect = LookupEntityDefOrFamily(s, u"Defect");
  for (const char16_t* name : {u"DEFCT00000001", u"DEFCT00000002", u"DEFCT00000010"}) {
    AdEntityPtr r = GetEntity(s, defect, name);
    if (r == nullptr) {
      out.push_back("no record " + to_utf8(name));
      continue;
    }
    out.push_back(to_utf8(r->GetDisplayName()));
    for (const AdFieldDef* f : defect->GetFieldDefs())
      out.push_back(to_utf8(f->GetName() + u"=" + r->GetFieldValue(f->GetName())->GetValue()));
    for (const AdHistoryEntry& h : r->GetHistory())
      out.push_back(to_utf8(h.action_name + u" " + h.user_login + u" " + h.time + u" " + h.new_state));
    for (const std::u16string& entry : r->GetAttachmentEntries(u"Attachments")) {
      const std::vector<unsigned char> bytes = r->GetAttachmentContent(std::stoi(to_utf8(entry)));
      out.push_back(to_utf8(entry) + "=" + std::string(bytes.begin(), bytes.end()));
    }
  }
  AdQueryDefPtr def = BuildQueryDef(s, defect, 0);
  for (const char16_t* field : {u"id", u"Priority", u"Headline", u"Project.Lead"})
    def->AddFieldAt(def->GetNumFields() + 1)->SetFieldPath(def->GetPrimaryEntity()->GetFieldPath(field, 0));
  AdResultSetPtr rs = BuildResultSet(def);
  rs->Execute();
  for (int status = rs->MoveNext(); status == AdResultSet::kOnRow; status = rs->MoveNext()) {
    std::u16string row, value;
    for (int c = 1; c <= rs->GetNumberOfColumns(); ++c)
      row += (rs->GetColumnValue(c, value) ? value : u"-") + u"|";
    out.push_back(to_utf8(row));
  }
  AdBucketPtr top = GetTopWorkspaceFolder(s, zr_folder_type::kPublic, 0);
  for (const AdBucketPtr& b : s->GetWorkspaceMgr()->GetChildren(top))
    out.push_back("folder item " + to_utf8(b->GetName()) + " " + std::to_string(b->GetType()) + " " +
                  std::to_string(b->GetContent().size()));
  ZRSmartPtr<ZRAdminSession> admin = ZRAdminSession::Build();
  admin->Logon(u"admin", u"sample-admin", u"SAMPL");
  for (const char16_t* login : {u"admin", u"alice", u"bob", u"carol", u"dave", u"nora"}) {
    ZRSmartPtr<ZRUser> user = admin->GetUser(login);
    std::u16string groups;
    for (const std::u16string& g : user->GetGroupNames()) groups += g + u",";
    out.push_back(
        to_utf8(user->GetName() + u" " + user->GetFullName() + u" " + user->GetEmail() + u" " + groups));
  }
  return out;
}

TEST(InstallationMover, TheMovedSampleAnswersAsFromItsFilesAndAnEarlierLayoutIsMovedIntoTheCurrentOne) {
  const std::string why = storecommon::PgTestDatabase::unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  TestHome scratch;
  const std::string files_home = scratch.path() + "/files", moved_home = scratch.path() + "/moved";
  copy_sample_to(files_home);
  copy_sample_to(moved_home);
  // DEFCT in the layout before version 4, which only lacked the index of records by type: the move records
  // the version the copy has (before any process opens it, which would upgrade it).
  run_on_file(moved_home + "/userdb-2.zrdb",
              "DROP INDEX entity_type; UPDATE store_meta SET value = '3' WHERE key = 'version';");
  // Its newest history entry went as deletes then took entries, its record left behind and named after it,
  // and the file keeps no high-water marks: the server's history ids go past the entry that record names, and
  // the record goes. USERS's newest 50 records went: its record ids go past them.
  const auto file_number = [](const std::string& path, const char* sql) {
    StoreDb file(SqliteDb::open(path, false));
    StoreStmt s(file, sql);
    return s.step() ? s.int64(0) : -1;
  };
  const long long left_entry = file_number(moved_home + "/userdb-2.zrdb", "SELECT max(id) FROM history");
  for (const std::string& home : {files_home, moved_home})
    run_on_file(home + "/userdb-2.zrdb", "DELETE FROM history WHERE id = (SELECT max(id) FROM history);");
  run_on_file(moved_home + "/userdb-2.zrdb", "DELETE FROM sqlite_sequence;");
  run_on_file(moved_home + "/userdb-3.zrdb",
              "UPDATE sqlite_sequence SET seq = seq + 50 WHERE name = 'entity';");
  const long long deleted_records =
      file_number(moved_home + "/userdb-3.zrdb", "SELECT seq FROM sqlite_sequence WHERE name = 'entity'");
  // A change the installation file holds only in its log is moved with the rest.
  const char* change = "UPDATE zr_user SET full_name = 'Alice in the log' WHERE login = 'alice'";
  run_on_file(files_home + "/installation.zrdb", change);
  change_in_log(moved_home + "/installation.zrdb", change);
  zr_store_set_home(files_home);
  const std::vector<std::string> from_files = store_answers();
  ASSERT_NE(std::find(from_files.begin(), from_files.end(),
                      "alice Alice in the log alice@example.org Engineers,Managers,"),
            from_files.end());
  ASSERT_GT(from_files.size(), 60u);

  const std::map<std::string, std::string> before = folder_bytes(moved_home);
  storecommon::PgTestDatabase database;
  // While the move runs, no one else reads the files: a server starting meanwhile would find them locked.
  MoveOptions options;
  std::vector<std::string> readable;
  options.before_check = [&](StoreDb&) {
    for (const char* file : {"/installation.zrdb", "/userdb-2.zrdb", "/userdb-7.zrdb"}) {
      std::unique_ptr<SqliteDb> other = SqliteDb::open(moved_home + file, false);
      sqlite3_busy_timeout(other->handle(), 0);
      if (sqlite3_exec(other->handle(), "SELECT count(*) FROM store_meta", nullptr, nullptr, nullptr) ==
          SQLITE_OK)
        readable.push_back(file);
    }
  };
  long long from_files_users = -1;
  {
    std::unique_ptr<SqliteDb> file = SqliteDb::open(files_home + "/installation.zrdb", false);
    sqlite3_stmt* count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(file->handle(), "SELECT count(*) FROM zr_user", -1, &count, nullptr),
              SQLITE_OK);
    if (sqlite3_step(count) == SQLITE_ROW) from_files_users = sqlite3_column_int64(count, 0);
    sqlite3_finalize(count);
  }
  std::vector<std::string> told;
  options.progress = [&](const std::string& line) { told.push_back(line); };
  move_installation_pg(moved_home, database.conninfo(), options);
  EXPECT_EQ(readable, std::vector<std::string>{}) << "files read during the move";
  // Each step was told as it went: the files, a line a table with its rows, the check, the commit.
  ASSERT_GT(told.size(), 4u);
  EXPECT_EQ(told.front().find("moving the "), 0u) << told.front();
  const std::string users =
      "installation.zrdb: zr_user: " + std::to_string(from_files_users) + " rows copied";
  EXPECT_NE(std::find(told.begin(), told.end(), users), told.end()) << ::testing::PrintToString(told);
  EXPECT_EQ(told[told.size() - 2].find("checking the "), 0u) << told[told.size() - 2];
  EXPECT_EQ(told.back(), "committing");

  // The home names the database, owner-only; its files are left as they were, beside the new setting.
  std::string conninfo;
  ASSERT_TRUE(zr_store_read_pg_setting(moved_home, conninfo));
  EXPECT_EQ(conninfo, database.conninfo());
  struct stat info {};
  ASSERT_EQ(stat(zr_store_pg_setting_path(moved_home).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::map<std::string, std::string> after = folder_bytes(moved_home);
  EXPECT_EQ(after.erase(kPgSettingFileName), 1u);
  EXPECT_TRUE(after == before) << "the SQLite files are untouched";

  StoreDb db(database.connect());
  {
    StoreStmt s(
        db,
        "SELECT (SELECT value FROM zr_userdb_2.store_meta WHERE key = 'version'), "
        "(SELECT count(*) FROM pg_indexes WHERE schemaname = 'zr_userdb_2' AND indexname = 'entity_type')");
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.utf8(0), std::to_string(kUserDbFormatVersion));
    EXPECT_EQ(s.int64(1), 1);
  }
  // The server planned its first statements for the rows the move wrote.
  expect_every_table_has_statistics(db, "zr_userdb_2");
  {
    StoreStmt s(
        db,
        "SELECT (SELECT count(*) FROM zr_userdb_2.entity WHERE name = 'HISTORY' || CAST(?1 AS bigint)), "
        "nextval(pg_get_serial_sequence('zr_userdb_2.history', 'id')) > ?1, "
        "nextval(pg_get_serial_sequence('zr_userdb_3.entity', 'id')) > ?2");
    s.bind(1, left_entry).bind(2, deleted_records);
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.int64(0), 0) << "the history record left by a delete";
    EXPECT_EQ(s.utf8(1), "t") << "the history ids go past the left record's entry " << left_entry;
    EXPECT_EQ(s.utf8(2), "t") << "the record ids go past the deleted " << deleted_records;
  }
  // Every id the store hands out from now on comes after the copied ones.
  std::vector<std::pair<std::string, const PgIdentity*>> schemas = {
      {kPgInstallationSchema, kInstallationIdentities}};
  for (const char* id : {"2", "3", "4", "5", "7"})
    schemas.emplace_back(kPgUserDbSchemaPrefix + std::string(id), kUserDbIdentities);
  for (const auto& [schema, identities] : schemas) {
    db.exec_script(("SET search_path TO " + schema).c_str());
    for (const PgIdentity* i = identities; i->table != nullptr; ++i) {
      const std::string sql = std::string("SELECT nextval(pg_get_serial_sequence('") + i->table + "', '" +
                              i->column + "')) > (SELECT coalesce(max(" + i->column + "), 0) FROM " +
                              i->table + ")";
      StoreStmt s(db, sql.c_str());
      ASSERT_TRUE(s.step());
      EXPECT_EQ(s.int64(0), 1) << schema << "." << i->table;
    }
  }

  zr_store_set_home(moved_home);
  EXPECT_EQ(store_answers(), from_files);
}

TEST(InstallationMover, ACopyThatDiffersFromTheFilesRefusesTheWholeMove) {
  const std::string why = storecommon::PgTestDatabase::unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* what;
    const char* change;  // made to the copy before it is checked
    const char* message;
  } cases[] = {
      {"a changed text", "UPDATE zr_installation.zr_user SET email = 'x' WHERE login = 'alice'",
       "the copy of the table zr_user of installation.zrdb differs from the file's rows"},
      {"a missing row",
       "DELETE FROM zr_userdb_2.history WHERE id = (SELECT max(id) FROM zr_userdb_2.history)",
       "the copy of the table history of userdb-2.zrdb holds 10 rows instead of 11"},
      {"a byte more in an attachment",
       "UPDATE zr_userdb_2.attachment SET content = content || '\\x00'::bytea WHERE id = 2",
       "the copy of the table attachment of userdb-2.zrdb differs"},
      {"a value become NULL",
       "UPDATE zr_userdb_3.entity SET state_id = NULL WHERE id = (SELECT min(id) FROM "
       "zr_userdb_3.entity WHERE state_id IS NOT NULL)",
       "the copy of the table entity of userdb-3.zrdb differs"},
  };
  // A refused move leaves the home and the database as they were: the cases share them.
  TestHome home;
  copy_sample_to(home.path());
  storecommon::PgTestDatabase database;
  for (const Case& c : cases) {
    MoveOptions options;
    options.before_check = [&c](StoreDb& db) { db.exec_script(c.change); };
    std::string message;
    try {
      move_installation_pg(home.path(), database.conninfo(), options);
    } catch (const MoveError& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    EXPECT_NE(message.find("nothing was moved"), std::string::npos) << c.what << ": " << message;
    EXPECT_FALSE(fs::exists(zr_store_pg_setting_path(home.path()))) << c.what;
    StoreDb db(database.connect());
    StoreStmt s(db, "SELECT count(*) FROM pg_namespace WHERE nspname LIKE 'zr\\_%'");
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.int64(0), 0) << c.what << ": the database holds nothing of the move";
  }
}

struct ToolRun {
  int status;
  std::string output;
};

ToolRun run_move(const std::string& arguments) {
  const std::string command = shell_word(ZRSTORE_MOVE_TOOL) + " " + arguments + " 2>&1";
  ToolRun result{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) result.output += buffer;
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(InstallationMover, TheCommandMovesOnceAndRefusesWhatItMust) {
  const std::string why = storecommon::PgTestDatabase::unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  TestHome scratch;
  storecommon::PgTestDatabase database;
  const std::string dir = scratch.path();
  const std::string to_database = " --database '" + database.conninfo() + "'";
  for (const char* home : {"/first", "/second", "/in-use", "/newer", "/foreign"}) copy_sample_to(dir + home);
  fs::create_directories(dir + "/empty");
  fs::create_directories(dir + "/on-server");
  zr_store_write_pg_setting(dir + "/on-server", database.conninfo());
  const std::string newer = std::to_string(kUserDbFormatVersion + 1);
  run_on_file(dir + "/newer/userdb-3.zrdb",
              ("UPDATE store_meta SET value = '" + newer + "' WHERE key = 'version';").c_str());
  run_on_file(dir + "/foreign/userdb-4.zrdb", "CREATE TABLE extra(id INTEGER PRIMARY KEY);");
  // A server of the home "in-use": this process, with a session open on its installation.
  zr_store_set_home(dir + "/in-use");
  ZRSmartPtr<ZRSession> server_session = sample_logon(u"alice");

  struct Case {
    const char* what;
    std::string arguments;
    int status;
    std::string output;
  } cases[] = {
      {"no database", "--home " + dir + "/first", 2, "usage"},
      {"an unknown option", "--fast --home " + dir + "/first" + to_database, 2, "usage"},
      {"a password in the connection string",
       "--home " + dir + "/first --database 'password=hunter2 " + database.conninfo() + "'", 1,
       "holds a password"},
      {"a home without an installation", "--home " + dir + "/empty" + to_database, 1,
       "holds no installation"},
      {"a home on the server", "--home " + dir + "/on-server" + to_database, 1,
       "is already on a database server"},
      {"a home a server has open", "--home " + dir + "/in-use" + to_database, 1,
       "installation.zrdb is open in another process"},
      {"a newer layout", "--home " + dir + "/newer" + to_database, 1,
       "userdb-3.zrdb has the layout version " + newer + ", which this program does not know"},
      {"a table of another layout", "--home " + dir + "/foreign" + to_database, 1,
       "userdb-4.zrdb holds a table the layout does not know: extra"},
      {"the move", "--home " + dir + "/first" + to_database, 0, "moved the installation"},
      {"a database that holds an installation", "--home " + dir + "/second" + to_database, 1,
       "the database already holds an installation"},
      {"the home moved already", "--home " + dir + "/first" + to_database, 1,
       "is already on a database server"},
      {"a replacement", "--replace --home " + dir + "/second" + to_database, 0, "moved the installation"},
  };
  for (const Case& c : cases) {
    const ToolRun r = run_move(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.output;
    EXPECT_NE(r.output.find(c.output), std::string::npos) << c.what << ": " << r.output;
    EXPECT_EQ(r.output.find("hunter2"), std::string::npos) << c.what << ": " << r.output;
  }
  for (const char* refused : {"/empty", "/in-use", "/newer", "/foreign"})
    EXPECT_FALSE(fs::exists(zr_store_pg_setting_path(dir + refused))) << refused;
  for (const char* moved : {"/first", "/second"}) {
    std::string conninfo;
    EXPECT_TRUE(zr_store_read_pg_setting(dir + moved, conninfo)) << moved;
    EXPECT_TRUE(fs::exists(zr_store_installation_path(dir + moved))) << moved << ": the files stay";
  }
}

}  // namespace
}  // namespace zrstore
