// Declared SQL of a query, run through a read-only guard: its own read-only connection to the user
// database, one temporary view per record type the user may see (named by the type's db-name, with the
// columns dbid, id, then one per field by name), and an authorizer that lets the statement read those views
// and nothing else: a table of the database whose name is a view's is still refused. Exactly one statement
// is accepted, its run is cut off after a bounded number of steps of the engine, and the blobs it may make
// of nothing (randomblob, zeroblob) are bounded. A user database on a server runs it through DeclaredSqlPg,
// confined alike, with the same refusals.
#ifndef ZRSTORE_DECLARED_SQL_H
#define ZRSTORE_DECLARED_SQL_H

#include "platform/storecommon/store_db.h"
#include "platform/zrstore/query/declared_sql_pg.h"
#include "platform/zrstore/session/ad_session.h"

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

namespace zrstore {

class DeclaredSql {
 public:
  // Engine steps a statement may take before it is interrupted (DeclaredSqlPg::kMaxEngineSteps).
  static constexpr int kStepsPerProgressCall = 1000;
  static constexpr int kMaxProgressCalls =
      static_cast<int>(DeclaredSqlPg::kMaxEngineSteps / kStepsPerProgressCall);
  // The longest text of a statement, in bytes.
  static constexpr size_t kMaxTextBytes = 65536;
  // The largest blob randomblob and zeroblob make.
  static constexpr long long kMaxMadeBlobBytes = 1 << 20;
  // The most bytes the values of one row of the result may hold (as the database gives them: UTF-8 texts);
  // on SQLite also the most one value the statement makes may hold, so that the engine makes no larger one.
  static constexpr size_t kMaxRowBytes = 4 << 20;
  // The memory the engine of a statement on SQLite keeps for its pages, and about as much for a sort; the
  // rest goes to temporary files.
  static constexpr size_t kEngineCacheBytes = 1 << 20;

  // Opens the guard over the user database of the session's user (on a server through DeclaredSqlPg,
  // confined as here); throws PaMsgException
  // (zr_msg::kInvalidArgument) when the text is not one statement the guard allows.
  DeclaredSql(const AdSessionPtr& session, StoreDb& userdb, const std::u16string& sql);
  ~DeclaredSql();
  DeclaredSql(const DeclaredSql&) = delete;
  DeclaredSql& operator=(const DeclaredSql&) = delete;

  int column_count() const;
  std::u16string column_name(int index) const;
  // True on a row; false at the end. A failure of the statement throws PaMsgException.
  bool step();
  // Refuses the current row (PaMsgException, kInvalidArgument, naming the bound) when its values hold more
  // than kMaxRowBytes, or when it lies past the rows a statement on a server keeps
  // (ZRSTORE_DECLARED_SQL_MAX_ROWS). A reader checks each row whose values it takes: one stepped onto only
  // to see whether it is there is taken as it is.
  void check_row() const;
  // The bytes of the current row's values as the database gives them.
  size_t row_bytes() const;
  // Back before the first row.
  void reset() { pg_ ? pg_->reset() : (void)sqlite3_reset(stmt_); }
  // The SQLite type of a column of the current row (on a server, the type it would have there).
  int column_type(int index) const;
  bool is_null(int index) const;
  std::u16string text(int index) const;
  long long int64(int index) const;

 private:
  static int authorize(void* self, int action, const char* a, const char* b, const char* database,
                       const char* view);
  static int progress(void* self);

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::vector<std::string> views_;
  int progress_calls_ = 0;
  std::unique_ptr<DeclaredSqlPg> pg_;
};

}  // namespace zrstore

#endif  // ZRSTORE_DECLARED_SQL_H
