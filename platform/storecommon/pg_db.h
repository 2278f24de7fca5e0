// The same thin layer as sqlite_db.h over a PostgreSQL server, through libpq: one connection per PgDb,
// statements prepared from constant SQL text with every value bound as a parameter, never assembled from
// data.
//
// The SQL text is the one the SQLite layer takes: parameters are written ?1, ?2 ... and become $1, $2 ...
// once, when the connection first prepares the text. A connection keeps what it prepared under a name of its
// own, one per text, so that a text is parsed and planned once per connection. Values go to the server as
// text (integers in decimal) and blobs as bytea in binary form; results come back as text, bytea decoded and
// floating-point numbers written as SQLite writes a REAL.
// A statement's rows are read whole when it first steps, or, for a statement made as a cursor, through a
// server-side cursor a batch of rows at a time, so that a result set that stays open between calls holds
// only its current batch.
#ifndef STORECOMMON_PG_DB_H
#define STORECOMMON_PG_DB_H

#include "platform/storecommon/sqlite_db.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace storecommon {

class PgDb;

// A failure the server reported, with its SQLSTATE code ("40001" serialization failure, "23505" unique
// violation ...), so that a caller can tell a conflict from a fault.
class PgError : public StoreError {
 public:
  PgError(const std::string& what, std::string sqlstate) : StoreError(what), sqlstate_(std::move(sqlstate)) {}
  const std::string& sqlstate() const { return sqlstate_; }

 private:
  std::string sqlstate_;
};

class PgStmt {
 public:
  enum class Rows { kWhole, kCursor };
  // Takes the connection's prepared statement of this text, or prepares one. kCursor reads the rows through
  // a server-side cursor (a statement that returns rows only).
  PgStmt(PgDb& db, const char* sql, Rows rows = Rows::kWhole);
  ~PgStmt();
  PgStmt(const PgStmt&) = delete;
  PgStmt& operator=(const PgStmt&) = delete;

  // Parameters are numbered from 1, as in the SQL text.
  PgStmt& bind(int index, long long value);
  PgStmt& bind(int index, const std::u16string& value);
  PgStmt& bind_utf8(int index, const std::string& value);
  PgStmt& bind_blob(int index, const std::vector<unsigned char>& value);
  PgStmt& bind_zeroblob(int index, int size);
  PgStmt& bind_null(int index);
  PgStmt& bind_id_or_null(int index, long long id);

  // Runs the statement at the first call; then advances to the next row; false when there is none.
  bool step();
  void run();
  // Back to before the first step, the bound values kept until bound again or cleared by reset.
  void reset();
  // Rows the last run inserted, changed or deleted.
  long long changes() const { return changes_; }

  bool is_null(int column) const;
  long long int64(int column) const;
  int int32(int column) const { return static_cast<int>(int64(column)); }
  std::u16string text(int column) const;
  std::string utf8(int column) const;
  bool utf8_view(int column, std::string_view& text) const;
  std::vector<unsigned char> blob(int column) const;

 private:
  struct Param {
    bool null = true;
    bool binary = false;
    std::string value;
  };
  Param& param(int index);
  void execute();
  bool fetch_batch();
  void close_cursor() noexcept;

  PgDb& db_;
  const std::string* name_ = nullptr;  // the prepared statement's name, held by the connection
  std::string unnamed_sql_;            // the translated text when the connection keeps no more names
  Rows rows_;
  bool writes_ = false;
  std::vector<Param> params_;
  pg_result* result_ = nullptr;
  int row_ = -1;
  bool executed_ = false;
  bool cursor_open_ = false;
  bool cursor_done_ = false;
  std::string cursor_name_;
  long long changes_ = 0;
  // The texts of floating-point columns of the current row, in SQLite's form (utf8_view hands them out).
  mutable std::vector<std::string> reals_;
};

class PgDb {
 public:
  // Connects with a libpq connection string or service name ("service=NAME") and runs the setup (constant SQL
  // such as a search path) on the new connection. The password comes from libpq's password file or the
  // connection's passfile: a connection string that holds one is refused, so that it is never on a command
  // line or in a setting others may read. Throws StoreError.
  static std::unique_ptr<PgDb> connect(const std::string& conninfo, const std::string& setup = std::string());
  // Another connection made as this one was.
  std::unique_ptr<PgDb> connect_again() const { return connect(conninfo_, setup_); }
  ~PgDb();
  PgDb(const PgDb&) = delete;
  PgDb& operator=(const PgDb&) = delete;

