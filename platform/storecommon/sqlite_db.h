// A thin layer over SQLite: one connection per database file, statements prepared from constant SQL text
// with every value bound as a parameter. No SQL text is ever assembled from data.
//
// A connection opened by SqliteDb keeps the statements it prepared: a SqliteStmt made on it takes an idle
// statement of the same text when there is one, and gives it back reset and unbound when it ends. SQLite
// prepares a kept statement again by itself when the schema changed.
#ifndef STORECOMMON_SQLITE_DB_H
#define STORECOMMON_SQLITE_DB_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace storecommon {

// A failure of the storage underneath (open, prepare, step). Each stand-in's entry points turn it into
// their own failure kinds.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // `what` for anyone, `detail` for the server's operator alone: what a client is never told (the database
  // server's host, port and login, a password file's path), written to the log where the failure is
  // answered.
  StoreError(const std::string& what, const std::string& detail)
      : std::runtime_error(what), detail_(std::make_shared<const std::string>(detail)) {}
  const std::string& detail() const {
    static const std::string none;
    return detail_ ? *detail_ : none;
  }
  // what() and the detail, for the operator.
  std::string operator_text() const {
    return detail().empty() ? what() : what() + std::string(": ") + detail();
  }

 private:
  std::shared_ptr<const std::string> detail_;  // shared, so that a copy cannot throw
};

class SqliteStmt {
 public:
  // Takes a kept statement of this text from the connection's cache, or prepares one.
  SqliteStmt(sqlite3* db, const char* sql);
  ~SqliteStmt();
  SqliteStmt(const SqliteStmt&) = delete;
  SqliteStmt& operator=(const SqliteStmt&) = delete;

  // Parameters are numbered from 1, as SQLite numbers them.
  SqliteStmt& bind(int index, long long value);
  SqliteStmt& bind(int index, const std::u16string& value);
  SqliteStmt& bind_real(int index, double value);
  SqliteStmt& bind_utf8(int index, const std::string& value);
  SqliteStmt& bind_blob(int index, const std::vector<unsigned char>& value);
  // A blob of `size` zero bytes, which takes no memory to bind: SqliteBlobWriter fills it afterwards.
  SqliteStmt& bind_zeroblob(int index, int size);
  SqliteStmt& bind_null(int index);
  // Binds the id, or NULL when it is 0 (the form of a missing reference).
  SqliteStmt& bind_id_or_null(int index, long long id);

  // Advances to the next row; false when there is none.
  bool step();
  // Runs a statement that returns no rows.
  void run();
  void reset();

  bool is_null(int column) const;
  long long int64(int column) const;
  int int32(int column) const { return static_cast<int>(int64(column)); }
  double real(int column) const;
  // SQLite's type of the column's value: SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL.
  int type(int column) const;
  std::u16string text(int column) const;
  std::string utf8(int column) const;
  // SQLite's UTF-8 text of the column without a copy of ours, valid until the statement steps or the column
  // is read in another form; false when the column is NULL.
  bool utf8_view(int column, std::string_view& text) const;
  std::vector<unsigned char> blob(int column) const;

 private:
  sqlite3* db_;
  // The text's address as given (it may be gone by the end: only compared, never read).
  const char* sql_;
  sqlite3_stmt* stmt_ = nullptr;
  // The text's entry in the connection's cache; null when the statement is not kept.
  const std::string* cached_text_ = nullptr;
};

class SqliteDb {
 public:
  // Who keeps two threads from using the connection at once: SQLite, or (kCallerSerialises) the caller,
  // which then holds its own lock around every use of the connection and of its statements.
  enum class Locking { kSqlite, kCallerSerialises };
  // Opens an existing file for reading and writing, or makes a new one when create is set.
  static std::unique_ptr<SqliteDb> open(const std::string& path, bool create,
                                        Locking locking = Locking::kSqlite);
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  // Runs constant SQL text of several statements (schema definitions only).
  void exec_script(const char* sql);

