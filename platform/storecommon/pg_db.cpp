#include "platform/storecommon/pg_db.h"

#include "platform/storecommon/store_text.h"

#include <libpq-fe.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace storecommon {

namespace {

// Prepared texts kept per connection; statements of further texts are sent unnamed each time.
constexpr size_t kMaxPreparedTexts = 256;
// Rows a cursor reads per batch.
constexpr int kCursorBatchRows = 256;
constexpr unsigned int kByteaOid = 17;
constexpr unsigned int kBoolOid = 16;
constexpr unsigned int kFloat4Oid = 700;
constexpr unsigned int kFloat8Oid = 701;

// A floating-point value as SQLite writes a REAL as text: 15 significant digits, and ".0" when it shows no
// fraction ("3.0", "1.0e+20"), so that both back ends answer one text.
std::string sqlite_real_text(const char* server_text) {
  char* end = nullptr;
  const double value = std::strtod(server_text, &end);
  if (end == server_text || *end != '\0') return server_text;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  std::string text = buffer;
  if (text.find_first_of("ni") != std::string::npos) return text;  // inf, nan
  const size_t exponent = text.find('e');
  if (text.find('.') == std::string::npos)
    text.insert(exponent == std::string::npos ? text.size() : exponent, ".0");
  return text;
}

std::atomic<unsigned long long> g_snapshot_serials{0};

constexpr const char* kBeginReadSnapshot = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";

std::string sqlstate_of(const PGresult* result) {
  const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  return state != nullptr ? state : "";
}

// Gives the result back when it succeeded; else frees it and throws its failure.
PGresult* checked(PGconn* conn, PGresult* result, const char* what) {
  if (pg_succeeded(result)) return result;
  std::string message = result != nullptr ? PQresultErrorMessage(result) : "";
  if (message.empty()) message = PQerrorMessage(conn);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  std::string state = sqlstate_of(result);
  PQclear(result);
  throw PgError(std::string(what) + ": " + message, std::move(state));
}

// The first word of a statement, upper-cased.
std::string first_word(const char* sql) {
  while (*sql != '\0' && std::isspace(static_cast<unsigned char>(*sql))) ++sql;
  std::string word;
  while (std::isalpha(static_cast<unsigned char>(*sql)))
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(*sql++)));
  return word;
}

// Whether a statement may change the database or controls a transaction: the SQLite layer asks SQLite; here
// the statements are our own constant texts, which read when they begin with SELECT (or VALUES).
bool changes_database(const char* sql) {
  const std::string word = first_word(sql);
  return word != "SELECT" && word != "VALUES";
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool pg_succeeded(const PGresult* result) {
  const ExecStatusType status = PQresultStatus(result);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

PgError pg_failure(PGconn* conn, PGresult* result) {
  std::string message = result != nullptr ? PQresultErrorMessage(result) : "";
  if (message.empty()) message = PQerrorMessage(conn);
  PgError error(message, sqlstate_of(result));
  PQclear(result);
  return error;
}

std::string pg_statement_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  int last = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      // A quoted text or name runs to its closing quote; a doubled quote inside stays inside.
      const size_t end = text.find(c, i + 1);
      const size_t stop = end == std::string_view::npos ? text.size() : end + 1;
      out.append(text.substr(i, stop - i));
      i = stop - 1;
      continue;
    }
    if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      const size_t end = text.find('\n', i);
      const size_t stop = end == std::string_view::npos ? text.size() : end;
      out.append(text.substr(i, stop - i));
      i = stop - 1;
      continue;
    }
    if (c != '?') {
      out += c;
      continue;
    }
    size_t j = i + 1;
    int number = 0;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])) && number < 100000)
      number = number * 10 + (text[j++] - '0');
    if (j == i + 1) number = last + 1;
    last = number;
    out += '$';
    out += std::to_string(number);
    i = j - 1;
  }
  return out;
}

// ---- PgStmt ----

