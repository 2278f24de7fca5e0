#include "platform/storecommon/sqlite_db.h"

#include "platform/storecommon/snapshot_memo.h"
#include "platform/storecommon/snapshot_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace storecommon {
namespace {

// Two connections to one WAL file in a scratch folder: SQLite keeps them apart as it keeps two processes.
class ReadSnapshot : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/sqlite_snapshot_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir_ = folder;
    reader_ = SqliteDb::open(dir_ + "/t.db", true);
    reader_->exec_script(
        "PRAGMA journal_mode = WAL; CREATE TABLE t (id INTEGER PRIMARY KEY, v INTEGER);"
        "INSERT INTO t (id, v) VALUES (1, 10);");
    other_ = SqliteDb::open(dir_ + "/t.db", false);
  }
  void TearDown() override {
    reader_.reset();
    other_.reset();
    for (const char* name : {"/t.db", "/t.db-wal", "/t.db-shm"}) ::unlink((dir_ + name).c_str());
    ::rmdir(dir_.c_str());
  }

  static long long value(SqliteDb& db, long long id) {
    SqliteStmt q(db.handle(), "SELECT v FROM t WHERE id = ?1");
    q.bind(1, id);
    return q.step() ? q.int64(0) : -1;
  }
  static void set(SqliteDb& db, long long id, long long v) {
    SqliteStmt q(db.handle(), "INSERT INTO t (id, v) VALUES (?1, ?2) ON CONFLICT (id) DO UPDATE SET v = ?2");
    q.bind(1, id).bind(2, v).run();
  }

  std::string dir_;
  std::unique_ptr<SqliteDb> reader_;
  std::unique_ptr<SqliteDb> other_;
};

TEST_F(ReadSnapshot, ReadsOneStateUntilTheOutermostEnd) {
  reader_->begin_read_snapshot();
  EXPECT_EQ(value(*reader_, 1), 10);
  const unsigned long long serial = reader_->read_snapshot_serial();
  set(*other_, 1, 11);
  reader_->begin_read_snapshot();
  EXPECT_EQ(value(*reader_, 1), 10);
  reader_->end_read_snapshot();
  EXPECT_TRUE(reader_->in_read_snapshot()) << "an inner end keeps the snapshot";
  EXPECT_EQ(value(*reader_, 1), 10);
  EXPECT_EQ(reader_->read_snapshot_serial(), serial);
  reader_->end_read_snapshot();
  EXPECT_FALSE(reader_->in_read_snapshot());
  EXPECT_NE(reader_->read_snapshot_serial(), serial);
  EXPECT_EQ(value(*reader_, 1), 11);
  reader_->end_read_snapshot();  // one end too many does nothing
  EXPECT_EQ(value(*other_, 1), 11);
}

// A change made inside a snapshot, after another connection changed the file, lands at once in each form:
// a plain statement, a transaction, a savepoint. The snapshot ends before it, and the reads that follow
// see the file as it is.
TEST_F(ReadSnapshot, AChangeInsideEndsTheSnapshotAndLandsAtOnce) {
  enum Form { kStatement, kTransaction, kSavepoint };
  for (Form form : {kStatement, kTransaction, kSavepoint}) {
    SCOPED_TRACE(form);
    reader_->begin_read_snapshot();
    const long long before = value(*reader_, 2);
    set(*other_, 2, 100 + form);
    ASSERT_EQ(value(*reader_, 2), before);
    if (form == kStatement) {
      set(*reader_, 3, 30 + form);
    } else if (form == kTransaction) {
      SqliteDb::Transaction t(*reader_);
      set(*reader_, 3, 30 + form);
      t.commit();
    } else {
      SqliteDb::Savepoint s(*reader_);
      set(*reader_, 3, 30 + form);
      s.release();
    }
    EXPECT_FALSE(reader_->in_read_snapshot());
    EXPECT_EQ(value(*other_, 3), 30 + form) << "landed before the snapshot's end";
    EXPECT_EQ(value(*reader_, 2), 100 + form);
    reader_->end_read_snapshot();
    EXPECT_EQ(value(*reader_, 3), 30 + form);
    set(*other_, 2, -2);
    EXPECT_EQ(value(*reader_, 2), -2);
  }
}

