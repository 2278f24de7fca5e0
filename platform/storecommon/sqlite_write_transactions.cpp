#include "platform/storecommon/sqlite_write_transactions.h"

#include <sqlite3.h>

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace storecommon {
namespace {

// Serials of every connection, never reused: a connection opened later at the same address starts afresh.
std::atomic<unsigned long long> g_serials{0};

std::mutex g_mutex;

// Each watched connection's serial.
std::unordered_map<sqlite3*, unsigned long long>& serials() {
  static auto* all = new std::unordered_map<sqlite3*, unsigned long long>();
  return *all;
}

void next_serial(sqlite3* db) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto found = serials().find(db);
  if (found != serials().end()) found->second = ++g_serials;
}

int on_commit(void* db) {
  next_serial(static_cast<sqlite3*>(db));
  return 0;
}

void on_rollback(void* db) { next_serial(static_cast<sqlite3*>(db)); }

}  // namespace

bool holds_write_transaction(sqlite3* db) { return sqlite3_txn_state(db, "main") == SQLITE_TXN_WRITE; }

unsigned long long write_transaction_serial(sqlite3* db) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto found = serials().find(db);
  // An unwatched connection's transactions cannot be told apart: a serial of its own each time.
  return found != serials().end() ? found->second : ++g_serials;
}

void watch_write_transactions(sqlite3* db) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    serials()[db] = ++g_serials;
  }
  sqlite3_commit_hook(db, &on_commit, db);
  sqlite3_rollback_hook(db, &on_rollback, db);
}

void note_partial_rollback(sqlite3* db) { next_serial(db); }

void forget_write_transactions(sqlite3* db) {
  sqlite3_commit_hook(db, nullptr, nullptr);
  sqlite3_rollback_hook(db, nullptr, nullptr);
  std::lock_guard<std::mutex> lock(g_mutex);
  serials().erase(db);
}

}  // namespace storecommon
