#include "platform/storecommon/sqlite_db.h"

#include "platform/storecommon/sqlite_write_transactions.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace storecommon {

namespace {

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
  throw StoreError(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// The prepared statements a connection keeps: one idle statement at most per SQL text. Each text is held
// by the cache (the key views it) and stays until the connection closes.
struct CachedText {
  std::unique_ptr<std::string> text;
  sqlite3_stmt* idle = nullptr;
};
struct StatementCache {
  std::unordered_map<std::string_view, CachedText> texts;
  // Where the texts were last passed from: the SQL of a call site is a constant at one address, so that a
  // text is found by its address (and compared) instead of hashed whole each time.
  std::unordered_map<const char*, CachedText*> by_address;
  // The connection's SqliteDb, for a statement that must end its read snapshot before it writes.
  SqliteDb* owner = nullptr;
};

// Texts kept per connection; statements of further texts are prepared and finalized each time.
constexpr size_t kMaxCachedTexts = 256;
// Addresses remembered per connection (a text built at run time may come from ever new addresses).
constexpr size_t kMaxTextAddresses = 1024;

// The caches of the connections SqliteDb opened, by handle. One lock for all: it is held for a look-up only.
std::mutex g_caches_mutex;
// Never destroyed: a connection may close during the program's exit.
std::unordered_map<sqlite3*, StatementCache>& caches() {
  static auto* all = new std::unordered_map<sqlite3*, StatementCache>();
  return *all;
}

std::atomic<void (*)()> g_change_hook{nullptr};

bool is_transaction_control(sqlite3_stmt* stmt);

// The test aid's hook, before a statement that changes a database or controls a transaction starts.
void before_change(sqlite3_stmt* stmt) {
  void (*hook)() = g_change_hook.load(std::memory_order_relaxed);
  if (hook != nullptr && sqlite3_stmt_busy(stmt) == 0 &&
      (sqlite3_stmt_readonly(stmt) == 0 || is_transaction_control(stmt)))
    hook();
}

}  // namespace

SqliteStmt::SqliteStmt(sqlite3* db, const char* sql) : db_(db), sql_(sql) {
  {
    std::lock_guard<std::mutex> lock(g_caches_mutex);
    auto cache = caches().find(db);
    if (cache != caches().end()) {
      StatementCache& kept = cache->second;
      CachedText* cached = nullptr;
      auto known = kept.by_address.find(sql);
      if (known != kept.by_address.end() && std::strcmp(known->second->text->c_str(), sql) == 0) {
        cached = known->second;
      } else {
        auto entry = kept.texts.find(std::string_view(sql));
        if (entry != kept.texts.end()) {
          cached = &entry->second;
        } else if (kept.texts.size() < kMaxCachedTexts) {
          auto text = std::make_unique<std::string>(sql);
          const std::string_view key(*text);
          cached = &kept.texts.emplace(key, CachedText{std::move(text), nullptr}).first->second;
        }
        if (cached != nullptr) {
          if (known != kept.by_address.end())
            known->second = cached;
          else if (kept.by_address.size() < kMaxTextAddresses)
            kept.by_address.emplace(sql, cached);
        }
      }
      if (cached != nullptr) {
        cached_text_ = cached->text.get();
        stmt_ = std::exchange(cached->idle, nullptr);
      }
    }
  }
  if (stmt_ == nullptr && sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail(db, "prepare");
}

SqliteStmt::~SqliteStmt() {
  if (stmt_ != nullptr && cached_text_ != nullptr) {
    // Back to the cache as a fresh statement: no read left open, no value left bound.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    std::lock_guard<std::mutex> lock(g_caches_mutex);
    auto cache = caches().find(db_);
    if (cache != caches().end()) {
      CachedText* cached = nullptr;
      auto known = cache->second.by_address.find(sql_);
      if (known != cache->second.by_address.end() && known->second->text.get() == cached_text_) {
        cached = known->second;
      } else {
        auto entry = cache->second.texts.find(std::string_view(*cached_text_));
        if (entry != cache->second.texts.end()) cached = &entry->second;
      }
      if (cached != nullptr && cached->idle == nullptr) {
        cached->idle = stmt_;
        return;
      }
    }
  }
  sqlite3_finalize(stmt_);
}

SqliteStmt& SqliteStmt::bind(int index, long long value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail(db_, "bind");
  return *this;
}

SqliteStmt& SqliteStmt::bind_real(int index, double value) {
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) fail(db_, "bind");
  return *this;
}

SqliteStmt& SqliteStmt::bind(int index, const std::u16string& value) {
  if (sqlite3_bind_text16(stmt_, index, value.data(), static_cast<int>(value.size() * sizeof(char16_t)),
                          SQLITE_TRANSIENT) != SQLITE_OK)
    fail(db_, "bind");
  return *this;
}

SqliteStmt& SqliteStmt::bind_utf8(int index, const std::string& value) {
  if (sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) !=
      SQLITE_OK)
    fail(db_, "bind");
  return *this;
}