  // Test aid: a function called just before every statement that changes a database, or begins or ends a
  // transaction, starts to run, on any connection of the process; null for none. A test that ends the
  // process from it sees the process end between two changes, as a kill would end it at that moment.
  static void set_change_hook(void (*hook)());
  // Calls the hook, when one is set: the PostgreSQL layer's changes meet it as SQLite's do.
  static void run_change_hook();
  // A function run first inside every write transaction this connection begins (a Transaction, or a
  // Savepoint begun outside one), before the caller's own changes, so that a store can bring the file up to
  // date before anyone writes it; what it throws rolls the transaction back and reaches the caller.
  void set_on_begin(std::function<void(SqliteDb&)> on_begin) { on_begin_ = std::move(on_begin); }
  // Statements kept idle for reuse (for tests).
  size_t cached_statement_count() const;
  long long last_insert_id() const;
  sqlite3* handle() const { return db_; }
  const std::string& path() const { return path_; }

  // Facts a caller learnt from this connection that hold as long as it is open (a schema it applied, the id
  // of an object that is never removed), so that they are not asked again; they go with the connection. A
  // fact learnt while a transaction is open is not kept: the transaction may still be rolled back.
  bool recall(const std::string& key, long long& value) const;
  void remember(const std::string& key, long long value);

  // A read snapshot: from begin to the matching end (they nest), every statement reads the file as it was
  // when the first of them read, in one read transaction instead of one per statement. A change made on
  // this connection meanwhile (a statement or script that writes, a Transaction, a Savepoint) ends the
  // snapshot first and lands at once as it would without one; resume_read_snapshot then starts another.
  void begin_read_snapshot();
  void end_read_snapshot();
  // Ends the snapshot now, when one is open (the matching end then has nothing left to do).
  void leave_read_snapshot();
  // Inside begin and end, after a change ended the snapshot and landed: a new snapshot for the reads that
  // follow. Nothing while a transaction is open.
  void resume_read_snapshot();
  // True while the snapshot is open: nothing this connection reads can change meanwhile.
  bool in_read_snapshot() const { return snapshot_open_ || reads_kept_; }
  // For a transaction a caller holds open across many calls (a batch of commands): while on, what the
  // connection reads counts as read in a snapshot, whose serial changes at every change made on the
  // connection (a statement that writes, a savepoint begun, released or rolled back), so that what was read
  // between two changes is kept as in a snapshot. Turned on once the transaction is open, off before it ends.
  void keep_reads_in_transaction(bool on);
  // A change on this connection: while reads are kept in a transaction, the serial changes.
  void note_change();
  // Changes whenever a snapshot begins or ends: what was read in one snapshot may be kept under its
  // serial and holds while the serial is unchanged and the snapshot open.
  unsigned long long read_snapshot_serial() const { return snapshot_serial_; }

  // Everything between begin and commit lands together or not at all.
  class Transaction {
   public:
    explicit Transaction(SqliteDb& db);
    ~Transaction();
    void commit();

   private:
    SqliteDb& db_;
    bool done_ = false;
  };

  // Everything between its start and release lands together or not at all: a transaction of its own, begun
  // as Transaction begins one, when none is open, else a savepoint inside the open one. What is not
  // released is undone when it ends.
  class Savepoint {
   public:
    explicit Savepoint(SqliteDb& db);
    ~Savepoint();
    void release();

   private:
    SqliteDb& db_;
    bool nested_;
    bool done_ = false;
  };

 private:
  SqliteDb(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  // Runs on_begin_ in the transaction just begun; rolls it back when that throws.
  void began();
  sqlite3* db_;
  std::string path_;
  std::map<std::string, long long> memo_;
  int snapshot_depth_ = 0;
  bool snapshot_open_ = false;
  bool reads_kept_ = false;
  unsigned long long snapshot_serial_ = 0;
  std::function<void(SqliteDb&)> on_begin_;
};

}  // namespace storecommon

// The change-request stand-in names these in its own namespace.
namespace zrstore {
using storecommon::SqliteDb;
using storecommon::SqliteStmt;
using storecommon::StoreError;
}  // namespace zrstore

#endif  // STORECOMMON_SQLITE_DB_H