PgStmt::PgStmt(PgDb& db, const char* sql, Rows rows) : db_(db), rows_(rows), writes_(changes_database(sql)) {
  if (rows_ == Rows::kCursor) {
    // A cursor's text is declared anew each time: DECLARE takes the query's text, not a prepared name.
    unnamed_sql_ = pg_statement_text(sql);
    return;
  }
  std::string translated;
  name_ = db_.prepared_name(sql, translated);
  if (name_ == nullptr) unnamed_sql_ = std::move(translated);
}

PgStmt::~PgStmt() {
  close_cursor();
  PQclear(result_);
}

PgStmt::Param& PgStmt::param(int index) {
  if (index < 1 || index > 65535) throw StoreError("bind: no parameter " + std::to_string(index));
  if (params_.size() < static_cast<size_t>(index)) params_.resize(static_cast<size_t>(index));
  return params_[static_cast<size_t>(index) - 1];
}

PgStmt& PgStmt::bind(int index, long long value) {
  Param& p = param(index);
  p.null = false;
  p.binary = false;
  p.value = std::to_string(value);
  return *this;
}

PgStmt& PgStmt::bind(int index, const std::u16string& value) { return bind_utf8(index, to_utf8(value)); }

PgStmt& PgStmt::bind_utf8(int index, const std::string& value) {
  Param& p = param(index);
  p.null = false;
  p.binary = false;
  p.value = value;
  return *this;
}

PgStmt& PgStmt::bind_blob(int index, const std::vector<unsigned char>& value) {
  Param& p = param(index);
  p.null = false;
  p.binary = true;
  p.value.assign(value.begin(), value.end());
  return *this;
}

PgStmt& PgStmt::bind_zeroblob(int index, int size) {
  Param& p = param(index);
  p.null = false;
  p.binary = true;
  p.value.assign(static_cast<size_t>(size > 0 ? size : 0), '\0');
  return *this;
}

PgStmt& PgStmt::bind_null(int index) {
  Param& p = param(index);
  p.null = true;
  p.value.clear();
  return *this;
}

PgStmt& PgStmt::bind_id_or_null(int index, long long id) { return id ? bind(index, id) : bind_null(index); }

void PgStmt::execute() {
  executed_ = true;
  if (writes_) {
    db_.leave_read_snapshot();
    SqliteDb::run_change_hook();
  }
  std::vector<const char*> values(params_.size());
  std::vector<int> lengths(params_.size());
  std::vector<int> formats(params_.size());
  for (size_t i = 0; i < params_.size(); ++i) {
    values[i] = params_[i].null ? nullptr : params_[i].value.data();
    lengths[i] = static_cast<int>(params_[i].value.size());
    formats[i] = params_[i].binary ? 1 : 0;
  }
  const int n = static_cast<int>(params_.size());
  if (rows_ == Rows::kCursor) {
    // Inside a transaction the cursor lives as long as it; outside one it is held past the implicit
    // transaction its declaration runs in.
    cursor_name_ = db_.next_cursor_name();
    const std::string declare = "DECLARE " + cursor_name_ + " NO SCROLL CURSOR" +
                                (db_.in_transaction() ? "" : " WITH HOLD") + " FOR " + unnamed_sql_;
    PQclear(db_.exec_params(nullptr, declare, n, values.data(), lengths.data(), formats.data()));
    cursor_open_ = true;
    cursor_done_ = false;
    fetch_batch();
    return;
  }
  result_ = db_.exec_params(name_, unnamed_sql_, n, values.data(), lengths.data(), formats.data());
  const char* affected = PQcmdTuples(result_);
  changes_ = affected != nullptr && *affected != '\0' ? std::atoll(affected) : 0;
}

bool PgStmt::fetch_batch() {
  PQclear(result_);
  result_ = nullptr;
  row_ = -1;
  if (cursor_done_) return false;
  const std::string fetch = "FETCH FORWARD " + std::to_string(kCursorBatchRows) + " FROM " + cursor_name_;
  PGconn* conn = db_.ready();
  result_ = checked(conn, PQexec(conn, fetch.c_str()), "step");
  const int rows = PQntuples(result_);
  if (rows < kCursorBatchRows) {
    cursor_done_ = true;
    close_cursor();
  }
  return rows > 0;
}

