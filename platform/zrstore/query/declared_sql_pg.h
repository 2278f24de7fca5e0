// Declared SQL of a query on a PostgreSQL server, confined as the SQLite guard confines it: a connection to
// the user database's schema that only the session's declared statements use, one temporary view per record
// type the user may see, readable by the role zr_declared_sql, which may read nothing else of the store and
// change nothing. The statement is one statement (the server prepares it alone), given as an argument to a
// fixed function owned by that role that runs it with the role's rights (inside it the role cannot be set
// back) and that the store's user alone may call, in one read-only repeatable-read transaction, each run of
// the server bounded by statement_timeout. Its text is never stored on the server, so that no other session
// reads it in a catalog.
//
// A statement leaves nothing behind. One that calls a function of the server that writes or acts past its
// transaction (large objects, sequences, advisory locks, notifications, messages to the server's log of
// changes, settings of the session, running other SQL text, stopping other sessions) or a function of any
// schema but the server's own catalog and the guard's (an extension's, which may reach other connections)
// is refused before it runs, as a write is on SQLite (the functions are read from the server's plan of the
// statement); and a run that wrote anything or holds an advisory lock once its rows are made (a write the
// list above missed) is rolled back and refused.
//
// The rows are read through a cursor held past that transaction: the transaction ends once the first batch
// is read, and the server keeps the rest of the rows with the cursor, so that an open statement holds no
// transaction (nor VACUUM back) between calls. It keeps at most ZRSTORE_DECLARED_SQL_MAX_ROWS rows (default
// 100000): reading past them is refused. The declared statements of one session share at most
// ZRSTORE_DECLARED_SQL_CONNECTIONS connections (default 2), each statement the one fewest use, one call at a
// time on each, and take places of the installation's connection budget (connection_budget.h). A
// statement whose connection was lost fails as a store failure; the next one connects again. The
// connections, and the rows they hold, go with the session: when it is logged off or deleted (close), and
// when the client whose call last used them has gone.
#ifndef ZRSTORE_DECLARED_SQL_PG_H
#define ZRSTORE_DECLARED_SQL_PG_H

#include "platform/storecommon/pg_db.h"
#include "platform/storecommon/store_db.h"
#include "platform/zrstore/session/calling_client.h"
#include "platform/zrstore/store/connection_budget.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zrstore {

// The connections the declared statements of one session share (SessionState holds them).
class DeclaredSqlConnections : private ConnectionBudget::Holder {
 public:
  static constexpr int kDefaultMost = 2;
  // ZRSTORE_DECLARED_SQL_CONNECTIONS (1 to 64), or the default when unset; SettingError for another value.
  static int most();

  DeclaredSqlConnections() = default;
  ~DeclaredSqlConnections();
  DeclaredSqlConnections(const DeclaredSqlConnections&) = delete;
  DeclaredSqlConnections& operator=(const DeclaredSqlConnections&) = delete;

  struct Connection {
    std::unique_ptr<storecommon::PgDb> db;
    // Held around each use of the connection: statements of one session may be read from two calls at once.
    std::mutex mutex;
    // The views last made on it, and the connection (PgDb::generation) they were made on.
    std::string views;
    unsigned long long views_generation = 0;
    bool role_ready = false;
    int statements = 0;  // open statements using it
  };

  // The connection for a new statement: a new one (made as `userdb`, with a place of the budget) while fewer
  // than most() are open, else the open one fewest statements use. Counted until given back. The calling
  // client is the one the connections now serve. Throws PaMsgException (zr_msg::kStoreFailure) when none
  // can be made.
  std::shared_ptr<Connection> take(const storecommon::PgDb& userdb);
  void give_back(const std::shared_ptr<Connection>& connection);
  // The calling client is the one the connections now serve.
  void note_client();
  // Closes every connection (the rows its statements held go on the server); a statement read later fails
  // as one whose connection was lost, and the session's next statement opens a new one.
  void close() noexcept;
  // Open connections (for tests).
  size_t size() const;

 private:
  // Closes every connection no call is using once the client they serve has gone.
  void sweep(ConnectionBudget::Clock::time_point idle_since) override;
  bool close_one_idle() override { return false; }
  // Closes the connections, those another call is using only when `wait`; the ones left stay listed.
  void close_connections(bool wait) noexcept;

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Connection>> connections_;
  ClientSocket client_;
  // The installation's budget, once the first connection was made (its holder from then on).
  std::once_flag budgeted_;
  std::shared_ptr<ConnectionBudget> budget_;
};

class DeclaredSqlPg {
 public:
  // The role the statement runs under: it may read the views and use the schema, nothing more. Its name is
  // the installation's setting "declared_sql_role" (store_meta of the installation's schema), this one when
  // the installation names none.
  static constexpr const char* kRole = "zr_declared_sql";
  static constexpr const char* kRoleSetting = "declared_sql_role";

