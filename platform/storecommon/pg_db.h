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
// only its current batch: at most 256 rows and kCursorBatchBytes of their values, or one row that holds
// more. A batch's rows come one at a time (libpq's single-row mode); those past the bound are let go as they
// come and read again by the next batch, which asks for as many rows as the largest row seen leaves room for.
//
// A connection rides out its server going away. Before each use outside a transaction it looks whether the
// server has said anything since its last answer (a poll of its socket, no round trip): a server says
// nothing unasked to an idle connection but its last words as it closes it (a restart, a failover, a crash),
// so a connection with anything to read is replaced: the process connects again as it first connected,
// with the same setup; texts prepared on the old connection are prepared again on first use. A read that
// failed because the connection was lost, sent outside any transaction, is run once more on a new
// connection: nothing of it changed the database. Anything else that meets a lost connection fails with
// PgError of SQLSTATE "08006", which the callers answer as a store failure; what lived on the lost
// connection (a transaction, a read snapshot begun, a cursor) fails clearly and is never silently taken up
// on the new one.
//
// Every connection bounds its waits (PgLimits), and the process keeps a bound of its own on each, whatever
// the server does: every answer (a statement's, a commit's, a batch of rows') is waited for through
// libpq's asynchronous calls and a poll of the socket, no longer than the statement time-out and a margin
// (answer_timeout). Past it the connection is dropped and the use fails as a lost connection, not run
// again; the next use connects anew. A server process that stopped (a paused machine, SIGSTOP), whose own
// time-outs and the kernel's keep-alives no longer bound anything, so holds each use no longer than that.
#ifndef STORECOMMON_PG_DB_H
#define STORECOMMON_PG_DB_H

#include "platform/storecommon/sqlite_db.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace storecommon {

class PgDb;

// A text prepared under a name of its own, and the connection (PgDb::generation) it was prepared on.
struct Prepared {
  std::string name;
  std::string text;
  unsigned long long generation = 0;
};

// A failure the server reported, with its SQLSTATE code ("40001" serialization failure, "23505" unique
// violation ...), so that a caller can tell a conflict from a fault.
class PgError : public StoreError {
 public:
  PgError(const std::string& what, std::string sqlstate) : StoreError(what), sqlstate_(std::move(sqlstate)) {}
  PgError(const std::string& what, std::string sqlstate, const std::string& detail)
      : StoreError(what, detail), sqlstate_(std::move(sqlstate)) {}
  const std::string& sqlstate() const { return sqlstate_; }
  // The connection to the server was lost (or could not be made again): the store is unavailable.
  bool connection_lost() const { return sqlstate_ == kConnectionLost; }
  // A wait for a lock another connection holds reached the lock time-out.
  bool lock_timed_out() const { return sqlstate_ == "55P03"; }

  static constexpr const char* kConnectionLost = "08006";

 private:
  std::string sqlstate_;
};

// The bounds of every connection's waits, in seconds; 0 turns a bound off. Read from the process's settings
// at each connect (PgLimits::from_environment): ZRSTORE_PG_CONNECT_TIMEOUT, ZRSTORE_PG_LOCK_TIMEOUT,
// ZRSTORE_PG_STATEMENT_TIMEOUT, ZRSTORE_PG_KEEPALIVE_IDLE, ZRSTORE_PG_ANSWER_MARGIN. A keyword the
// connection string (or its service) sets itself wins over the first four.
struct PgLimits {
  double connect_timeout = 10;     // to reach the server and log in (libpq counts whole seconds, at least 2)
  double lock_timeout = 5;         // a wait for a row or table lock another connection holds
  double statement_timeout = 120;  // one statement
  double keepalive_idle = 30;      // TCP keep-alives after this long idle, then every 10 s, 3 missed: dead
  // How much longer than the statement time-out the process itself waits for any answer of the server (a
  // statement's, a commit's, a batch of rows'), the server's own bounds being kept by a server that may
  // have stopped: past it the connection is dropped.
  double answer_margin = 5;
  // The process's own bound on the wait for one answer; 0 when the statement time-out is off.
  double answer_timeout() const { return statement_timeout > 0 ? statement_timeout + answer_margin : 0; }
  // The settings, or the defaults above for those unset. Throws StoreError naming a setting that is not a
  // number of seconds from 0 to 86400.
  static PgLimits from_environment();
  // The settings with the statement time-out no longer than `statement_cap` seconds (0: as set). Gives the
  // process's answer time-out to CallClock.
  static PgLimits capped(double statement_cap);
};