void PgStmt::close_cursor() noexcept {
  if (!cursor_open_) return;
  cursor_open_ = false;
  // A cursor of a transaction that ended is gone with it; closing it then fails, harmlessly.
  // Closing needs no read snapshot begun: a cursor in a snapshot's transaction began it.
  const std::string close = "CLOSE " + cursor_name_;
  db_.settle();
  PQclear(PQexec(db_.conn_, close.c_str()));
}

bool PgStmt::step() {
  if (!executed_) execute();
  if (result_ == nullptr) return false;
  if (row_ + 1 < PQntuples(result_)) {
    ++row_;
    return true;
  }
  if (rows_ == Rows::kCursor && !cursor_done_ && fetch_batch()) {
    row_ = 0;
    return true;
  }
  row_ = PQntuples(result_);
  return false;
}

void PgStmt::run() {
  while (step()) {
  }
}

void PgStmt::reset() {
  close_cursor();
  PQclear(result_);
  result_ = nullptr;
  row_ = -1;
  executed_ = false;
  params_.clear();
}

bool PgStmt::is_null(int column) const {
  return result_ == nullptr || row_ < 0 || row_ >= PQntuples(result_) || column >= PQnfields(result_) ||
         PQgetisnull(result_, row_, column) != 0;
}

long long PgStmt::int64(int column) const {
  if (is_null(column)) return 0;
  const char* value = PQgetvalue(result_, row_, column);
  if (PQftype(result_, column) == kBoolOid) return value[0] == 't' ? 1 : 0;
  return std::strtoll(value, nullptr, 10);
}

std::u16string PgStmt::text(int column) const { return from_utf8(utf8(column)); }

std::string PgStmt::utf8(int column) const {
  std::string_view view;
  if (PQftype(result_, column) == kByteaOid && !is_null(column)) {
    const std::vector<unsigned char> bytes = blob(column);
    return std::string(bytes.begin(), bytes.end());
  }
  return utf8_view(column, view) ? std::string(view) : std::string();
}

bool PgStmt::utf8_view(int column, std::string_view& text) const {
  if (is_null(column)) return false;
  const unsigned int type = PQftype(result_, column);
  if (type == kFloat8Oid || type == kFloat4Oid) {
    if (reals_.size() <= static_cast<size_t>(column)) reals_.resize(static_cast<size_t>(column) + 1);
    reals_[static_cast<size_t>(column)] = sqlite_real_text(PQgetvalue(result_, row_, column));
    text = reals_[static_cast<size_t>(column)];
    return true;
  }
  text = std::string_view(PQgetvalue(result_, row_, column),
                          static_cast<size_t>(PQgetlength(result_, row_, column)));
  return true;
}

std::vector<unsigned char> PgStmt::blob(int column) const {
  if (is_null(column)) return {};
  const char* value = PQgetvalue(result_, row_, column);
  const size_t length = static_cast<size_t>(PQgetlength(result_, row_, column));
  if (PQftype(result_, column) != kByteaOid) return std::vector<unsigned char>(value, value + length);
  // bytea as text is hex: \x followed by two digits a byte.
  std::vector<unsigned char> bytes;
  if (length < 2 || value[0] != '\\' || value[1] != 'x') throw StoreError("blob: not in hex form");
  bytes.reserve((length - 2) / 2);
  for (size_t i = 2; i + 1 < length; i += 2) {
    const int high = hex_value(value[i]);
    const int low = hex_value(value[i + 1]);
    if (high < 0 || low < 0) throw StoreError("blob: not in hex form");
    bytes.push_back(static_cast<unsigned char>(high * 16 + low));
  }
  return bytes;
}

// ---- PgDb ----

