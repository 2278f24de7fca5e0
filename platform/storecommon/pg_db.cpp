#include "platform/storecommon/pg_db.h"

#include "platform/storecommon/call_clock.h"
#include "platform/storecommon/store_text.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/envsettings/env_setting.h"

namespace storecommon {

namespace {

// Prepared texts kept per connection; statements of further texts are sent unnamed each time.
constexpr size_t kMaxPreparedTexts = 256;
// Rows a cursor reads per batch at most.
constexpr int kCursorBatchRows = 256;
constexpr unsigned int kByteaOid = 17;
constexpr unsigned int kBoolOid = 16;
constexpr unsigned int kInt8Oid = 20;
constexpr unsigned int kInt2Oid = 21;
constexpr unsigned int kInt4Oid = 23;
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

void trim(std::string& message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
}

// Gives the result back when it succeeded; else frees it and throws its failure: a lost connection's as
// "08006" whatever the server said last (its shutdown's "57P01" ...). A failure libpq made itself (no
// SQLSTATE: the server closed the connection, a send failed) is one of the connection too, though libpq may
// not mark the connection bad until it reads again.
PGresult* checked(PGconn* conn, PGresult* result, const char* what) {
  if (pg_succeeded(result)) return result;
  std::string message = result != nullptr ? PQresultErrorMessage(result) : "";
  if (message.empty()) message = PQerrorMessage(conn);
  trim(message);
  std::string state = sqlstate_of(result);
  PQclear(result);
  if (PQstatus(conn) == CONNECTION_BAD || state.empty())
    throw PgError(std::string(what) + ": the connection to the database server was lost: " + message,
                  PgError::kConnectionLost);
  throw PgError(std::string(what) + ": " + message, std::move(state));
}

// The seconds the store waits on its server (PgLimits), read at each connection.
const envsettings::DecimalSetting kConnectTimeout("ZRSTORE_PG_CONNECT_TIMEOUT", 0, 86400,
                                                  PgLimits{}.connect_timeout);
const envsettings::DecimalSetting kLockTimeout("ZRSTORE_PG_LOCK_TIMEOUT", 0, 86400, PgLimits{}.lock_timeout);
const envsettings::DecimalSetting kStatementTimeout("ZRSTORE_PG_STATEMENT_TIMEOUT", 0, 86400,
                                                    PgLimits{}.statement_timeout);
const envsettings::DecimalSetting kKeepaliveIdle("ZRSTORE_PG_KEEPALIVE_IDLE", 0, 86400,
                                                 PgLimits{}.keepalive_idle);
const envsettings::DecimalSetting kAnswerMargin("ZRSTORE_PG_ANSWER_MARGIN", 0, 86400,
                                                PgLimits{}.answer_margin);

// A setting of seconds, or its default when unset; a bad value is the store's failure.
double seconds_setting(const envsettings::DecimalSetting& setting) {
  try {
    return setting.value();
  } catch (const envsettings::SettingError& e) {
    throw StoreError(e.what());
  }
}

std::string milliseconds(double seconds) {
  return std::to_string(static_cast<long long>(std::ceil(seconds * 1000)));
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
// the statements are our own constant texts, which read when they begin with SELECT (or VALUES), or with WITH
// when none of its parts writes: no INSERT, UPDATE, DELETE or MERGE among its words (a word of a quoted text
// counts too, which only makes a reading statement count as a change, as every WITH did before).
bool changes_database(const char* sql) {
  const std::string word = first_word(sql);
  if (word == "WITH") {
    const auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (const char* p = sql; *p != '\0';) {
      if (!word_char(*p)) {
        ++p;
        continue;
      }
      std::string next;
      while (word_char(*p)) next += static_cast<char>(std::toupper(static_cast<unsigned char>(*p++)));
      if (next == "INSERT" || next == "UPDATE" || next == "DELETE" || next == "MERGE") return true;
    }
    return false;
  }
  return word != "SELECT" && word != "VALUES";
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

using Clock = std::chrono::steady_clock;

// The moment an answer is no longer waited for: `seconds` from now, inside a call less what the call has
// waited since its last answer (CallClock), or never for 0.
Clock::time_point deadline_after(double seconds) { return CallClock::deadline(seconds); }

// Waits until the connection's socket is ready for `events`; false once the deadline has passed. A socket
// libpq has closed, or a failing poll, is left for libpq to meet.
bool wait_socket(PGconn* conn, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd socket{PQsocket(conn), events, 0};
    if (socket.fd < 0) return true;
    int timeout = -1;
    if (deadline != Clock::time_point::max()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left < 0) return false;
      timeout = static_cast<int>(std::min<long long>(left + 1, INT_MAX));
    }
    const int ready = ::poll(&socket, 1, timeout);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;
  }
}

// Sends all that libpq holds for the server, reading what the server sends meanwhile (so that neither
// waits for the other); false once the deadline has passed. A failure to send is left for the reading of
// the result to meet.
bool flush_until(PGconn* conn, Clock::time_point deadline) {
  while (PQflush(conn) == 1) {
    if (!wait_socket(conn, POLLOUT | POLLIN, deadline)) return false;
    if (PQconsumeInput(conn) == 0) return true;
  }
  return true;
}

// Waits until libpq can give the next result (or its end) without waiting itself; false once the deadline
// has passed. A connection that broke gives its failure as that result.
bool await_result(PGconn* conn, Clock::time_point deadline) {
  while (PQisBusy(conn) == 1) {
    if (!wait_socket(conn, POLLIN, deadline)) return false;
    if (PQconsumeInput(conn) == 0) return true;
    CallClock::answered();
  }
  return true;
}

// Sends through `send` (a PQsend... call) and reads every result within the deadline: the last, as PQexec
// gives it (null when nothing could be sent); false, with nothing, once the deadline has passed. The rows of
// a statement sent in single-row mode go to `row` as they come, each a result of its own that it takes.
bool exchange_until(PGconn* conn, const std::function<int(PGconn*)>& send, Clock::time_point deadline,
                    PGresult*& last, const std::function<void(PGresult*)>* row = nullptr) {
  last = nullptr;
  if (conn == nullptr) return true;  // dropped or closed: no result, a lost connection
  if (PQisnonblocking(conn) == 0) PQsetnonblocking(conn, 1);
  if (send(conn) != 1) return true;
  if (!flush_until(conn, deadline)) return false;
  for (;;) {
    if (!await_result(conn, deadline)) {
      PQclear(last);
      last = nullptr;
      return false;
    }
    PGresult* next = PQgetResult(conn);
    if (next == nullptr) return true;
    if (row != nullptr && PQresultStatus(next) == PGRES_SINGLE_TUPLE) {
      (*row)(next);
      continue;
    }
    PQclear(last);
    last = next;
    const ExecStatusType status = PQresultStatus(next);
    if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH ||
        PQstatus(conn) == CONNECTION_BAD)
      return true;
  }
}

// Adds the one row of `row` (a result of single-row mode) to `rows`, made with its columns when null; false
// when there was no memory for it.
bool append_row(PGresult*& rows, const PGresult* row) {
  const int columns = PQnfields(row);
  if (rows == nullptr) {
    rows = PQmakeEmptyPGresult(nullptr, PGRES_TUPLES_OK);
    if (rows == nullptr) return false;
    std::vector<PGresAttDesc> described(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      PGresAttDesc& d = described[static_cast<size_t>(c)];
      d.name = PQfname(row, c);
      d.tableid = PQftable(row, c);
      d.columnid = PQftablecol(row, c);
      d.format = PQfformat(row, c);
      d.typid = PQftype(row, c);
      d.typlen = PQfsize(row, c);
      d.atttypmod = PQfmod(row, c);
    }
    if (PQsetResultAttrs(rows, columns, described.data()) == 0) return false;
  }
  const int at = PQntuples(rows);
  for (int c = 0; c < columns; ++c) {
    const bool null = PQgetisnull(row, 0, c) != 0;
    // PQsetvalue takes a non-const value, which it only copies.
    if (PQsetvalue(rows, at, c, null ? nullptr : const_cast<char*>(PQgetvalue(row, 0, c)),
                   null ? -1 : PQgetlength(row, 0, c)) == 0)
      return false;
  }
  return true;
}

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// A new connection, as PQconnectdbParams makes it, which bounds the connect by connect_timeout for each host
// of the connection string; inside a call (CallClock) that has less of its bound left than that, through
// libpq's asynchronous connect, bounded by what is left. Throws PgError when the server did not answer in
// time.
PGconn* connect_within(const char* const* keywords, const char* const* values, const PgLimits& limits) {
  if (!CallClock::running()) return PQconnectdbParams(keywords, values, 1);
  const Clock::time_point now = Clock::now();
  const Clock::time_point call_end = deadline_after(limits.answer_timeout());
  const Clock::time_point connect_end = limits.connect_timeout > 0
                                            ? now + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(limits.connect_timeout))
                                            : Clock::time_point::max();
  if (call_end >= connect_end) return PQconnectdbParams(keywords, values, 1);
  PGconn* conn = PQconnectStartParams(keywords, values, 1);
  if (conn == nullptr || PQstatus(conn) == CONNECTION_BAD) return conn;
  // libpq's steps: as after PGRES_POLLING_WRITING first, then as each poll says.
  for (PostgresPollingStatusType step = PGRES_POLLING_WRITING;;) {
    if (step == PGRES_POLLING_OK || step == PGRES_POLLING_FAILED) return conn;
    if (!wait_socket(conn, step == PGRES_POLLING_READING ? POLLIN : POLLOUT, call_end)) {
      PQfinish(conn);
      throw PgError(
          "cannot connect to the database server", PgError::kConnectionLost,
          "it did not answer within the " + seconds_text(limits.answer_timeout()) + " s a call waits for it");
    }
    step = PQconnectPoll(conn);
  }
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
  if (rows_ != Rows::kWhole) {
    // A cursor's text is declared anew each time: DECLARE takes the query's text, not a prepared name.
    unnamed_sql_ = pg_statement_text(sql);
    return;
  }
  std::string translated;
  prepared_ = db_.prepared_name(sql, translated);
  if (prepared_ == nullptr) unnamed_sql_ = std::move(translated);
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

PgStmt& PgStmt::bind_real(int index, double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return bind_utf8(index, text);
}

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
  if (rows_ != Rows::kWhole) {
    // Inside a transaction the cursor lives as long as it, unless held; outside one it is held past the
    // implicit transaction its declaration runs in.
    cursor_name_ = db_.next_cursor_name();
    const bool held = rows_ == Rows::kHeldCursor || !db_.in_transaction();
    // SCROLL, so that the rows a batch read past its bytes are read again by the next (fetch_batch).
    const std::string declare =
        "DECLARE " + cursor_name_ + " SCROLL CURSOR" + (held ? " WITH HOLD" : "") + " FOR " + unnamed_sql_;
    PQclear(db_.exec_params(nullptr, declare, n, values.data(), lengths.data(), formats.data(), false));
    cursor_generation_ = db_.generation();
    cursor_open_ = true;
    cursor_done_ = false;
    cursor_position_ = 0;
    fetch_rows_ = kCursorBatchRows;
    fetch_batch();
    return;
  }
  result_ =
      db_.exec_params(prepared_, unnamed_sql_, n, values.data(), lengths.data(), formats.data(), !writes_);
  const char* affected = PQcmdTuples(result_);
  changes_ = affected != nullptr && *affected != '\0' ? std::atoll(affected) : 0;
}

