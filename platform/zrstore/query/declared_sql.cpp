#include "platform/zrstore/query/declared_sql.h"

#include "platform/storecommon/store_text.h"
#include "platform/zrstore/session/session_state.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_types.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace zrstore {

namespace {

[[noreturn]] void refuse(const std::u16string& why) {
  throw PaMsgException(zr_msg::kInvalidArgument, u"The declared SQL is refused: " + why);
}

std::u16string too_large() {
  return u"a row of its result holds more than " + from_utf8(std::to_string(DeclaredSql::kMaxRowBytes)) +
         u" bytes, the most a declared row may hold";
}

// A schema name as an SQL identifier: quoted, embedded quotes doubled.
std::string identifier(const std::u16string& name) {
  std::string quoted = "\"";
  for (char c : to_utf8(name)) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

// The value of a field of the view's record, by type. Field ids are our own numbers. The store's tables are
// named with their schema (`tables`: "main." on SQLite): a view may bear the name of one of them.
std::string field_column(const AdFieldDef* field, const std::string& tables, bool pg) {
  const std::string id = std::to_string(field->GetDbId());
  const std::string value = "(SELECT value FROM " + tables +
                            "field_value WHERE entity_id = e.id AND field_id = " + id +
                            " ORDER BY position LIMIT 1)";
  switch (field->GetFieldType()) {
    case zr_field_type::kId: return "e.name";
    case zr_field_type::kDbId: return "e.id";
    case zr_field_type::kState: return "(SELECT name FROM " + tables + "state_def WHERE id = e.state_id)";
    case zr_field_type::kRecordType:
      return "(SELECT name FROM " + tables + "entity_def WHERE id = e.entity_def_id)";
    case zr_field_type::kInt: return "CAST(" + value + (pg ? " AS bigint)" : " AS INTEGER)");
    case zr_field_type::kFloat: return "CAST(" + value + (pg ? " AS double precision)" : " AS REAL)");
    case zr_field_type::kReference:
      return "(SELECT r.name FROM " + tables + "field_value fv JOIN " + tables +
             "entity r ON r.id = fv.ref_entity_id WHERE fv.entity_id = e.id AND fv.field_id = " + id +
             " ORDER BY fv.position LIMIT 1)";
    default: return value;
  }
}

// A name with its ASCII letters in lower case, as the server folds a name written without quotes.
std::string ascii_lower(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

// The SELECT of each record type's view that the session's user may see. SQLite takes a column's name in
// any case; on the server a column is named in lower case, so that a name written without quotes finds it.
std::vector<DeclaredSqlPg::View> visible_views(const AdSessionPtr& session, const std::string& tables,
                                               bool pg) {
  SessionState& state = logged_on_state(session);
  std::vector<DeclaredSqlPg::View> views;
  for (const AdEntityDef* type : GetEntityDefs(session)) {
    if (type->IsFamily() || !state.may_see(type)) continue;
    std::string select = "SELECT e.id AS dbid, e.name AS id";
    std::vector<std::string> columns;
    for (const AdFieldDef* field : type->GetFieldDefs()) {
      const int t = field->GetFieldType();
      if (t == zr_field_type::kId || t == zr_field_type::kDbId || t == zr_field_type::kAttachmentList ||
          t == zr_field_type::kJournal || t == zr_field_type::kReferenceList)
        continue;
      const std::string name = to_utf8(field->GetName());
      select += ", " + field_column(field, tables, pg) + " AS " +
                identifier(from_utf8(pg ? ascii_lower(name) : name));
      columns.push_back(name);
    }
    select += " FROM " + tables + "entity e WHERE e.entity_def_id = " + std::to_string(type->GetDbId());
    views.push_back(DeclaredSqlPg::View{to_utf8(type->GetDbName()), select, columns});
  }
  return views;
}

// randomblob and zeroblob as the engine has them, refusing sizes over the bound instead of allocating them.
bool made_blob_size(sqlite3_context* context, sqlite3_value* argument, long long smallest, long long& size) {
  size = std::max(smallest, static_cast<long long>(sqlite3_value_int64(argument)));
  if (size <= DeclaredSql::kMaxMadeBlobBytes) return true;
  const std::string why =
      "a blob made by the query is limited to " + std::to_string(DeclaredSql::kMaxMadeBlobBytes) + " bytes";
  sqlite3_result_error(context, why.c_str(), -1);
  return false;
}

void bounded_randomblob(sqlite3_context* context, int, sqlite3_value** arguments) {
  long long size = 0;
  if (!made_blob_size(context, arguments[0], 1, size)) return;
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  sqlite3_randomness(static_cast<int>(size), bytes.data());
  sqlite3_result_blob64(context, bytes.data(), static_cast<sqlite3_uint64>(size), SQLITE_TRANSIENT);
}

void bounded_zeroblob(sqlite3_context* context, int, sqlite3_value** arguments) {
  long long size = 0;
  if (!made_blob_size(context, arguments[0], 0, size)) return;
  sqlite3_result_zeroblob64(context, static_cast<sqlite3_uint64>(size));
}

// Whether the engine refused the statement for reading outside the views or for writing: the authorizer's
// refusals ("not authorized", "access to TABLE.COLUMN is prohibited") and the engine's own of a write to a
// view, which comes before the authorizer is asked. They are worded as one, as the server words them, and
// name nothing outside the views.
bool confinement_refused(sqlite3* db) {
  if (sqlite3_errcode(db) == SQLITE_AUTH) return true;
  const std::string message = sqlite3_errmsg(db);
  const std::string view = " because it is a view";
  return message.rfind("cannot modify ", 0) == 0 && message.size() > view.size() &&
         message.compare(message.size() - view.size(), view.size(), view) == 0;
}

}  // namespace

DeclaredSql::DeclaredSql(const AdSessionPtr& session, StoreDb& userdb, const std::u16string& sql) {
  if (to_utf8(sql).size() > kMaxTextBytes)
    refuse(u"its text holds more than " + from_utf8(std::to_string(kMaxTextBytes)) +
           u" bytes, the most a declared statement may");
  if (userdb.is_pg()) {
    pg_ = std::make_unique<DeclaredSqlPg>(*userdb.pg(), logged_on_state(session).declared_sql_connections);
    pg_->start(visible_views(session, pg_->schema_prefix(), true), to_utf8(sql));
    return;
  }
  const std::string database_path = userdb.sqlite()->path();
  if (sqlite3_open_v2(database_path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    const std::u16string why = from_utf8(db_ ? sqlite3_errmsg(db_) : "cannot open the database");
    sqlite3_close(db_);
    db_ = nullptr;
    throw PaMsgException(zr_msg::kStoreFailure, why);
  }
  // The engine keeps at most kEngineCacheBytes of pages, and a sort (ORDER BY over large rows) about as much,
  // in memory, and spills the rest to temporary files, so that an open statement holds little beyond its
  // current row.
  const std::string memory =
      "PRAGMA cache_size = -" + std::to_string(kEngineCacheBytes / 1024) + "; PRAGMA temp_store = FILE;";
  sqlite3_exec(db_, memory.c_str(), nullptr, nullptr, nullptr);
  // The views live in the connection's temporary schema; they are made before the authorizer is set.
  for (const DeclaredSqlPg::View& type : visible_views(session, "main.", false)) {
    const std::string view = "CREATE TEMP VIEW " + identifier(from_utf8(type.name)) + " AS " + type.select;
    if (sqlite3_exec(db_, view.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      const std::u16string why = from_utf8(sqlite3_errmsg(db_));
      sqlite3_close(db_);
      db_ = nullptr;
      throw PaMsgException(zr_msg::kStoreFailure, why);
    }
    std::string name = type.name;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    views_.push_back(name);
  }
  sqlite3_create_function_v2(db_, "randomblob", 1, SQLITE_UTF8, nullptr, bounded_randomblob, nullptr, nullptr,
                             nullptr);
  sqlite3_create_function_v2(db_, "zeroblob", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                             bounded_zeroblob, nullptr, nullptr, nullptr);
  // No value the statement makes, nor the statement's text, may hold more than a row may.
  sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, static_cast<int>(kMaxRowBytes));
  sqlite3_set_authorizer(db_, &DeclaredSql::authorize, this);
  sqlite3_progress_handler(db_, kStepsPerProgressCall, &DeclaredSql::progress, this);
  const std::string text = to_utf8(sql);
  const char* tail = nullptr;
  const int prepared = sqlite3_prepare_v2(db_, text.c_str(), static_cast<int>(text.size()), &stmt_, &tail);
  if (prepared != SQLITE_OK || stmt_ == nullptr) {
    // A text without a statement reads nothing, as a statement without rows: refused as the server does.
    const std::u16string why = prepared == SQLITE_OK || confinement_refused(db_)
                                   ? u"not authorized"
                                   : from_utf8(sqlite3_errmsg(db_));
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    sqlite3_close(db_);
    db_ = nullptr;
    refuse(why);
  }
  for (; tail != nullptr && *tail != '\0'; ++tail) {
    if (!std::isspace(static_cast<unsigned char>(*tail)) && *tail != ';') {
      sqlite3_finalize(stmt_);
      stmt_ = nullptr;
      sqlite3_close(db_);
      db_ = nullptr;
      refuse(u"only one statement is run.");
    }
  }
  if (!sqlite3_stmt_readonly(stmt_)) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    sqlite3_close(db_);
    db_ = nullptr;
    refuse(u"only queries are run.");
  }
}

DeclaredSql::~DeclaredSql() {
  sqlite3_finalize(stmt_);
  sqlite3_close(db_);
}

int DeclaredSql::authorize(void* self, int action, const char* a, const char*, const char* database,
                           const char* view) {
  DeclaredSql* guard = static_cast<DeclaredSql*>(self);
  const auto is_view = [guard](const char* name) {
    if (name == nullptr) return false;
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return std::find(guard->views_.begin(), guard->views_.end(), lower) != guard->views_.end();
  };
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE: return SQLITE_OK;
    // A view may be read, and through it the tables its definition reads. The views live in the temporary
    // schema: a table of the database that bears a view's name is not one of them.
    case SQLITE_READ: {
      const bool view_itself = database != nullptr && std::strcmp(database, "temp") == 0 && is_view(a);
      return view_itself || is_view(view) ? SQLITE_OK : SQLITE_DENY;
    }
    default: return SQLITE_DENY;
  }
}

int DeclaredSql::progress(void* self) {
  DeclaredSql* guard = static_cast<DeclaredSql*>(self);
  return ++guard->progress_calls_ > kMaxProgressCalls ? 1 : 0;
}

int DeclaredSql::column_count() const { return pg_ ? pg_->column_count() : sqlite3_column_count(stmt_); }

std::u16string DeclaredSql::column_name(int index) const {
  if (pg_) return from_utf8(pg_->column_name(index));
  const char* name = sqlite3_column_name(stmt_, index);
  return from_utf8(name ? name : "");
}

bool DeclaredSql::step() {
  if (pg_) return pg_->step();
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  if (rc == SQLITE_TOOBIG) refuse(too_large());
  throw PaMsgException(
      zr_msg::kInvalidArgument,
      u"The declared SQL failed: " +
          from_utf8(rc == SQLITE_INTERRUPT ? DeclaredSqlPg::ran_too_long() : sqlite3_errmsg(db_)));
}

void DeclaredSql::check_row() const {
  if (pg_) pg_->check_row();
  if (row_bytes() > kMaxRowBytes) refuse(too_large());
}

size_t DeclaredSql::row_bytes() const {
  if (pg_) return pg_->row_bytes();
  size_t bytes = 0;
  for (int c = 0; c < sqlite3_column_count(stmt_); ++c) {
    // Only texts and blobs are asked for their bytes: a number asked so would be turned into a text.
    const int type = sqlite3_column_type(stmt_, c);
    bytes += type == SQLITE_TEXT || type == SQLITE_BLOB ? static_cast<size_t>(sqlite3_column_bytes(stmt_, c))
                                                        : sizeof(sqlite3_int64);
  }
  return bytes;
}

int DeclaredSql::column_type(int index) const {
  return pg_ ? pg_->column_type(index) : sqlite3_column_type(stmt_, index);
}

bool DeclaredSql::is_null(int index) const {
  return pg_ ? pg_->is_null(index) : sqlite3_column_type(stmt_, index) == SQLITE_NULL;
}

std::u16string DeclaredSql::text(int index) const {
  if (pg_) return pg_->text(index);
  const unsigned char* text = sqlite3_column_text(stmt_, index);
  return from_utf8(text ? reinterpret_cast<const char*>(text) : "");
}

long long DeclaredSql::int64(int index) const {
  return pg_ ? pg_->int64(index) : sqlite3_column_int64(stmt_, index);
}

}  // namespace zrstore