std::unique_ptr<PgDb> PgDb::connect(const std::string& conninfo, const std::string& setup) {
  {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (options == nullptr) {
      // libpq's message about the text quotes none of it.
      std::string message = error != nullptr ? error : "out of memory";
      PQfreemem(error);
      while (!message.empty() && message.back() == '\n') message.pop_back();
      throw StoreError("the database connection string cannot be read: " + message);
    }
    bool has_password = false;
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o)
      if (std::strcmp(o->keyword, "password") == 0 && o->val != nullptr && *o->val != '\0')
        has_password = true;
    PQconninfoFree(options);
    if (has_password)
      throw StoreError(
          "the database connection string holds a password: put it in a password file (passfile) instead");
  }
  PGconn* conn = PQconnectdb(conninfo.c_str());
  if (conn == nullptr) throw StoreError("cannot connect to the database server: out of memory");
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string message = PQerrorMessage(conn);
    PQfinish(conn);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    throw StoreError("cannot connect to the database server: " + message);
  }
  std::unique_ptr<PgDb> db(new PgDb(conn, conninfo, setup));
  // Notices (a table that exists already ...) are not the process's output.
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  db->exec_script("SET client_encoding = 'UTF8'; SET standard_conforming_strings = on;");
  if (!setup.empty()) db->exec_script(setup.c_str());
  return db;
}

PgDb::~PgDb() {
  settle();
  PQfinish(conn_);
}

PGconn* PgDb::handle() { return ready(); }

bool PgDb::in_transaction() const {
  // A COMMIT whose answer is unread leaves the connection busy, in no transaction once it is read.
  return begin_unsent_ || (!commit_unread_ && PQtransactionStatus(conn_) != PQTRANS_IDLE);
}

void PgDb::settle() noexcept {
  if (!commit_unread_) return;
  commit_unread_ = false;
  while (PGresult* result = PQgetResult(conn_)) PQclear(result);
}

PGconn* PgDb::ready() {
  settle();
  if (begin_unsent_) {
    begin_unsent_ = false;
    PGresult* result = PQexec(conn_, kBeginReadSnapshot);
    const bool begun = pg_succeeded(result);
    PQclear(result);
    if (!begun) {
      snapshot_open_ = false;
      snapshot_serial_ = ++g_snapshot_serials;
    }
  }
  return conn_;
}