bool PgStmt::fetch_batch() {
  PQclear(result_);
  result_ = nullptr;
  row_ = -1;
  if (cursor_done_) return false;
  // A cursor lives on the connection it was declared on: never read on from a new one.
  if (cursor_generation_ != db_.generation()) {
    cursor_open_ = false;
    throw PgError("step: the result set was lost with its connection to the database server",
                  PgError::kConnectionLost);
  }
  const int batch_rows = fetch_rows_;
  const std::string fetch = "FETCH FORWARD " + std::to_string(batch_rows) + " FROM " + cursor_name_;
  db_.ready();
  if (cursor_generation_ != db_.generation()) {
    cursor_open_ = false;
    throw PgError("step: the result set was lost with its connection to the database server",
                  PgError::kConnectionLost);
  }
  // The rows come one at a time and are kept in one result while their bytes stay within the bound (the
  // first whatever its size); those past it are let go as they come, and read again by the next batch.
  PGresult* kept = nullptr;
  size_t kept_bytes = 0;
  int came = 0;
  int passed = 0;
  size_t largest = 0;
  bool out_of_memory = false;
  const std::function<void(PGresult*)> each = [&](PGresult* row) {
    ++came;
    size_t bytes = 0;
    for (int c = 0; c < PQnfields(row); ++c) bytes += static_cast<size_t>(PQgetlength(row, 0, c));
    largest = std::max(largest, bytes);
    if (passed == 0 && (kept == nullptr || kept_bytes + bytes <= kCursorBatchBytes)) {
      kept_bytes += bytes;
      out_of_memory = !append_row(kept, row) || out_of_memory;
    } else {
      ++passed;
    }
    PQclear(row);
  };
  PGresult* end = nullptr;
  try {
    end =
        db_.check(db_.exchange_now(
                      "step",
                      [&](PGconn* conn) {
                        return PQsendQuery(conn, fetch.c_str()) == 1 && PQsetSingleRowMode(conn) == 1 ? 1 : 0;
                      },
                      &each),
                  "step");
  } catch (const PgError&) {
    PQclear(kept);
    db_.note_transaction_state();
    throw;
  }
  PQclear(end);
  if (out_of_memory) {
    PQclear(kept);
    throw StoreError("step: out of memory for a batch of rows");
  }
  result_ = kept;
  db_.note_transaction_state();
  cursor_position_ += kept != nullptr ? PQntuples(kept) : 0;
  // The next batch asks for as many rows as the largest seen so far leave room for.
  fetch_rows_ = static_cast<int>(
      std::clamp<size_t>(kCursorBatchBytes / std::max<size_t>(largest, 1), 1, kCursorBatchRows));
  if (passed > 0) {
    // Back onto the last row kept: the next batch starts with the first let go.
    const std::string back = "MOVE ABSOLUTE " + std::to_string(cursor_position_) + " FROM " + cursor_name_;
    try {
      PQclear(db_.check(db_.exchange_text("step", back.c_str()), "step"));
    } catch (const PgError&) {
      db_.note_transaction_state();
      throw;
    }
    db_.note_transaction_state();
  } else if (came < batch_rows) {
    cursor_done_ = true;
    close_cursor();
  }
  return result_ != nullptr;
}