SqliteStmt& SqliteStmt::bind_blob(int index, const std::vector<unsigned char>& value) {
  // A zero-length blob is still a blob, not NULL.
  static const unsigned char empty = 0;
  if (sqlite3_bind_blob(stmt_, index, value.empty() ? &empty : value.data(), static_cast<int>(value.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK)
    fail(db_, "bind");
  return *this;
}

SqliteStmt& SqliteStmt::bind_zeroblob(int index, int size) {
  if (sqlite3_bind_zeroblob(stmt_, index, size) != SQLITE_OK) fail(db_, "bind");
  return *this;
}

SqliteStmt& SqliteStmt::bind_null(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail(db_, "bind");
  return *this;
}

SqliteStmt& SqliteStmt::bind_id_or_null(int index, long long id) {
  return id ? bind(index, id) : bind_null(index);
}

bool SqliteStmt::step() {
  // A change never lands inside a read snapshot: it would wait there for the snapshot's end, and fail when
  // another connection changed the file since the snapshot began. The snapshot ends first.
  if (sqlite3_stmt_readonly(stmt_) == 0 && sqlite3_get_autocommit(db_) == 0) {
    SqliteDb* owner = nullptr;
    {
      std::lock_guard<std::mutex> lock(g_caches_mutex);
      auto cache = caches().find(db_);
      if (cache != caches().end()) owner = cache->second.owner;
    }
    if (owner != nullptr) {
      owner->leave_read_snapshot();
      owner->note_change();
    }
  }
  before_change(stmt_);
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, "step");
}

void SqliteStmt::run() {
  while (step()) {
  }
}

void SqliteStmt::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool SqliteStmt::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

long long SqliteStmt::int64(int column) const { return sqlite3_column_int64(stmt_, column); }

double SqliteStmt::real(int column) const { return sqlite3_column_double(stmt_, column); }

int SqliteStmt::type(int column) const { return sqlite3_column_type(stmt_, column); }

std::u16string SqliteStmt::text(int column) const {
  const void* data = sqlite3_column_text16(stmt_, column);
  int bytes = sqlite3_column_bytes16(stmt_, column);
  if (!data) return std::u16string();
  return std::u16string(static_cast<const char16_t*>(data), static_cast<size_t>(bytes) / sizeof(char16_t));
}

std::string SqliteStmt::utf8(int column) const {
  const unsigned char* data = sqlite3_column_text(stmt_, column);
  int bytes = sqlite3_column_bytes(stmt_, column);
  if (!data) return std::string();
  return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(bytes));
}

bool SqliteStmt::utf8_view(int column, std::string_view& text) const {
  const unsigned char* data = sqlite3_column_text(stmt_, column);
  const int bytes = sqlite3_column_bytes(stmt_, column);
  if (data == nullptr) {
    // NULL, or a value SQLite could not make text of for want of memory, which reads as empty.
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return false;
    text = std::string_view();
    return true;
  }
  text = std::string_view(reinterpret_cast<const char*>(data), static_cast<size_t>(bytes));
  return true;
}

std::vector<unsigned char> SqliteStmt::blob(int column) const {
  const void* data = sqlite3_column_blob(stmt_, column);
  int bytes = sqlite3_column_bytes(stmt_, column);
  if (!data || bytes <= 0) return {};
  const unsigned char* p = static_cast<const unsigned char*>(data);
  return std::vector<unsigned char>(p, p + bytes);
}