PGresult* PgDb::exec_params(const std::string* name, const std::string& sql, int count,
                            const char* const* values, const int* lengths, const int* formats) {
  settle();
  const auto run_alone = [&] {
    return checked(conn_,
                   name != nullptr
                       ? PQexecPrepared(conn_, name->c_str(), count, values, lengths, formats, 0)
                       : PQexecParams(conn_, sql.c_str(), count, nullptr, values, lengths, formats, 0),
                   "step");
  };
  if (!begin_unsent_) return run_alone();
  begin_unsent_ = false;
  // BEGIN and the statement in one pipeline: each answers its own results and a null, then the sync.
  PGresult* begun = nullptr;
  PGresult* result = nullptr;
  if (PQenterPipelineMode(conn_) == 1) {
    if (PQsendQueryParams(conn_, kBeginReadSnapshot, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1) {
      if (name != nullptr)
        PQsendQueryPrepared(conn_, name->c_str(), count, values, lengths, formats, 0);
      else
        PQsendQueryParams(conn_, sql.c_str(), count, nullptr, values, lengths, formats, 0);
    }
    PQpipelineSync(conn_);
    int query = 0;
    int nulls = 0;
    // Two nulls in a row come only from a connection that has nothing more to give (it was lost).
    while (nulls < 2) {
      PGresult* next = PQgetResult(conn_);
      if (next == nullptr) {
        ++query;
        ++nulls;
        continue;
      }
      nulls = 0;
      if (PQresultStatus(next) == PGRES_PIPELINE_SYNC) {
        PQclear(next);
        break;
      }
      PGresult*& slot = query == 0 ? begun : result;
      PQclear(slot);
      slot = next;
    }
    PQexitPipelineMode(conn_);
  }
  if (!pg_succeeded(begun)) {
    // As when the BEGIN went alone: no snapshot, and the statement runs on its own.
    PQclear(begun);
    PQclear(result);
    snapshot_open_ = false;
    snapshot_serial_ = ++g_snapshot_serials;
    return run_alone();
  }
  PQclear(begun);
  return checked(conn_, result, "step");
}

const std::string* PgDb::prepared_name(const char* sql, std::string& translated) {
  auto found = prepared_.find(std::string_view(sql));
  if (found != prepared_.end()) return &found->second;
  translated = pg_statement_text(sql);
  if (prepared_.size() >= kMaxPreparedTexts) return nullptr;
  settle();
  std::string name = "storecommon_" + std::to_string(prepared_.size() + 1);
  PQclear(checked(conn_, PQprepare(conn_, name.c_str(), translated.c_str(), 0, nullptr), "prepare"));
  return &prepared_.emplace(sql, std::move(name)).first->second;
}

void PgDb::command(const char* sql) {
  PGresult* result = checked(conn_, PQexec(ready(), sql), "script");
  // A COMMIT of a transaction that failed answers ROLLBACK without an error: nothing landed.
  const bool rolled_back = std::strcmp(PQcmdStatus(result), "ROLLBACK") == 0 && first_word(sql) != "ROLLBACK";
  PQclear(result);
  if (rolled_back) throw PgError("script: the transaction failed and was rolled back", "25P02");
}

void PgDb::exec_script(const char* sql) {
  if (snapshot_open_ && changes_database(sql)) leave_read_snapshot();
  if (changes_database(sql)) SqliteDb::run_change_hook();
  command(sql);
}

bool PgDb::recall(const std::string& key, long long& value) const {
  auto found = memo_.find(key);
  if (found == memo_.end()) return false;
  value = found->second;
  return true;
}

void PgDb::remember(const std::string& key, long long value) {
  if (!in_transaction() || snapshot_open_) memo_[key] = value;
}

void PgDb::begin_read_snapshot() {
  if (snapshot_depth_++ > 0) return;
  settle();
  if (in_transaction()) return;
  begin_unsent_ = true;
  snapshot_open_ = true;
  snapshot_serial_ = ++g_snapshot_serials;
}

void PgDb::resume_read_snapshot() {
  if (snapshot_depth_ == 0 || snapshot_open_ || in_transaction()) return;
  --snapshot_depth_;
  begin_read_snapshot();
}

void PgDb::end_read_snapshot() {
  if (snapshot_depth_ > 0 && --snapshot_depth_ == 0) leave_read_snapshot();
}

void PgDb::leave_read_snapshot() {
  if (!snapshot_open_) return;
  snapshot_open_ = false;
  snapshot_serial_ = ++g_snapshot_serials;
  if (begin_unsent_) {
    begin_unsent_ = false;
    return;
  }
  settle();
  // A failure to send is the connection's, which its next command meets.
  commit_unread_ = PQsendQuery(conn_, "COMMIT") == 1;
}

PgDb::Transaction::Transaction(PgDb& db) : db_(db) {
  db_.leave_read_snapshot();
  db_.exec_script("BEGIN");
}

PgDb::Transaction::~Transaction() {
  if (!done_) PQclear(PQexec(db_.ready(), "ROLLBACK"));
}

void PgDb::Transaction::commit() {
  db_.exec_script("COMMIT");
  done_ = true;
}

PgDb::Savepoint::Savepoint(PgDb& db) : db_(db) {
  db_.leave_read_snapshot();
  nested_ = db_.in_transaction();
  db_.exec_script(nested_ ? "SAVEPOINT storecommon_savepoint" : "BEGIN");
}

PgDb::Savepoint::~Savepoint() {
  if (!done_)
    PQclear(PQexec(db_.ready(), nested_ ? "ROLLBACK TO storecommon_savepoint; RELEASE storecommon_savepoint"
                                        : "ROLLBACK"));
}

void PgDb::Savepoint::release() {
  db_.exec_script(nested_ ? "RELEASE storecommon_savepoint" : "COMMIT");
  done_ = true;
}

}  // namespace storecommon