class PgStmt {
 public:
  enum class Rows { kWhole, kCursor, kHeldCursor };
  // The bytes of values a cursor's batch keeps at most, unless its one row holds more.
  static constexpr size_t kCursorBatchBytes = 1 << 20;
  // Takes the connection's prepared statement of this text, or prepares one. kCursor reads the rows through
  // a server-side cursor (a statement that returns rows only); kHeldCursor through one held past the
  // transaction it is declared in, which the server fills with the rest of the rows when it ends, so that
  // reading on holds no transaction.
  PgStmt(PgDb& db, const char* sql, Rows rows = Rows::kWhole);
  ~PgStmt();
  PgStmt(const PgStmt&) = delete;
  PgStmt& operator=(const PgStmt&) = delete;

  // Parameters are numbered from 1, as in the SQL text.
  PgStmt& bind(int index, long long value);
  PgStmt& bind(int index, const std::u16string& value);
  // Sent as text that reads back as exactly this number.
  PgStmt& bind_real(int index, double value);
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
  // The number as the server wrote it (the server writes the shortest text that reads back exactly).
  double real(int column) const;
  // The SQLite type the column's value would have: SQLITE_INTEGER for integers and booleans, SQLITE_FLOAT,
  // SQLITE_BLOB for bytea, SQLITE_NULL, else SQLITE_TEXT.
  int type(int column) const;
  std::u16string text(int column) const;
  std::string utf8(int column) const;
  bool utf8_view(int column, std::string_view& text) const;
  std::vector<unsigned char> blob(int column) const;
  // The bytes of the current row's values as the server gave them (0 off a row).
  size_t row_bytes() const;
  // The bytes of values the current batch of a cursor holds (for tests).
  size_t batch_bytes() const;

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
  Prepared* prepared_ = nullptr;  // the prepared statement, held by the connection
  std::string unnamed_sql_;       // the translated text when the connection keeps no more names
  Rows rows_;
  bool writes_ = false;
  std::vector<Param> params_;
  pg_result* result_ = nullptr;
  int row_ = -1;
  bool executed_ = false;
  bool cursor_open_ = false;
  bool cursor_done_ = false;
  std::string cursor_name_;
  unsigned long long cursor_generation_ = 0;  // the connection the cursor lives on
  long long cursor_position_ = 0;             // the rows of the cursor read so far
  int fetch_rows_ = 0;                        // the rows the next batch asks for
  long long changes_ = 0;
  // The texts of floating-point columns of the current row, in SQLite's form (utf8_view hands them out).
  mutable std::vector<std::string> reals_;
};

// `value` as a value of a libpq connection string ("host=" + conninfo_value(folder)): quoted, so that
// blanks, quotes and backslashes in it (a folder's path) stay inside it.
std::string conninfo_value(const std::string& value);

class PgDb {
 public:
  // Connects with a libpq connection string or service name ("service=NAME") and runs the setup (constant SQL
  // such as a search path) on the new connection. The password comes from libpq's password file or the
  // connection's passfile: a connection string that holds one is refused, so that it is never on a command
  // line or in a setting others may read. Throws StoreError.
  // `statement_cap` (seconds, 0 for none) bounds its statements, and the process's wait for each answer,
  // below the statement time-out set (PgLimits::capped), on each connection it makes.
  static std::unique_ptr<PgDb> connect(const std::string& conninfo, const std::string& setup = std::string(),
                                       double statement_cap = 0);
  // Another connection made as this one was, with more setup of its own (kept for its reconnections).
  std::unique_ptr<PgDb> connect_again(const std::string& more_setup = std::string(),
                                      double statement_cap = 0) const {
    return connect(conninfo_, more_setup.empty() ? setup_ : setup_ + "; " + more_setup, statement_cap);
  }
  ~PgDb();
  PgDb(const PgDb&) = delete;
  PgDb& operator=(const PgDb&) = delete;

  // Runs constant SQL text of several statements (schema definitions, transaction control).
  void exec_script(const char* sql);
  // Rolls back the transaction a script began (BEGIN ...), without a failure: one lost with its connection
  // is over, and the next use connects again.
  void roll_back() noexcept { end_quietly("ROLLBACK", true); }

