#include "platform/zrstore/store/store_schema.h"

#include "platform/zrstore/store/installation.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/store/user_database.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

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
  EXPECT_EQ(current.substr(0, current.find(' ', 2)), "4 indexed");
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