namespace {

// 1 MiB: 256 pages; a statement or savepoint that changes more of them spills to a file as before. SQLite
// takes the memory journal in one piece of this size for every statement that journals a page, freed as the
// statement ends: a larger piece costs every such statement, however small (16 MiB made building a site of
// 50,000 versions minutes slower). Under the address sanitizer a piece above 128 KiB is a mapping of its
// own, mapped, faulted in and unmapped for every such statement: there the journal stays in memory whole
// (-1), in SQLite's small pieces, which the sanitizer serves from its pools (building that site took 75 s
// under it with 1 MiB pieces, 21 s so).
#if defined(__SANITIZE_ADDRESS__)
constexpr int kStatementJournalInMemory = -1;
#else
constexpr int kStatementJournalInMemory = 1 << 20;
#endif

// The store's files hold password hashes and every record: owner-only whatever the umask. A file made
// here first is what SQLite then opens, and SQLite gives its journal the database file's mode.
void make_owner_only_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return;
    throw StoreError(std::string("cannot make the database file: ") + std::strerror(errno));
  }
  int rc = ::fchmod(fd, 0600);
  int error = errno;
  ::close(fd);
  if (rc != 0)
    throw StoreError(std::string("cannot make the database file owner-only: ") + std::strerror(error));
}

}  // namespace

std::unique_ptr<SqliteDb> SqliteDb::open(const std::string& path, bool create, Locking locking) {
  // Nothing here reads SQLite's memory statistics, and keeping them takes a lock process-wide for every
  // allocation SQLite makes. A statement's journal of the pages it changes (kept while a transaction is open)
  // stays in memory up to kStatementJournalInMemory: past SQLite's own 64 KiB it becomes a file, and every
  // later statement of the transaction writes its pages there, two system calls a page. Both settled before
  // SQLite starts: once it has, the calls change nothing.
  static std::once_flag settled;
  std::call_once(settled, [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, kStatementJournalInMemory);
  });
  if (create) make_owner_only_file(path);
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) |
              (locking == Locking::kSqlite ? SQLITE_OPEN_FULLMUTEX : SQLITE_OPEN_NOMUTEX);
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    // The path stays out of the text: callers may pass the text on to clients.
    throw StoreError("cannot open the database file: " + message);
  }
  std::unique_ptr<SqliteDb> result(new SqliteDb(db, path));
  {
    std::lock_guard<std::mutex> lock(g_caches_mutex);
    caches()[db].owner = result.get();
  }
  watch_write_transactions(db);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_extended_result_codes(db, 1);
  result->exec_script("PRAGMA foreign_keys = ON;");
  return result;
}

SqliteDb::~SqliteDb() {
  StatementCache kept;
  {
    std::lock_guard<std::mutex> lock(g_caches_mutex);
    auto cache = caches().find(db_);
    if (cache != caches().end()) {
      kept = std::move(cache->second);
      caches().erase(cache);
    }
  }
  for (auto& entry : kept.texts) sqlite3_finalize(entry.second.idle);
  forget_write_transactions(db_);
  sqlite3_close(db_);
}

bool SqliteDb::recall(const std::string& key, long long& value) const {
  auto found = memo_.find(key);
  if (found == memo_.end()) return false;
  value = found->second;
  return true;
}

void SqliteDb::remember(const std::string& key, long long value) {
  // A read snapshot holds no change that could be rolled back.
  if (sqlite3_get_autocommit(db_) != 0 || snapshot_open_) memo_[key] = value;
}

namespace {

// BEGIN, COMMIT, END, ROLLBACK, SAVEPOINT, RELEASE: SQLite counts them as read-only, yet a savepoint
// opened inside a read snapshot would be swept away by the snapshot's end.
bool is_transaction_control(sqlite3_stmt* stmt) {
  const char* text = sqlite3_sql(stmt);
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
  for (const char* word : {"BEGIN", "COMMIT", "END", "ROLLBACK", "SAVEPOINT", "RELEASE"}) {
    const size_t n = std::strlen(word);
    if (sqlite3_strnicmp(text, word, static_cast<int>(n)) == 0 &&
        !std::isalnum(static_cast<unsigned char>(text[n])) && text[n] != '_')
      return true;
  }
  return false;
}

// Snapshot serials of every connection: never reused, so that what was read under one connection's
// snapshot never matches another's, even one opened later at the same address.
std::atomic<unsigned long long> g_snapshot_serials{0};

// ROLLBACK, whole or TO a savepoint.
bool is_rollback(sqlite3_stmt* stmt) {
  const char* text = sqlite3_sql(stmt);
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
  return sqlite3_strnicmp(text, "ROLLBACK", 8) == 0;
}

}  // namespace

void SqliteDb::begin_read_snapshot() {
  if (snapshot_depth_++ > 0 || sqlite3_get_autocommit(db_) == 0) return;
  if (sqlite3_exec(db_, "BEGIN DEFERRED;", nullptr, nullptr, nullptr) != SQLITE_OK) return;
  snapshot_open_ = true;
  snapshot_serial_ = ++g_snapshot_serials;
}

