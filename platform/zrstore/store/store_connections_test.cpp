#include "platform/zrstore/store/store_connections.h"

#include "platform/zrstore/store/installation.h"
#include "platform/zrstore/store/store_lock.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/store/user_database.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <string>

namespace zrstore {
namespace {

// A user database of the sample opened on its own, as a logon opens it, in its file or on the server.
class StoreConnectionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::shared_ptr<Installation> installation = Installation::current();
    std::optional<DbSetRow> set = installation->find_dbset(u"SAMPL");
    ASSERT_TRUE(set);
    std::optional<UserDbRow> row = installation->find_userdb(set->id, u"DEFCT");
    ASSERT_TRUE(row);
    database_ = installation->open_userdb(*row);
  }

  SampleHome home_;
  std::shared_ptr<UserDatabase> database_;
};

// A read takes a reader of its own at its first look, keeps it to its end and gives it back; the next read
// takes the same one again. A change and everything outside a read use the writer.
TEST_F(StoreConnectionsTest, AReadHoldsOneReaderToItsEndAndGivesItBack) {
  const StoreDb* writer = &database_->connections().writer();
  EXPECT_EQ(&database_->db(), writer);
  {
    StoreGuard change;
    StoreReadGuard read_inside_the_change;
    EXPECT_EQ(&database_->db(), writer);
  }
  const StoreDb* reader = nullptr;
  {
    StoreReadGuard read;
    reader = &database_->db();
    EXPECT_NE(reader, writer);
    EXPECT_TRUE(reader->in_read_snapshot());
    StoreReadGuard nested;
    EXPECT_EQ(&database_->db(), reader);
  }
  EXPECT_EQ(database_->connections().idle_readers(), 1u);
  EXPECT_FALSE(reader->in_read_snapshot());
  {
    StoreReadGuard next_read;
    EXPECT_EQ(&database_->db(), reader);
    EXPECT_EQ(database_->connections().idle_readers(), 0u);
  }
}

// Two reads at once hold two readers; both go back.
TEST_F(StoreConnectionsTest, ReadsAtOnceHoldReadersOfTheirOwn) {
  StoreReadGuard read;
  const StoreDb* mine = &database_->db();
  const StoreDb* other = std::async(std::launch::async, [&] {
                           StoreReadGuard other_read;
                           return &database_->db();
                         }).get();
  EXPECT_NE(other, mine);
  EXPECT_EQ(database_->connections().idle_readers(), 1u) << "the other read's reader went back";
}

// A reader is query-only: a read that tried to write would fail instead of changing the file without the
// exclusive lock.
TEST_F(StoreConnectionsTest, AReaderCannotWrite) {
  const char* const insert = "INSERT INTO list_value(list_id, position, value) VALUES(1, 1000, 'written')";
  {
    StoreReadGuard read;
    EXPECT_THROW(StoreStmt(database_->db(), insert).run(), StoreError);
  }
  StoreGuard change;
  StoreStmt(database_->db(), insert).run();
}

}  // namespace
}  // namespace zrstore
