/*
 * Checks, on a real WAL database, that write_transaction_serial and holds_write_transaction follow
 * what a connection does to its write transaction. Each case opens an outer Savepoint, notes the
 * serial, runs one step and compares both answers with what the case expects. The cases share one
 * connection in order, so each must leave no transaction open for the next. A last insert without
 * an outer savepoint covers a transaction that one statement opens and ends itself.
 */
#include "platform/storecommon/sqlite_write_transactions.h"

#include "platform/storecommon/sqlite_db.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace storecommon {
namespace {

// A connection to a WAL file in a scratch folder, holding a write transaction as a batch of commands does.
class WriteTransactions : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/sqlite_write_txn_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir_ = folder;
    db_ = SqliteDb::open(dir_ + "/t.db", true);
    db_->exec_script("PRAGMA journal_mode = WAL; CREATE TABLE t (id INTEGER PRIMARY KEY, v INTEGER);");
  }
  void TearDown() override {
    // The connection has to close before its files are unlinked; unlink's result is ignored, since
    // the -wal and -shm files may already have gone with the last close.
    db_.reset();
    for (const char* name : {"/t.db", "/t.db-wal", "/t.db-shm"}) ::unlink((dir_ + name).c_str());
    ::rmdir(dir_.c_str());
  }
  static void insert(SqliteDb& db, long long v) {
    SqliteStmt q(db.handle(), "INSERT INTO t (v) VALUES (?1)");
    q.bind(1, v).run();
  }

  std::string dir_;
  std::unique_ptr<SqliteDb> db_;
};

// Inside a held transaction the serial stays through reads, changes and parts that land, and changes with
// every part rolled back and at the transaction's end, however it ends; outside one no transaction is held.
TEST_F(WriteTransactions, TheSerialChangesWhenAPartIsUndoneOrTheTransactionEnds) {
  struct Case {
    const char* name;
    std::function<void(SqliteDb&, std::unique_ptr<SqliteDb::Savepoint>&)> step;
    bool changes;
    bool held_after;
  } cases[] = {
      {"a change", [](SqliteDb& db, auto&) { insert(db, 1); }, false, true},
      {"a read",
       [](SqliteDb& db, auto&) {
         SqliteStmt q(db.handle(), "SELECT count(*) FROM t");
         q.step();
       },
       false, true},
      {"a nested savepoint released",
       [](SqliteDb& db, auto&) {
         SqliteDb::Savepoint part(db);
         insert(db, 2);
         part.release();
       },
       false, true},
      {"a nested savepoint undone",
       [](SqliteDb& db, auto&) {
         // Leaving the lambda without release() is what rolls this part back.
         SqliteDb::Savepoint part(db);
         insert(db, 3);
       },
       true, true},
      {"ROLLBACK TO by a script",
       [](SqliteDb& db, auto&) {
         db.exec_script("SAVEPOINT part;");
         insert(db, 4);
         // ROLLBACK TO undoes the insert but leaves the savepoint open, so RELEASE has to take it
         // off; SQLite calls no hook for this.
         db.exec_script("ROLLBACK TO part; RELEASE part;");
       },
       true, true},
      {"the commit", [](SqliteDb&, auto& hold) { hold->release(); }, true, false},
      {"the rollback", [](SqliteDb&, auto& hold) { hold.reset(); }, true, false},
      {"a ROLLBACK by a script", [](SqliteDb& db, auto&) { db.exec_script("ROLLBACK;"); }, true, false},
  };
  EXPECT_FALSE(holds_write_transaction(db_->handle()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto hold = std::make_unique<SqliteDb::Savepoint>(*db_);
    // Nothing has been changed yet, so the savepoint itself must have begun the write transaction.
    EXPECT_TRUE(holds_write_transaction(db_->handle()));
    const unsigned long long before = write_transaction_serial(db_->handle());
    c.step(*db_, hold);
    EXPECT_EQ(write_transaction_serial(db_->handle()) != before, c.changes);
    EXPECT_EQ(holds_write_transaction(db_->handle()), c.held_after);
    // Ends what the step left open, so that the next case's savepoint starts a transaction instead
    // of nesting in this one.
    if (c.held_after) hold->release();
    EXPECT_NE(write_transaction_serial(db_->handle()), before) << "ended";
  }
  const unsigned long long serial = write_transaction_serial(db_->handle());
  insert(*db_, 5);
  EXPECT_NE(write_transaction_serial(db_->handle()), serial) << "a statement's own transaction";
}

}  // namespace
}  // namespace storecommon
