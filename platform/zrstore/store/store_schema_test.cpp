#include "platform/zrstore/store/store_schema.h"

#include "platform/zrstore/records/ad_entity.h"
#include "platform/zrstore/store/installation.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/store/user_database.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zrstore {
namespace {

// The user database DEFCT of a copy of the sample, looked at through connections of its own, in its file or
// in its schema on the server.
class UserDbLayout : public ::testing::Test {
 protected:
  // The database's layout version, whether it has the index of records by type, and how many records it
  // holds.
  std::string layout() const {
    std::unique_ptr<StoreDb> db = home_.connect_userdb("DEFCT");
    StoreStmt version(*db, "SELECT value FROM store_meta WHERE key = 'version'");
    StoreStmt index(*db, db->is_pg() ? "SELECT count(*) FROM pg_indexes WHERE schemaname = current_schema() "
                                       "AND indexname = 'entity_type'"
                                     : "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND "
                                       "name = 'entity_type'");
    StoreStmt records(*db, "SELECT count(*) FROM entity");
    return (version.step() ? version.utf8(0) : std::string("none")) + " " +
           (index.step() && index.int64(0) == 1 ? "indexed" : "unindexed") + " " +
           (records.step() ? std::to_string(records.int64(0)) : std::string("?"));
  }

  // Writes the database back into the layout before records were indexed by type.
  void make_older() const {
    home_.connect_userdb("DEFCT")->exec_script(
        "DROP INDEX entity_type; UPDATE store_meta SET value = '3' WHERE key = 'version';");
  }

  // Alice submits a Defect in a session of her own, gone when it answers: the record's id.
  static long long submit_defect(const std::u16string& headline) {
    ZRSmartPtr<ZRSession> alice = sample_logon(u"alice");
    AdEntityPtr record = BuildEntity(alice->GetReal(), LookupEntityDefOrFamily(alice->GetReal(), u"Defect"));
    EXPECT_TRUE(record->SetFieldValue(u"Headline", headline, 1).empty());
    EXPECT_EQ(record->Commit(), u"");
    return record->GetDbId();
  }

  // The id of the record's newest history entry.
  long long newest_entry(long long record) const {
    std::unique_ptr<StoreDb> db = home_.connect_userdb("DEFCT");
    StoreStmt s(*db, "SELECT max(id) FROM history WHERE entity_id = ?1");
    s.bind(1, record);
    return s.step() ? s.int64(0) : 0;
  }

  // Writes the database back into the layout before ids were handed out once, holding what deletes then
  // left: the record is deleted as they deleted it, its entries' rows with it and its entries' records left
  // behind, so that SQLite would give the next entry the id of the newest again.
  void make_before_ids_once(long long record) const {
    std::unique_ptr<StoreDb> db = home_.connect_userdb("DEFCT");
    // SQLite makes a table's key again only by making the table again, its rows referred to meanwhile.
    if (!db->is_pg()) db->exec_script("PRAGMA foreign_keys = OFF;");
    StoreDb::Transaction transaction(*db);
    for (const char* sql :
         {"DELETE FROM field_value WHERE entity_id = ?1 OR ref_entity_id = ?1",
          "DELETE FROM history WHERE entity_id = ?1", "DELETE FROM attachment WHERE entity_id = ?1",
          "DELETE FROM entity WHERE id = ?1"}) {
      StoreStmt step(*db, sql);
      step.bind(1, record).run();
    }
    for (const char* table : {"entity", "history", "attachment", "bucket", "preference_bucket"}) {
      if (db->is_pg()) break;
      std::string create;
      std::vector<std::string> indexes;
      {
        StoreStmt s(*db, "SELECT type, sql FROM sqlite_master WHERE tbl_name = ?1 AND sql IS NOT NULL");
        s.bind_utf8(1, table);
        while (s.step()) (s.utf8(0) == "table" ? create : indexes.emplace_back()) = s.utf8(1);
      }
      create.replace(0, create.find('('), std::string("CREATE TABLE old_") + table);
      const size_t once = create.find(" AUTOINCREMENT");
      if (once != std::string::npos) create.erase(once, std::strlen(" AUTOINCREMENT"));
      db->exec_script((create + "; INSERT INTO old_" + table + " SELECT * FROM " + table + "; DROP TABLE " +
                       table + "; ALTER TABLE old_" + table + " RENAME TO " + table + ";")
                          .c_str());
      for (const std::string& index : indexes) db->exec_script((index + ";").c_str());
    }
    // No high-water marks: the tables' keys do not keep them.
    if (!db->is_pg()) {
      StoreStmt marks(*db, "SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_sequence'");
      if (marks.step() && marks.int64(0) == 1) db->exec_script("DELETE FROM sqlite_sequence;");
    }
    db->exec_script("UPDATE store_meta SET value = '4' WHERE key = 'version';");
    transaction.commit();
    if (!db->is_pg()) db->exec_script("PRAGMA foreign_keys = ON;");
  }

  // The history records of DEFCT named after no entry of its history.
  long long history_records_without_entry() const {
    std::unique_ptr<StoreDb> db = home_.connect_userdb("DEFCT");
    StoreStmt s(
        *db,
        "SELECT count(*) FROM entity x JOIN entity_def d ON d.id = x.entity_def_id WHERE d.system_kind = 5 "
        "AND x.name NOT IN (SELECT 'HISTORY' || id FROM history)");
    return s.step() ? s.int64(0) : -1;
  }

