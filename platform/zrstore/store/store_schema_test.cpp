#include "platform/zrstore/store/store_schema.h"

#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/store/user_database.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zrstore {
namespace {

// The user database DEFCT of a copy of the sample, looked at through a connection of its own.
class UserDbLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    std::unique_ptr<SqliteDb> installation = SqliteDb::open(home_.path() + "/installation.zrdb", false);
    SqliteStmt s(installation->handle(), "SELECT file FROM userdb WHERE name = 'DEFCT'");
    ASSERT_TRUE(s.step());
    path_ = home_.path() + "/" + s.utf8(0);
  }

  // The file's layout version, whether it has the index of records by type, and how many records it holds.
  std::string layout() const {
    std::unique_ptr<SqliteDb> db = SqliteDb::open(path_, false);
    SqliteStmt version(db->handle(), "SELECT value FROM store_meta WHERE key = 'version'");
    SqliteStmt index(db->handle(),
                     "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'entity_type'");
    SqliteStmt records(db->handle(), "SELECT count(*) FROM entity");
    return (version.step() ? version.utf8(0) : std::string("none")) + " " +
           (index.step() && index.int64(0) == 1 ? "indexed" : "unindexed") + " " +
           (records.step() ? std::to_string(records.int64(0)) : std::string("?"));
  }

  SampleHome home_;
  std::string path_;
};

// A file written in the layout before records were indexed by type gets the index and the current version
// when it opens, its records kept; a file already in the current layout opens as it was.
TEST_F(UserDbLayout, AnOlderFileIsUpgradedWhenItOpens) {
  const std::string current = layout();
  EXPECT_EQ(current.substr(0, current.find(' ', 2)), "4 indexed");
  {
    std::unique_ptr<SqliteDb> db = SqliteDb::open(path_, false);
    db->exec_script("DROP INDEX entity_type; UPDATE store_meta SET value = '3' WHERE key = 'version';");
  }
  EXPECT_EQ(layout(), "3 unindexed" + current.substr(current.find(' ', 2)));
  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open == 0 ? "the upgrade" : "the next open");
    std::shared_ptr<UserDatabase> database = UserDatabase::open(path_);
    ASSERT_NE(database->entity_def(u"Defect"), nullptr);
    database.reset();
    EXPECT_EQ(layout(), current);
  }
}

}  // namespace
}  // namespace zrstore