void SqliteDb::resume_read_snapshot() {
  if (snapshot_depth_ == 0 || snapshot_open_ || sqlite3_get_autocommit(db_) == 0) return;
  if (sqlite3_exec(db_, "BEGIN DEFERRED;", nullptr, nullptr, nullptr) != SQLITE_OK) return;
  snapshot_open_ = true;
  snapshot_serial_ = ++g_snapshot_serials;
}

void SqliteDb::end_read_snapshot() {
  if (snapshot_depth_ > 0 && --snapshot_depth_ == 0) leave_read_snapshot();
}

void SqliteDb::keep_reads_in_transaction(bool on) {
  reads_kept_ = on;
  snapshot_serial_ = ++g_snapshot_serials;
}

void SqliteDb::note_change() {
  if (reads_kept_) snapshot_serial_ = ++g_snapshot_serials;
}

void SqliteDb::leave_read_snapshot() {
  if (!snapshot_open_) return;
  snapshot_open_ = false;
  snapshot_serial_ = ++g_snapshot_serials;
  // Nothing was changed inside it: COMMIT only ends the read.
  sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
}

size_t SqliteDb::cached_statement_count() const {
  std::lock_guard<std::mutex> lock(g_caches_mutex);
  auto cache = caches().find(db_);
  size_t count = 0;
  if (cache != caches().end())
    for (const auto& entry : cache->second.texts) count += entry.second.idle != nullptr;
  return count;
}

void SqliteDb::exec_script(const char* sql) {
  // One statement at a time, so that one that writes (a table not made yet) ends a read snapshot first.
  for (const char* rest = sql; rest != nullptr && *rest != '\0';) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, rest, -1, &stmt, &tail) != SQLITE_OK)
      throw StoreError(std::string("script: ") + sqlite3_errmsg(db_));
    rest = tail;
    if (stmt == nullptr) continue;  // blanks or a comment
    if ((snapshot_open_ || reads_kept_) &&
        (sqlite3_stmt_readonly(stmt) == 0 || is_transaction_control(stmt))) {
      leave_read_snapshot();
      note_change();
    }
    before_change(stmt);
    // A ROLLBACK TO leaves the transaction open, unseen by the rollback hook.
    if (is_rollback(stmt)) note_partial_rollback(db_);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
      std::string text = sqlite3_errmsg(db_);
      sqlite3_finalize(stmt);
      throw StoreError("script: " + text);
    }
    sqlite3_finalize(stmt);
  }
}

void SqliteDb::set_change_hook(void (*hook)()) { g_change_hook.store(hook); }

void SqliteDb::run_change_hook() {
  if (void (*hook)() = g_change_hook.load(std::memory_order_relaxed)) hook();
}

long long SqliteDb::last_insert_id() const { return sqlite3_last_insert_rowid(db_); }

void SqliteDb::began() {
  if (!on_begin_) return;
  try {
    on_begin_(*this);
  } catch (...) {
    note_change();
    // (Left alone when none is open, so that the failure's own code stays the connection's last.)
    if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    throw;
  }
}

SqliteDb::Transaction::Transaction(SqliteDb& db) : db_(db) {
  db_.leave_read_snapshot();
  db_.exec_script("BEGIN IMMEDIATE;");
  db_.began();
}

SqliteDb::Transaction::~Transaction() {
  if (done_) return;
  db_.note_change();
  sqlite3_exec(db_.handle(), "ROLLBACK;", nullptr, nullptr, nullptr);
}

void SqliteDb::Transaction::commit() {
  db_.exec_script("COMMIT;");
  done_ = true;
}

SqliteDb::Savepoint::Savepoint(SqliteDb& db) : db_(db) {
  db_.leave_read_snapshot();
  nested_ = sqlite3_get_autocommit(db_.handle()) == 0;
  db_.exec_script(nested_ ? "SAVEPOINT storecommon_savepoint;" : "BEGIN IMMEDIATE;");
  if (!nested_) db_.began();
}

SqliteDb::Savepoint::~Savepoint() {
  if (done_) return;
  db_.note_change();
  if (nested_) note_partial_rollback(db_.handle());
  sqlite3_exec(db_.handle(),
               nested_ ? "ROLLBACK TO storecommon_savepoint; RELEASE storecommon_savepoint;" : "ROLLBACK;",
               nullptr, nullptr, nullptr);
}

void SqliteDb::Savepoint::release() {
  db_.exec_script(nested_ ? "RELEASE storecommon_savepoint;" : "COMMIT;");
  done_ = true;
}

}  // namespace storecommon