  // The tables of DEFCT's file that hand out their ids once (AUTOINCREMENT), by name.
  std::string tables_handing_out_ids_once() const {
    std::unique_ptr<StoreDb> db = home_.connect_userdb("DEFCT");
    StoreStmt s(
        *db,
        "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'table' AND sql "
        "LIKE '%AUTOINCREMENT%' ORDER BY name)");
    return s.step() ? s.utf8(0) : std::string();
  }

  // The database opened as a logon opens it.
  static std::shared_ptr<UserDatabase> open() {
    std::shared_ptr<Installation> installation = Installation::current();
    std::optional<DbSetRow> set = installation->find_dbset(u"SAMPL");
    if (!set) throw std::runtime_error("the sample has no set SAMPL");
    std::optional<UserDbRow> row = installation->find_userdb(set->id, u"DEFCT");
    if (!row) throw std::runtime_error("the sample has no user database DEFCT");
    return installation->open_userdb(*row);
  }

  SampleHome home_;
};

// A database written in the layout before records were indexed by type gets the index and the current
// version when it opens, its records kept; a database already in the current layout opens as it was.
TEST_F(UserDbLayout, AnOlderDatabaseIsUpgradedWhenItOpens) {
  const std::string current = layout();
  EXPECT_EQ(current.substr(0, current.find(' ', 2)), std::to_string(kUserDbFormatVersion) + " indexed");
  make_older();
  EXPECT_EQ(layout(), "3 unindexed" + current.substr(current.find(' ', 2)));
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening == 0 ? "the upgrade" : "the next open");
    std::shared_ptr<UserDatabase> database = open();
    ASSERT_NE(database->entity_def(u"Defect"), nullptr);
    database.reset();
    EXPECT_EQ(layout(), current);
  }
}

// A database written before ids were handed out once, holding the history records a delete then left, is
// brought forward when it opens: on SQLite the tables whose rows are deleted hand out their ids once, the
// history's past the entries the left records named; the left records go. A record submitted then stores its
// history entry under an id never given before, where before the entry took the deleted newest entry's id
// and its record's name was taken.
TEST_F(UserDbLayout, ADatabaseBeforeIdsWereHandedOutOnceIsBroughtForwardWhenItOpens) {
  const long long deleted = submit_defect(u"Submitted by mistake");
  const long long entry = newest_entry(deleted);
  make_before_ids_once(deleted);
  EXPECT_GT(history_records_without_entry(), 0);
  const bool sqlite = !home_.connect_userdb("DEFCT")->is_pg();
  if (sqlite) {
    EXPECT_EQ(tables_handing_out_ids_once(), "");
  }
  open().reset();
  EXPECT_EQ(layout().substr(0, layout().find(' ', 2)), std::to_string(kUserDbFormatVersion) + " indexed");
  EXPECT_EQ(history_records_without_entry(), 0);
  if (sqlite) {
    EXPECT_EQ(tables_handing_out_ids_once(), "attachment bucket entity history preference_bucket");
    // The tables made again hold what they held, and every row that refers to one of them still finds it.
    std::unique_ptr<StoreDb> db = home_.connect_userdb("DEFCT");
    StoreStmt integrity(*db, "PRAGMA integrity_check");
    ASSERT_TRUE(integrity.step());
    EXPECT_EQ(integrity.utf8(0), "ok");
    StoreStmt references(*db, "PRAGMA foreign_key_check");
    EXPECT_FALSE(references.step()) << references.utf8(0);
  }
  const long long stored = submit_defect(u"Stored after the upgrade");
  EXPECT_GT(stored, deleted);
  EXPECT_GT(newest_entry(stored), entry);
}

// Two processes that open an older database at once both open it, and the upgrade is done once: each
// upgrade runs on a connection of its own, as in two processes. On the server a third connection holds the
// records' table until both upgrades are inside their transactions and wait, so that they meet there
// whatever the timing; SQLite's write lock lets one upgrade in at a time by itself.
TEST_F(UserDbLayout, TwoUpgradesAtOnceBothSucceedAndUpgradeOnce) {
  const std::string current = layout();
  make_older();
  std::unique_ptr<StoreDb> gate = home_.connect_userdb("DEFCT");
  std::optional<StoreDb::Transaction> held;
  if (gate->is_pg()) {
    held.emplace(*gate);
    gate->exec_script("LOCK TABLE entity IN ACCESS EXCLUSIVE MODE");
  }
  std::unique_ptr<StoreDb> first = home_.connect_userdb("DEFCT");
  std::unique_ptr<StoreDb> second = home_.connect_userdb("DEFCT");
  std::string failures[2];
  auto upgrade = [&](StoreDb& db, std::string& failure) {
    try {
      upgrade_user_db(db);
    } catch (const std::exception& e) {
      failure = e.what();
    }
  };
  std::thread one(upgrade, std::ref(*first), std::ref(failures[0]));
  std::thread two(upgrade, std::ref(*second), std::ref(failures[1]));
  if (held) {
    // Bounded only so that upgrades that never wait fail the test instead of hanging it.
    std::unique_ptr<StoreDb> watch = home_.connect_userdb("DEFCT");
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    long long waiting = 0;
    while (waiting < 2 && std::chrono::steady_clock::now() < give_up) {
      StoreStmt s(*watch,
                  "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                  "wait_event_type = 'Lock'");
      waiting = s.step() ? s.int64(0) : 0;
      if (waiting < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(waiting, 2) << "the upgrades did not both wait";
    held.reset();
  }
  one.join();
  two.join();
  EXPECT_EQ(failures[0], "");
  EXPECT_EQ(failures[1], "");
  EXPECT_EQ(layout(), current);
  ASSERT_NE(open()->entity_def(u"Defect"), nullptr);
}

}  // namespace
}  // namespace zrstore