// A savepoint opened by a script inside a snapshot (as a repository change opens one) holds its change
// whole: released, it lands; rolled back, nothing lands. The snapshot ends before the savepoint opens.
TEST_F(ReadSnapshot, AScriptSavepointInsideLandsWholeOrNotAtAll) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    reader_->begin_read_snapshot();
    EXPECT_EQ(value(*reader_, 1), 10);
    reader_->exec_script("SAVEPOINT change;");
    EXPECT_FALSE(reader_->in_read_snapshot());
    set(*reader_, 4, 40);
    set(*reader_, 5, 50);
    EXPECT_EQ(value(*other_, 4), -1) << "nothing lands before the savepoint is released";
    if (keep) {
      reader_->exec_script("RELEASE change;");
    } else {
      reader_->exec_script("ROLLBACK TO change; RELEASE change;");
    }
    EXPECT_EQ(value(*other_, 4), keep ? 40 : -1);
    EXPECT_EQ(value(*other_, 5), keep ? 50 : -1);
    reader_->end_read_snapshot();
  }
}

// A change ends the snapshot while a read of it is still going: the read goes on and the change lands.
TEST_F(ReadSnapshot, AChangeWhileAReadIsUnderWayLands) {
  set(*other_, 2, 20);
  reader_->begin_read_snapshot();
  SqliteStmt all(reader_->handle(), "SELECT id FROM t ORDER BY id");
  ASSERT_TRUE(all.step());
  set(*reader_, 7, 70);
  EXPECT_FALSE(reader_->in_read_snapshot());
  EXPECT_EQ(value(*other_, 7), 70);
  ASSERT_TRUE(all.step());
  EXPECT_EQ(all.int64(0), 2);
  reader_->end_read_snapshot();
}

// What was kept under a snapshot is found only inside it: not before it, not after a change ended it, not
// after a new one began, not on another connection.
TEST_F(ReadSnapshot, KeptRowsHoldOnlyInsideTheirSnapshot) {
  SnapshotMemo<long long, long long> memo;
  memo.keep(*reader_, 1, 10);
  EXPECT_EQ(memo.find(*reader_, 1), nullptr) << "nothing is kept outside a snapshot";
  reader_->begin_read_snapshot();
  other_->begin_read_snapshot();
  memo.keep(*reader_, 1, value(*reader_, 1));
  ASSERT_NE(memo.find(*reader_, 1), nullptr);
  EXPECT_EQ(*memo.find(*reader_, 1), 10);
  EXPECT_EQ(memo.find(*reader_, 2), nullptr);
  EXPECT_EQ(memo.find(*other_, 1), nullptr);
  set(*reader_, 1, 11);
  EXPECT_EQ(memo.find(*reader_, 1), nullptr) << "a change ends what was kept";
  reader_->resume_read_snapshot();
  EXPECT_TRUE(reader_->in_read_snapshot());
  EXPECT_EQ(memo.find(*reader_, 1), nullptr);
  memo.keep(*reader_, 1, value(*reader_, 1));
  EXPECT_EQ(*memo.find(*reader_, 1), 11);
  other_->end_read_snapshot();
  reader_->end_read_snapshot();
  EXPECT_EQ(memo.find(*reader_, 1), nullptr);
  reader_->begin_read_snapshot();
  EXPECT_EQ(memo.find(*reader_, 1), nullptr) << "nor is it found in the next snapshot";
  reader_->end_read_snapshot();
}