  // A role name the tools take: a lower-case letter or "_", then at most 62 lower-case letters, digits or
  // "_" (a name the server keeps as written, never quoted).
  static bool is_role_name(const std::string& name);
  // Makes or takes the role for an installation being built on or moved to a server, on the connection and
  // inside the transaction of the tool (zrstore_build, zrstore_move), and names it in the installation's
  // store_meta. A role that does not exist is made (NOLOGIN) and granted to the login when the login may make
  // roles; otherwise it must be one an administrator made beforehand and granted to the login. A role that
  // may do more than hold rights (log in, make roles or databases, pass row security, replicate, be a
  // superuser, or take the rights of other roles) is refused: declared SQL would run with them. Throws
  // StoreError saying what is missing and how to mend it.
  static void prepare_role(storecommon::StoreDb& db, const std::string& role);
  // The schema of the functions the statement finds where SQLite has them built in (randomblob, zeroblob).
  static constexpr const char* kFunctionSchema = "zr_declared_sql";
  // The function that runs a statement given as its text with the role's rights, made once per database;
  // the store's user may call it, the role may not.
  static constexpr const char* kStatementFunction = "zr_declared_sql.declared_statement";
  // The longest anything a statement asks of the server may take: its plan (the check of its functions),
  // its start, the reading of a batch of rows. The process waits for each answer no longer than that and
  // ZRSTORE_PG_ANSWER_MARGIN.
  static constexpr int kStatementTimeoutMs = 5000;
  // The engine steps a statement may take on SQLite (DeclaredSql).
  static constexpr long long kMaxEngineSteps = 200000000;
  // The refusal of a statement past its bound, one text on both back ends, naming both bounds.
  static std::string ran_too_long();
  // The most rows a statement's result keeps on the server: ZRSTORE_DECLARED_SQL_MAX_ROWS (1 to 100000000),
  // or the default when unset; SettingError for another value.
  static constexpr long long kDefaultMaxRows = 100000;
  static long long max_rows();

  struct View {
    std::string name;    // the record type's db-name
    std::string select;  // the SELECT giving its rows, naming the store's tables with schema_prefix()
    // The fields' names as they are written; the view's columns are these in lower case.
    std::vector<std::string> columns;
  };

  // A connection of the session's shared ones, made as the user database's is.
  DeclaredSqlPg(const storecommon::PgDb& userdb, const std::shared_ptr<DeclaredSqlConnections>& connections);
  ~DeclaredSqlPg();
  DeclaredSqlPg(const DeclaredSqlPg&) = delete;
  DeclaredSqlPg& operator=(const DeclaredSqlPg&) = delete;

  // The user database's schema as a quoted name and a dot, to put before the store's tables.
  const std::string& schema_prefix() const { return schema_prefix_; }

  // Makes the views and starts the statement. A statement the guard does not take throws PaMsgException
  // (zr_msg::kInvalidArgument) with the SQLite guard's texts.
  void start(const std::vector<View>& views, const std::string& sql);

  int column_count() const { return static_cast<int>(names_.size()); }
  const std::string& column_name(int index) const { return names_[static_cast<size_t>(index)]; }
  // True on a row, also on the one row after ZRSTORE_DECLARED_SQL_MAX_ROWS that tells a result past the
  // bound; check_row refuses that one.
  bool step();
  void check_row() const;
  // The bytes of the current row's values as the server gave them.
  size_t row_bytes() const { return stmt_ ? stmt_->row_bytes() : 0; }
  void reset();
  // The SQLite type the column's value would have (SQLITE_INTEGER ...), SQLITE_NULL for no value.
  int column_type(int index) const;
  bool is_null(int index) const { return stmt_->is_null(index); }
  std::u16string text(int index) const;
  long long int64(int index) const { return stmt_->int64(index); }

 private:
  void allow_role();
  // Begins the statement's transaction, declares its held cursor, reads the first batch and ends the
  // transaction; with the connection's lock held.
  void run();
  // Ends a transaction run() began and could not finish.
  void end_transaction() noexcept;
  // The statement's column names, types and type names, prepared alone under the role.
  // A result column named as a field of a view is named as the field is written, as on SQLite.
  void describe(const std::string& sql, const std::vector<View>& views, std::vector<std::string>& types);
  // Refuses a statement that calls a function it may not (see the top), inside describe's transaction, as
  // the role.
  void check_functions(const std::string& sql);
  // A failure of the server as the SQLite guard words it; `at_start` while the statement is being taken,
  // `position` the character (from 1) of the statement the server names, 0 for none.
  [[noreturn]] void fail(const storecommon::PgError& error, bool at_start, int position = 0) const;
  // A refusal of the statement's text in SQLite's words where SQLite refuses it alike (a syntax error, an
  // unknown table, column or function), else in the server's.
  std::string sqlite_words(const std::string& state, const std::string& message, int position) const;

  std::shared_ptr<DeclaredSqlConnections> connections_;
  std::shared_ptr<DeclaredSqlConnections::Connection> connection_;
  storecommon::PgDb* db_;
  // The role named by the installation (kRoleSetting), or kRole.
  std::string role_;
  // The statement as it was given.
  std::string sql_;
  std::string schema_prefix_;
  // The user database's schema, then the functions' (a command that sets it for its transaction).
  std::string search_path_;
  // The statement the cursor reads, put together once the columns are known.
  std::string query_;
  std::unique_ptr<storecommon::PgStmt> stmt_;
  std::vector<std::string> names_;
  std::vector<unsigned int> oids_;
  // The first step is taken at the start, so that a refusal comes from the start as on SQLite.
  bool first_pending_ = false;
  bool first_row_ = false;
  // Rows read since the start, and the most it may read.
  long long rows_read_ = 0;
  long long max_rows_ = kDefaultMaxRows;
};

}  // namespace zrstore

#endif  // ZRSTORE_DECLARED_SQL_PG_H