  // Runs constant SQL text of several statements (schema definitions, transaction control).
  void exec_script(const char* sql);

  // The connection for code that calls libpq itself, with no answer left unread and a read snapshot's
  // transaction begun.
  pg_conn* handle();
  // Statements kept prepared (for tests).
  size_t prepared_statement_count() const { return prepared_.size(); }
  // True between a BEGIN and its end (a read snapshot's BEGIN not sent yet included).
  bool in_transaction() const;

  bool recall(const std::string& key, long long& value) const;
  void remember(const std::string& key, long long value);

  // As SqliteDb's: one read-only repeatable-read transaction from the outermost begin to its end; a change
  // made on this connection meanwhile ends it first. The BEGIN goes to the server in one pipeline with the
  // snapshot's first statement (a snapshot that runs none sends nothing), and the COMMIT's answer is read at
  // the connection's next use, before anything else is sent, so that neither costs a round trip of its own.
  void begin_read_snapshot();
  void end_read_snapshot();
  void leave_read_snapshot();
  void resume_read_snapshot();
  bool in_read_snapshot() const { return snapshot_open_; }
  unsigned long long read_snapshot_serial() const { return snapshot_serial_; }

  class Transaction {
   public:
    explicit Transaction(PgDb& db);
    ~Transaction();
    void commit();

   private:
    PgDb& db_;
    bool done_ = false;
  };

  class Savepoint {
   public:
    explicit Savepoint(PgDb& db);
    ~Savepoint();
    void release();

   private:
    PgDb& db_;
    bool nested_;
    bool done_ = false;
  };

 private:
  friend class PgStmt;
  PgDb(pg_conn* conn, std::string conninfo, std::string setup)
      : conn_(conn), conninfo_(std::move(conninfo)), setup_(std::move(setup)) {}
  // The prepared statement's name of a text, preparing it first; null when no more names are kept.
  const std::string* prepared_name(const char* sql, std::string& translated);
  // Runs one command of constant text, throwing its failure.
  void command(const char* sql);
  // Reads the answer of a read snapshot's COMMIT sent earlier; a failure there (the connection lost) is left
  // for the next command to meet, as when the COMMIT was waited for.
  void settle() noexcept;
  // settle(), then a read snapshot's BEGIN still to send is sent on its own; gives the connection.
  pg_conn* ready();
  // Runs a prepared statement (name) or a text with parameters, in one pipeline with a read snapshot's BEGIN
  // still to send; the statement's result, checked.
  pg_result* exec_params(const std::string* name, const std::string& sql, int count,
                         const char* const* values, const int* lengths, const int* formats);
  std::string next_cursor_name() { return "storecommon_cursor_" + std::to_string(++cursors_); }

  pg_conn* conn_;
  std::string conninfo_;
  std::string setup_;
  // By SQL text as the caller passed it: the name it was prepared under.
  std::map<std::string, std::string, std::less<>> prepared_;
  std::map<std::string, long long> memo_;
  unsigned long long cursors_ = 0;
  int snapshot_depth_ = 0;
  bool snapshot_open_ = false;
  bool begin_unsent_ = false;   // the read snapshot's BEGIN waits for its first statement
  bool commit_unread_ = false;  // the read snapshot's COMMIT was sent and its answer not read
  unsigned long long snapshot_serial_ = 0;
};

// For code that calls libpq itself: whether a result succeeded (a command done or rows), and the failure of
// one that did not, with its SQLSTATE and message (the connection's where the result has none); frees the
// result.
bool pg_succeeded(const pg_result* result);
PgError pg_failure(pg_conn* conn, pg_result* result);

// The SQLite text of a statement with its parameters ?N written $N, for the server; a ? without a number is
// numbered after the one before it. Quoted texts and names are left as they are.
std::string pg_statement_text(std::string_view sqlite_text);

}  // namespace storecommon

#endif  // STORECOMMON_PG_DB_H