  // For code that calls libpq itself: sends what `send` queues on the connection (one PQsend... call) and
  // gives the last of its results, as PQexec would, read within the connection's answer time-out, with no
  // earlier answer left unread and a read snapshot's transaction begun. A failure the server reported is
  // the result's, for the caller to look at (pg_succeeded, pg_failure); a lost connection, or one dropped
  // at the time-out, throws PgError (08006).
  pg_result* exchange(const std::function<int(pg_conn*)>& send);
  // The connection for code that calls libpq itself and waits as libpq waits (a tool's copy), in libpq's
  // blocking mode, with no answer left unread and a read snapshot's transaction begun.
  pg_conn* handle();
  // Closes the connection for good: what lived on it goes on the server, and every later use fails as a
  // lost connection without connecting again. What the connection held a place with (set_place) is let go.
  void close() noexcept;
  // Held while the connection lives, let go when it closes: a place in a budget of connections.
  void set_place(std::shared_ptr<void> place) { place_ = std::move(place); }
  // The connection string the connection was made with (it holds no password).
  const std::string& conninfo() const { return conninfo_; }
  // Statements kept prepared (for tests).
  size_t prepared_statement_count() const { return prepared_.size(); }
  // True between a BEGIN and its end (a read snapshot's BEGIN not sent yet included).
  bool in_transaction() const;
  // Counts the connections this PgDb has had: a new one after each reconnection.
  unsigned long long generation() const { return generation_; }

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
  PgDb(pg_conn* conn, std::string conninfo, std::string setup, double answer_timeout)
      : conn_(conn),
        conninfo_(std::move(conninfo)),
        setup_(std::move(setup)),
        answer_timeout_(answer_timeout) {}
  // A new connection, logged in and set up within the limits; throws StoreError.
  static pg_conn* open(const std::string& conninfo, const std::string& setup, const PgLimits& limits);
  // The prepared statement of a text (prepared on this connection at its first run); null when no more
  // names are kept.
  Prepared* prepared_name(const char* sql, std::string& translated);
  // Prepares the statement on the current connection when it was prepared on an earlier one (or not yet).
  void prepare(Prepared& prepared);
  // Replaces a connection the server closed, before a use outside a transaction; throws PgError (08006)
  // when one inside a transaction was lost or no new connection can be made.
  void check_connection();
  void reconnect();
  // The result when it succeeded; else its failure, thrown, the connection marked broken when it was lost.
  pg_result* check(pg_result* result, const char* what);
  // Neither libpq nor a failure met found the connection broken.
  bool alive() const;
  // Sends through `send` and reads the results, within the answer time-out from now: the last result, as
  // PQexec gives it (null when there is none). Past the time-out the connection is dropped and PgError
  // (08006) thrown.
  // The rows of a statement sent in single-row mode go to `row` as they come, each a result it takes.
  pg_result* exchange_now(const char* what, const std::function<int(pg_conn*)>& send,
                          const std::function<void(pg_result*)>* row = nullptr);
  pg_result* exchange_text(const char* what, const char* sql);
  // Closes the connection whose answer did not come in time, and says so.
  [[noreturn]] void drop(const char* what);
  // Closes the connection without waiting for anything: the next use makes another (or, once closed, fails).
  void forget_connection() noexcept;
  // Notes whether the server holds a transaction of this connection open after a command.
  void note_transaction_state();
  // The end of a transaction (the outermost, or a savepoint in it) that may have been lost with its
  // connection: sent when the connection lives.
  void end_quietly(const char* sql, bool outermost) noexcept;
  // Runs one command of constant text, throwing its failure.
  void command(const char* sql);
  // Reads the answer of a read snapshot's COMMIT sent earlier; a failure there (the connection lost) is left
  // for the next command to meet, as when the COMMIT was waited for.
  void settle() noexcept;
  // settle(), then a read snapshot's BEGIN still to send is sent on its own; gives the connection.
  pg_conn* ready();
  // Runs a prepared statement (name) or a text with parameters, in one pipeline with a read snapshot's BEGIN
  // still to send; the statement's result, checked.
  // A read (`retry`) that met a lost connection outside a transaction runs once more on a new one.
  pg_result* exec_params(Prepared* prepared, const std::string& sql, int count, const char* const* values,
                         const int* lengths, const int* formats, bool retry);
  pg_result* exec_once(Prepared* prepared, const std::string& sql, int count, const char* const* values,
                       const int* lengths, const int* formats);
  std::string next_cursor_name() { return "storecommon_cursor_" + std::to_string(++cursors_); }

  pg_conn* conn_;  // null once dropped or closed, until a new one is made
  std::string conninfo_;
  std::string setup_;
  double answer_timeout_;
  double statement_cap_ = 0;
  bool dropped_ = false;  // dropped at the answer time-out: what failed so is not run again at once
  bool closed_ = false;   // closed for good
  std::shared_ptr<void> place_;
  // By SQL text as the caller passed it: the name it is prepared under.
  std::map<std::string, Prepared, std::less<>> prepared_;
  unsigned long long generation_ = 1;
  bool server_transaction_ =
      false;             // the server held a transaction (or snapshot) open after the last command
  bool broken_ = false;  // a failure showed the connection lost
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
