/*
 * Builds each transaction, savepoint and statement on whichever back end the StoreDb holds; the
 * one optional filled then decides where later calls go.
 */
#include "platform/storecommon/store_db.h"

#include <sqlite3.h>

namespace storecommon {

StoreDb::Transaction::Transaction(StoreDb& db) {
  if (db.sqlite_)
    sqlite_.emplace(*db.sqlite_);
  else
    pg_.emplace(*db.pg_);
}

void StoreDb::Transaction::commit() { sqlite_ ? sqlite_->commit() : pg_->commit(); }

StoreDb::Savepoint::Savepoint(StoreDb& db) {
  if (db.sqlite_)
    sqlite_.emplace(*db.sqlite_);
  else
    pg_.emplace(*db.pg_);
}

void StoreDb::Savepoint::release() { sqlite_ ? sqlite_->release() : pg_->release(); }

StoreStmt::StoreStmt(StoreDb& db, const char* sql, Rows rows) : db_(db) {
  ++db.statements_;
  if (SqliteDb* sqlite = db.sqlite())
    sqlite_.emplace(sqlite->handle(), sql);
  else
    pg_.emplace(*db.pg(), sql, rows == Rows::kCursor ? PgStmt::Rows::kCursor : PgStmt::Rows::kWhole);
}

// SQLite keeps this count per connection, not per statement, so read it before another insert,
// update or delete runs there.
long long StoreStmt::changes() const {
  return sqlite_ ? sqlite3_changes64(db_.sqlite()->handle()) : pg_->changes();
}

}  // namespace storecommon
