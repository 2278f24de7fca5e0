// One connection of a store on either back end: an embedded SQLite file (SqliteDb) or a PostgreSQL server
// (PgDb). A store writes its statements once, in the SQL both understand, with parameters numbered ?1, ?2
// ..., and runs them through StoreStmt; the few texts that must differ (schemas, an id column) are chosen by
// is_pg(). On SQLite every call goes straight to the SQLite layer, as it did before there was a choice.
//
// New rows give their ids through RETURNING, which both back ends run ("INSERT ... RETURNING id"), instead
// of asking the connection for its last id afterwards: on a server shared by several processes only the
// statement itself knows which row it made.
#ifndef STORECOMMON_STORE_DB_H
#define STORECOMMON_STORE_DB_H

#include "platform/storecommon/pg_db.h"
#include "platform/storecommon/sqlite_db.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace storecommon {

class StoreDb {
 public:
  explicit StoreDb(std::unique_ptr<SqliteDb> db) : sqlite_(std::move(db)) {}
  explicit StoreDb(std::unique_ptr<PgDb> db) : pg_(std::move(db)) {}
  StoreDb(const StoreDb&) = delete;
  StoreDb& operator=(const StoreDb&) = delete;

  bool is_pg() const { return pg_ != nullptr; }
  // The statements made on this connection so far (for tests).
  unsigned long long statements() const { return statements_; }
  // The connection of its back end; null for the other one.
  SqliteDb* sqlite() const { return sqlite_.get(); }
  PgDb* pg() const { return pg_.get(); }

  // Constant SQL text of several statements, in the dialect of the connection's back end.
  void exec_script(const char* sql) { sqlite_ ? sqlite_->exec_script(sql) : pg_->exec_script(sql); }

  bool recall(const std::string& key, long long& value) const {
    return sqlite_ ? sqlite_->recall(key, value) : pg_->recall(key, value);
  }
  void remember(const std::string& key, long long value) {
    sqlite_ ? sqlite_->remember(key, value) : pg_->remember(key, value);
  }

  void begin_read_snapshot() { sqlite_ ? sqlite_->begin_read_snapshot() : pg_->begin_read_snapshot(); }
  void end_read_snapshot() { sqlite_ ? sqlite_->end_read_snapshot() : pg_->end_read_snapshot(); }
  void leave_read_snapshot() { sqlite_ ? sqlite_->leave_read_snapshot() : pg_->leave_read_snapshot(); }
  void resume_read_snapshot() { sqlite_ ? sqlite_->resume_read_snapshot() : pg_->resume_read_snapshot(); }
  bool in_read_snapshot() const { return sqlite_ ? sqlite_->in_read_snapshot() : pg_->in_read_snapshot(); }
  unsigned long long read_snapshot_serial() const {
    return sqlite_ ? sqlite_->read_snapshot_serial() : pg_->read_snapshot_serial();
  }

  // Everything between begin and commit lands together or not at all.
  class Transaction {
   public:
    explicit Transaction(StoreDb& db);
    void commit();

   private:
    std::optional<SqliteDb::Transaction> sqlite_;
    std::optional<PgDb::Transaction> pg_;
  };

  // A transaction of its own when none is open, else a savepoint inside the open one.
  class Savepoint {
   public:
    explicit Savepoint(StoreDb& db);
    void release();

   private:
    std::optional<SqliteDb::Savepoint> sqlite_;
    std::optional<PgDb::Savepoint> pg_;
  };

 private:
  friend class StoreStmt;
  std::unique_ptr<SqliteDb> sqlite_;
  std::unique_ptr<PgDb> pg_;
  unsigned long long statements_ = 0;
};

class StoreStmt {
 public:
  // kCursor: the rows are read as the caller steps, not all at once (a result set that stays open between
  // calls). SQLite always reads so.
  enum class Rows { kWhole, kCursor };
  StoreStmt(StoreDb& db, const char* sql, Rows rows = Rows::kWhole);
  StoreStmt(const StoreStmt&) = delete;
  StoreStmt& operator=(const StoreStmt&) = delete;

  StoreStmt& bind(int index, long long value) {
    sqlite_ ? (void)sqlite_->bind(index, value) : (void)pg_->bind(index, value);
    return *this;
  }
  StoreStmt& bind(int index, const std::u16string& value) {
    sqlite_ ? (void)sqlite_->bind(index, value) : (void)pg_->bind(index, value);
    return *this;
  }
  // A number bound so that it compares with the column it came from as it was read (SQLite: a REAL).
  StoreStmt& bind_real(int index, double value) {
    sqlite_ ? (void)sqlite_->bind_real(index, value) : (void)pg_->bind_real(index, value);
    return *this;
  }
  StoreStmt& bind_utf8(int index, const std::string& value) {
    sqlite_ ? (void)sqlite_->bind_utf8(index, value) : (void)pg_->bind_utf8(index, value);
    return *this;
  }
  StoreStmt& bind_blob(int index, const std::vector<unsigned char>& value) {
    sqlite_ ? (void)sqlite_->bind_blob(index, value) : (void)pg_->bind_blob(index, value);
    return *this;
  }
  StoreStmt& bind_null(int index) {
    sqlite_ ? (void)sqlite_->bind_null(index) : (void)pg_->bind_null(index);
    return *this;
  }
  StoreStmt& bind_id_or_null(int index, long long id) {
    sqlite_ ? (void)sqlite_->bind_id_or_null(index, id) : (void)pg_->bind_id_or_null(index, id);
    return *this;
  }

  bool step() { return sqlite_ ? sqlite_->step() : pg_->step(); }
  void run() { sqlite_ ? sqlite_->run() : pg_->run(); }
  void reset() { sqlite_ ? sqlite_->reset() : pg_->reset(); }
  // Rows the statement's last run inserted, changed or deleted.
  long long changes() const;

  bool is_null(int column) const { return sqlite_ ? sqlite_->is_null(column) : pg_->is_null(column); }
  long long int64(int column) const { return sqlite_ ? sqlite_->int64(column) : pg_->int64(column); }
  int int32(int column) const { return static_cast<int>(int64(column)); }
  double real(int column) const { return sqlite_ ? sqlite_->real(column) : pg_->real(column); }
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL (on the server, the type the value
  // would have in SQLite).
  int type(int column) const { return sqlite_ ? sqlite_->type(column) : pg_->type(column); }
  std::u16string text(int column) const { return sqlite_ ? sqlite_->text(column) : pg_->text(column); }
  std::string utf8(int column) const { return sqlite_ ? sqlite_->utf8(column) : pg_->utf8(column); }
  bool utf8_view(int column, std::string_view& text) const {
    return sqlite_ ? sqlite_->utf8_view(column, text) : pg_->utf8_view(column, text);
  }
  std::vector<unsigned char> blob(int column) const {
    return sqlite_ ? sqlite_->blob(column) : pg_->blob(column);
  }

 private:
  StoreDb& db_;
  std::optional<SqliteStmt> sqlite_;
  std::optional<PgStmt> pg_;
};

}  // namespace storecommon

// The change-request stand-in runs every statement through the seam.
namespace zrstore {
using storecommon::PgDb;
using storecommon::StoreDb;
using storecommon::StoreStmt;
}  // namespace zrstore

#endif  // STORECOMMON_STORE_DB_H