// Inside a transaction held open across many calls, with its reads kept: what was read between two changes
// is found again, and every change made on the connection (a statement that writes, a savepoint begun,
// released or rolled back) ends what was kept, so that nothing kept outlives the state it was read in.
TEST_F(ReadSnapshot, ReadsKeptInAHeldTransactionHoldOnlyUntilTheNextChange) {
  SnapshotMemo<long long, long long> memo;
  SqliteDb::Savepoint held(*reader_);
  reader_->keep_reads_in_transaction(true);
  EXPECT_TRUE(reader_->in_read_snapshot());
  struct Change {
    const char* title;
    std::function<void()> make;
  };
  std::unique_ptr<SqliteDb::Savepoint> inner;
  const Change changes[] = {
      {"a statement that writes", [&] { set(*reader_, 1, 11); }},
      {"a savepoint begun", [&] { inner = std::make_unique<SqliteDb::Savepoint>(*reader_); }},
      {"a change inside it", [&] { set(*reader_, 1, 12); }},
      {"the savepoint rolled back", [&] { inner.reset(); }},
      {"a script's savepoint", [&] { reader_->exec_script("SAVEPOINT s; RELEASE s;"); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.title);
    const long long read = value(*reader_, 1);
    memo.keep(*reader_, 1, read);
    ASSERT_NE(memo.find(*reader_, 1), nullptr) << "kept between two changes";
    EXPECT_EQ(*memo.find(*reader_, 1), read);
    change.make();
    EXPECT_EQ(memo.find(*reader_, 1), nullptr) << "a change ends what was kept";
  }
  EXPECT_EQ(value(*reader_, 1), 11) << "the rolled-back change is gone";
  memo.keep(*reader_, 1, 11);
  reader_->keep_reads_in_transaction(false);
  EXPECT_FALSE(reader_->in_read_snapshot());
  EXPECT_EQ(memo.find(*reader_, 1), nullptr) << "nothing is kept once the transaction's reads are not";
  held.release();
  EXPECT_EQ(value(*other_, 1), 11);
}

// A table keeps many entries, each found again with its own value, only inside the snapshot it was read
// in; a full table drops what it held and fills again; two connections' snapshots keep theirs apart.
TEST_F(ReadSnapshot, TablesKeepManyEntriesOnlyInsideTheirSnapshot) {
  SnapshotTable<std::pair<long long, int>, long long, 3000> table;
  auto key = [](long long i) { return std::make_pair(i * 7, static_cast<int>(i % 2)); };
  table.keep(*reader_, key(1), 1);
  EXPECT_EQ(table.find(*reader_, key(1)), nullptr) << "nothing is kept outside a snapshot";
  reader_->begin_read_snapshot();
  other_->begin_read_snapshot();
  for (long long i = 0; i < 2000; ++i) table.keep(*reader_, key(i), i * 3);
  table.keep(*other_, key(5), -5);
  table.keep(*reader_, key(4), 44);
  long long wrong = 0;
  for (long long i = 0; i < 2000; ++i) {
    const long long* found = table.find(*reader_, key(i));
    if (found == nullptr || *found != (i == 4 ? 44 : i * 3)) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(table.find(*reader_, std::make_pair(7LL, 0)), nullptr) << "a key never kept";
  ASSERT_NE(table.find(*other_, key(5)), nullptr);
  EXPECT_EQ(*table.find(*other_, key(5)), -5);
  EXPECT_EQ(table.find(*other_, key(6)), nullptr);
  for (long long i = 2000; i < 3001; ++i) table.keep(*reader_, key(i), i * 3);
  EXPECT_EQ(table.find(*reader_, key(1)), nullptr) << "a full table starts again";
  ASSERT_NE(table.find(*reader_, key(3000)), nullptr);
  EXPECT_EQ(*table.find(*reader_, key(3000)), 9000);
  set(*reader_, 1, 11);
  EXPECT_EQ(table.find(*reader_, key(3000)), nullptr) << "a change ends what was kept";
  other_->end_read_snapshot();
  reader_->end_read_snapshot();
  reader_->begin_read_snapshot();
  EXPECT_EQ(table.find(*reader_, key(3000)), nullptr) << "nor is it found in the next snapshot";
  table.keep(*reader_, key(3000), 1);
  ASSERT_NE(table.find(*reader_, key(3000)), nullptr);
  release_snapshot_tables();
  EXPECT_EQ(table.find(*reader_, key(3000)), nullptr) << "released";
  reader_->end_read_snapshot();
}

TEST_F(ReadSnapshot, FactsLearntInsideAreKept) {
  reader_->begin_read_snapshot();
  reader_->remember("schema", 4);
  reader_->end_read_snapshot();
  long long kept = 0;
  EXPECT_TRUE(reader_->recall("schema", kept));
  EXPECT_EQ(kept, 4);
}

}  // namespace
}  // namespace storecommon