void PgStmt::close_cursor() noexcept {
  if (!cursor_open_) return;
  cursor_open_ = false;
  // A cursor of a transaction that ended is gone with it; closing it then fails, harmlessly. So is one of
  // a connection that was lost or replaced.
  // Closing needs no read snapshot begun: a cursor in a snapshot's transaction began it.
  if (cursor_generation_ != db_.generation() || !db_.alive()) return;
  const std::string close = "CLOSE " + cursor_name_;
  db_.settle();
  try {
    PQclear(db_.exchange_text("step", close.c_str()));
  } catch (const PgError&) {
    // Dropped at the answer time-out: the cursor went with the connection.
  }
  db_.note_transaction_state();
}

bool PgStmt::step() {
  if (!executed_) execute();
  if (result_ == nullptr) return false;
  if (row_ + 1 < PQntuples(result_)) {
    ++row_;
    return true;
  }
  if (rows_ != Rows::kWhole && !cursor_done_ && fetch_batch()) {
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

double PgStmt::real(int column) const {
  return is_null(column) ? 0.0 : std::strtod(PQgetvalue(result_, row_, column), nullptr);
}

int PgStmt::type(int column) const {
  if (is_null(column)) return SQLITE_NULL;
  switch (PQftype(result_, column)) {
    case kBoolOid:
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid: return SQLITE_INTEGER;
    case kFloat4Oid:
    case kFloat8Oid: return SQLITE_FLOAT;
    case kByteaOid: return SQLITE_BLOB;
    default: return SQLITE_TEXT;
  }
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

size_t PgStmt::row_bytes() const {
  if (result_ == nullptr || row_ < 0 || row_ >= PQntuples(result_)) return 0;
  size_t bytes = 0;
  for (int c = 0; c < PQnfields(result_); ++c) bytes += static_cast<size_t>(PQgetlength(result_, row_, c));
  return bytes;
}

size_t PgStmt::batch_bytes() const {
  size_t bytes = 0;
  for (int r = 0; result_ != nullptr && r < PQntuples(result_); ++r)
    for (int c = 0; c < PQnfields(result_); ++c) bytes += static_cast<size_t>(PQgetlength(result_, r, c));
  return bytes;
}

// ---- PgDb ----

PgLimits PgLimits::from_environment() {
  PgLimits limits;
  limits.connect_timeout = seconds_setting(kConnectTimeout);
  limits.lock_timeout = seconds_setting(kLockTimeout);
  limits.statement_timeout = seconds_setting(kStatementTimeout);
  limits.keepalive_idle = seconds_setting(kKeepaliveIdle);
  limits.answer_margin = seconds_setting(kAnswerMargin);
  return limits;
}

PGconn* PgDb::open(const std::string& conninfo, const std::string& setup, const PgLimits& limits) {
  {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (options == nullptr) {
      // libpq's message about the text quotes none of it.
      std::string message = error != nullptr ? error : "out of memory";
      PQfreemem(error);
      trim(message);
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
  // The bounds come first, so that the connection string's own keywords win over them.
  const std::string connect_timeout =
      limits.connect_timeout > 0 ? std::to_string(static_cast<long long>(std::ceil(limits.connect_timeout)))
                                 : std::string("0");
  const std::string keepalives = limits.keepalive_idle > 0 ? "1" : "0";
  const std::string keepalive_idle =
      std::to_string(std::max(1LL, static_cast<long long>(std::ceil(limits.keepalive_idle))));
  const char* const keywords[] = {
      "connect_timeout", "keepalives", "keepalives_idle", "keepalives_interval", "keepalives_count",
      "dbname",          nullptr};
  const char* const values[] = {connect_timeout.c_str(),
                                keepalives.c_str(),
                                keepalive_idle.c_str(),
                                "10",
                                "3",
                                conninfo.c_str(),
                                nullptr};
  PGconn* conn = connect_within(keywords, values, limits);
  if (conn == nullptr) throw StoreError("cannot connect to the database server: out of memory");
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string message = PQerrorMessage(conn);
    PQfinish(conn);
    trim(message);
    // libpq's words name the server's host, port and login and the password file: the operator's alone.
    throw PgError("cannot connect to the database server", PgError::kConnectionLost, message);
  }
  // Notices (a table that exists already ...) are not the process's output.
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  const std::string session =
      "SET client_encoding = 'UTF8'; SET standard_conforming_strings = on; "
      "SET lock_timeout = " +
      milliseconds(limits.lock_timeout) +
      "; SET statement_timeout = " + milliseconds(limits.statement_timeout) + "; " + setup;
  PGresult* result = nullptr;
  if (!exchange_until(
          conn, [&](PGconn* c) { return PQsendQuery(c, session.c_str()); },
          deadline_after(limits.answer_timeout()), result)) {
    PQfinish(conn);
    throw PgError("cannot connect to the database server: it did not answer within " +
                      seconds_text(limits.answer_timeout()) + " s",
                  PgError::kConnectionLost);
  }
  if (!pg_succeeded(result)) {
    PgError error = pg_failure(conn, result);
    PQfinish(conn);
    std::string message = error.what();
    trim(message);
    throw PgError("script: " + message, error.sqlstate());
  }
  PQclear(result);
  return conn;
}

std::string conninfo_value(const std::string& value) {
  std::string quoted = "'";
  for (char c : value) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

PgLimits PgLimits::capped(double statement_cap) {
  PgLimits limits = from_environment();
  CallClock::set_answer_bound(limits.answer_timeout());
  if (statement_cap > 0 && (limits.statement_timeout <= 0 || statement_cap < limits.statement_timeout))
    limits.statement_timeout = statement_cap;
  return limits;
}

std::unique_ptr<PgDb> PgDb::connect(const std::string& conninfo, const std::string& setup,
                                    double statement_cap) {
  const PgLimits limits = PgLimits::capped(statement_cap);
  std::unique_ptr<PgDb> db(new PgDb(open(conninfo, setup, limits), conninfo, setup, limits.answer_timeout()));
  db->statement_cap_ = statement_cap;
  return db;
}

void PgDb::reconnect() {
  if (closed_)
    throw PgError("the connection to the database server was closed for good", PgError::kConnectionLost);
  const PgLimits limits = PgLimits::capped(statement_cap_);
  PGconn* fresh = open(conninfo_, setup_, limits);
  PQfinish(conn_);
  conn_ = fresh;
  answer_timeout_ = limits.answer_timeout();
  ++generation_;
  commit_unread_ = false;
  server_transaction_ = false;
  broken_ = false;
  dropped_ = false;
  // What was remembered from the old connection may be out of date on a server that failed over.
  memo_.clear();
}

void PgDb::check_connection() {
  if (commit_unread_) return;  // settle reads the COMMIT's answer first
  if (alive()) {
    if (server_transaction_) return;  // a loss there is met by the next command
    // The server sends an idle connection nothing unasked but its last words as it closes it (a shutdown,
    // a restart, a crash, an idle time-out), and the end of the stream may come after those words: a
    // connection with anything to read is done with, and the one after it is made before the use.
    pollfd ready{PQsocket(conn_), POLLIN, 0};
    if (ready.fd >= 0 && ::poll(&ready, 1, 0) <= 0) return;
  }
  if (server_transaction_)
    throw PgError("the connection to the database server was lost inside a transaction",
                  PgError::kConnectionLost);
  reconnect();
}

bool PgDb::alive() const { return conn_ != nullptr && !broken_ && PQstatus(conn_) == CONNECTION_OK; }

PGresult* PgDb::exchange_now(const char* what, const std::function<int(PGconn*)>& send,
                             const std::function<void(PGresult*)>* row) {
  PGresult* result = nullptr;
  if (!exchange_until(conn_, send, deadline_after(answer_timeout_), result, row)) drop(what);
  return result;
}

PGresult* PgDb::exchange_text(const char* what, const char* sql) {
  return exchange_now(what, [sql](PGconn* conn) { return PQsendQuery(conn, sql); });
}

void PgDb::forget_connection() noexcept {
  PQfinish(conn_);
  conn_ = nullptr;
  broken_ = true;
  commit_unread_ = false;
}

void PgDb::drop(const char* what) {
  forget_connection();
  dropped_ = true;
  throw PgError(std::string(what) +
                    ": the connection to the database server was lost: it did not answer within " +
                    seconds_text(answer_timeout_) + " s, and the connection was dropped",
                PgError::kConnectionLost);
}

PGresult* PgDb::exchange(const std::function<int(PGconn*)>& send) {
  ready();
  PGresult* result = nullptr;
  try {
    result = exchange_now("statement", send);
  } catch (const PgError&) {
    note_transaction_state();
    throw;
  }
  note_transaction_state();
  if (pg_succeeded(result) || (result != nullptr && alive() && !sqlstate_of(result).empty())) return result;
  return check(result, "statement");
}

void PgDb::close() noexcept {
  forget_connection();
  closed_ = true;
  server_transaction_ = false;
  begin_unsent_ = false;
  place_.reset();
}

PGresult* PgDb::check(PGresult* result, const char* what) {
  try {
    return checked(conn_, result, what);
  } catch (const PgError& error) {
    if (error.connection_lost()) broken_ = true;
    throw;
  }
}

void PgDb::note_transaction_state() {
  if (!alive()) return;  // what was open stays so until its end is asked for
  const PGTransactionStatusType status = PQtransactionStatus(conn_);
  server_transaction_ = status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

void PgDb::end_quietly(const char* sql, bool outermost) noexcept {
  settle();
  if (alive()) {
    try {
      PQclear(exchange_text("script", sql));
    } catch (const PgError&) {
      // Dropped at the answer time-out: the transaction goes with the connection.
    }
    note_transaction_state();
  }
  // The server ended the transaction with the connection; an inner end leaves the outer one to fail.
  if (!alive() && outermost) server_transaction_ = false;
}

// Closing waits for no answer: a read snapshot's COMMIT whose answer is unread ends on the server either way.
PgDb::~PgDb() { PQfinish(conn_); }

PGconn* PgDb::handle() {
  PGconn* conn = ready();
  if (conn != nullptr && PQisnonblocking(conn) == 1) PQsetnonblocking(conn, 0);
  return conn;
}

bool PgDb::in_transaction() const {
  // A COMMIT whose answer is unread leaves the connection busy, in no transaction once it is read. A
  // connection dropped or closed is in the transaction it was in until that ends.
  if (conn_ == nullptr) return begin_unsent_ || server_transaction_;
  return begin_unsent_ || (!commit_unread_ && PQtransactionStatus(conn_) != PQTRANS_IDLE);
}

void PgDb::settle() noexcept {
  if (!commit_unread_) return;
  commit_unread_ = false;
  const Clock::time_point deadline = deadline_after(answer_timeout_);
  const bool sent = flush_until(conn_, deadline);
  for (;;) {
    if (!sent || !await_result(conn_, deadline)) {
      // The answer did not come: the connection goes, and the next use makes another.
      forget_connection();
      break;
    }
    PGresult* result = PQgetResult(conn_);
    if (result == nullptr) break;
    PQclear(result);
  }
  note_transaction_state();
  if (!alive()) server_transaction_ = false;  // the COMMIT ended it either way
}

PGconn* PgDb::ready() {
  settle();
  check_connection();
  if (begin_unsent_) {
    begin_unsent_ = false;
    PGresult* result = exchange_text("script", kBeginReadSnapshot);
    const bool begun = pg_succeeded(result);
    PQclear(result);
    if (!begun) {
      snapshot_open_ = false;
      snapshot_serial_ = ++g_snapshot_serials;
    }
    note_transaction_state();
  }
  return conn_;
}

PGresult* PgDb::exec_params(Prepared* prepared, const std::string& sql, int count, const char* const* values,
                            const int* lengths, const int* formats, bool retry) {
  settle();
  check_connection();
  const bool begin_was_unsent = begin_unsent_;
  const bool snapshot_was_open = snapshot_open_;
  const bool outside_transaction = !server_transaction_;
  try {
    PGresult* result = exec_once(prepared, sql, count, values, lengths, formats);
    note_transaction_state();
    return result;
  } catch (const PgError& error) {
    note_transaction_state();
    // A read whose answer did not come in time is not waited for twice.
    if (!retry || !outside_transaction || !error.connection_lost() || dropped_) throw;
  }
  // Nothing of a read changed the database, and no transaction of it was open before: once more, anew.
  reconnect();
  begin_unsent_ = begin_was_unsent;
  snapshot_open_ = snapshot_was_open;
  PGresult* result = exec_once(prepared, sql, count, values, lengths, formats);
  note_transaction_state();
  return result;
}

PGresult* PgDb::exec_once(Prepared* prepared, const std::string& sql, int count, const char* const* values,
                          const int* lengths, const int* formats) {
  if (prepared != nullptr) prepare(*prepared);
  const std::string* name = prepared != nullptr ? &prepared->name : nullptr;
  const auto run_alone = [&] {
    return check(exchange_now("step",
                              [&](PGconn* conn) {
                                return name != nullptr ? PQsendQueryPrepared(conn, name->c_str(), count,
                                                                             values, lengths, formats, 0)
                                                       : PQsendQueryParams(conn, sql.c_str(), count, nullptr,
                                                                           values, lengths, formats, 0);
                              }),
                 "step");
  };
  if (!begin_unsent_) return run_alone();
  begin_unsent_ = false;
  // BEGIN and the statement in one pipeline: each answers its own results and a null, then the sync.
  PGresult* begun = nullptr;
  PGresult* result = nullptr;
  const Clock::time_point deadline = deadline_after(answer_timeout_);
  if (PQisnonblocking(conn_) == 0) PQsetnonblocking(conn_, 1);
  if (PQenterPipelineMode(conn_) == 1) {
    if (PQsendQueryParams(conn_, kBeginReadSnapshot, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1) {
      if (name != nullptr)
        PQsendQueryPrepared(conn_, name->c_str(), count, values, lengths, formats, 0);
      else
        PQsendQueryParams(conn_, sql.c_str(), count, nullptr, values, lengths, formats, 0);
    }
    PQpipelineSync(conn_);
    const auto overdue = [&] {
      PQclear(begun);
      PQclear(result);
      drop("step");
    };
    if (!flush_until(conn_, deadline)) overdue();
    int query = 0;
    int nulls = 0;
    // Two nulls in a row come only from a connection that has nothing more to give (it was lost).
    while (nulls < 2) {
      if (!await_result(conn_, deadline)) overdue();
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
  return check(result, "step");
}

Prepared* PgDb::prepared_name(const char* sql, std::string& translated) {
  auto found = prepared_.find(std::string_view(sql));
  if (found != prepared_.end()) return &found->second;
  translated = pg_statement_text(sql);
  if (prepared_.size() >= kMaxPreparedTexts) return nullptr;
  Prepared prepared{"storecommon_" + std::to_string(prepared_.size() + 1), translated, 0};
  return &prepared_.emplace(sql, std::move(prepared)).first->second;
}

void PgDb::prepare(Prepared& prepared) {
  if (prepared.generation == generation_) return;
  PQclear(check(exchange_now("prepare",
                             [&](PGconn* conn) {
                               return PQsendPrepare(conn, prepared.name.c_str(), prepared.text.c_str(), 0,
                                                    nullptr);
                             }),
                "prepare"));
  prepared.generation = generation_;
}

void PgDb::command(const char* sql) {
  ready();
  PGresult* result = nullptr;
  try {
    result = check(exchange_text("script", sql), "script");
  } catch (const PgError&) {
    note_transaction_state();
    throw;
  }
  note_transaction_state();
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
  if (!alive()) {
    server_transaction_ = false;  // the snapshot went with the connection
    return;
  }
  // A failure to send is the connection's, which its next command meets.
  commit_unread_ = PQsendQuery(conn_, "COMMIT") == 1;
  if (!commit_unread_) server_transaction_ = false;
}

PgDb::Transaction::Transaction(PgDb& db) : db_(db) {
  db_.leave_read_snapshot();
  db_.exec_script("BEGIN");
}

PgDb::Transaction::~Transaction() {
  if (!done_) db_.end_quietly("ROLLBACK", true);
}

void PgDb::Transaction::commit() {
  // The transaction's id, so that a COMMIT whose answer is lost with the connection can be looked up.
  std::string id;
  if (PQtransactionStatus(db_.ready()) == PQTRANS_INTRANS) {  // a failed one commits nothing: no need
    PGresult* result = db_.check(db_.exchange_text("script", "SELECT txid_current()"), "script");
    id = PQntuples(result) == 1 ? PQgetvalue(result, 0, 0) : "";
    PQclear(result);
  }
  try {
    db_.exec_script("COMMIT");
    done_ = true;
    return;
  } catch (const PgError& error) {
    if (db_.alive()) throw;
    db_.server_transaction_ = false;
    done_ = true;
    if (id.empty()) throw;
  }
  // The answer was lost: ask a new connection whether the server committed the transaction. A COMMIT the
  // server is still carrying out when asked is waited for, briefly.
  const auto unknown = [](const std::string& why) {
    return PgError(
        "the answer to a commit was lost with the connection to the database server, and whether it "
        "was stored cannot be found out: " +
            why,
        PgError::kConnectionLost);
  };
  std::string status;
  try {
    db_.reconnect();
    const char* values[] = {id.c_str()};
    for (int attempt = 0;; ++attempt) {
      PGresult* result =
          db_.check(db_.exchange_now("script",
                                     [&](PGconn* conn) {
                                       return PQsendQueryParams(conn, "SELECT txid_status($1)", 1, nullptr,
                                                                values, nullptr, nullptr, 0);
                                     }),
                    "script");
      status = PQntuples(result) == 1 && !PQgetisnull(result, 0, 0) ? PQgetvalue(result, 0, 0) : "";
      PQclear(result);
      if (status != "in progress" || attempt >= 50) break;
      ::poll(nullptr, 0, 20);
    }
  } catch (const StoreError& lost) {
    throw unknown(lost.what());
  }
  if (status == "committed") return;
  if (status == "in progress") throw unknown("the server is still carrying it out");
  throw PgError("the connection to the database server was lost before the commit: nothing was stored",
                PgError::kConnectionLost);
}

PgDb::Savepoint::Savepoint(PgDb& db) : db_(db) {
  db_.leave_read_snapshot();
  nested_ = db_.in_transaction();
  db_.exec_script(nested_ ? "SAVEPOINT storecommon_savepoint" : "BEGIN");
}

PgDb::Savepoint::~Savepoint() {
  if (!done_)
    db_.end_quietly(nested_ ? "ROLLBACK TO storecommon_savepoint; RELEASE storecommon_savepoint" : "ROLLBACK",
                    !nested_);
}

void PgDb::Savepoint::release() {
  try {
    db_.exec_script(nested_ ? "RELEASE storecommon_savepoint" : "COMMIT");
  } catch (const PgError&) {
    if (!nested_ && !db_.alive()) db_.server_transaction_ = false;
    throw;
  }
  done_ = true;
}

}  // namespace storecommon
