#include "platform/zrstore/store/store_connections.h"

#include "platform/zrstore/store/store_lock_state.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

namespace zrstore {

namespace {

// Readers kept idle per file; more than this many reads at once open readers that close after their call.
constexpr size_t kMaxIdleReaders = 32;

// The readers the calling thread holds in its current read call, with the owners of their connections.
struct Held {
  const StoreConnections* connections;
  std::unique_ptr<StoreDb> reader;
  std::shared_ptr<const void> owner;
};

std::vector<Held>& held_readers() {
  thread_local std::vector<Held> held;
  return held;
}

}  // namespace

StoreConnections::StoreConnections(std::unique_ptr<StoreDb> writer) : writer_(std::move(writer)) {
  if (PgDb* pg = writer_->pg()) {
    budget_ = ConnectionBudget::of(pg->conninfo());
    pg->set_place(budget_->take(ConnectionBudget::Use::kWriter));
    budget_->add_holder(this);
    return;
  }
  writer_->exec_script("PRAGMA journal_mode = WAL;");
}

StoreConnections::~StoreConnections() {
  if (budget_) budget_->remove_holder(this);
}

StoreDb* StoreConnections::known_connection() const {
  if (store_lock_state().hold != StoreHold::kShared) return writer_.get();
  for (const Held& h : held_readers())
    if (h.connections == this) return h.reader.get();
  return nullptr;
}

StoreDb& StoreConnections::hold_reader(std::shared_ptr<const void> owner) const {
  std::unique_ptr<StoreDb> reader = take_reader();
  reader->begin_read_snapshot();
  std::vector<Held>& held = held_readers();
  held.push_back(Held{this, std::move(reader), std::move(owner)});
  return *held.back().reader;
}

std::unique_ptr<StoreDb> StoreConnections::take_reader() const {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!idle_.empty()) {
      std::unique_ptr<StoreDb> reader = std::move(idle_.back().reader);
      idle_.pop_back();
      return reader;
    }
  }
  if (const PgDb* pg = writer_->pg()) {
    std::shared_ptr<void> place = budget_->take(ConnectionBudget::Use::kReader);
    if (!place)
      throw StoreError("every one of the " + std::to_string(budget_->most()) +
                       " connections this process may hold to the database server is in use "
                       "(ZRSTORE_PG_MAX_CONNECTIONS): try again later");
    // Part of the connection's setup, so that a reader connected again after its server came back is
    // read-only too.
    std::unique_ptr<PgDb> reader = pg->connect_again("SET default_transaction_read_only = on");
    reader->set_place(std::move(place));
    return std::make_unique<StoreDb>(std::move(reader));
  }
  // Only its thread uses a reader while it holds it: SQLite need not lock it again on every call.
  auto reader = std::make_unique<StoreDb>(
      SqliteDb::open(writer_->sqlite()->path(), false, SqliteDb::Locking::kCallerSerialises));
  reader->exec_script("PRAGMA query_only = 1;");
  return reader;
}

void StoreConnections::give_back(std::unique_ptr<StoreDb> reader) const noexcept {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (idle_.size() >= kMaxIdleReaders) return;
    try {
      idle_.push_back(Idle{std::move(reader), ConnectionBudget::Clock::now()});
    } catch (...) {
      // Out of memory: the reader closes instead.
      return;
    }
  }
  if (budget_) budget_->returned_idle();
}

void StoreConnections::sweep(ConnectionBudget::Clock::time_point idle_since) {
  std::vector<Idle> closing;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto fresh =
        std::find_if(idle_.begin(), idle_.end(), [&](const Idle& i) { return i.since >= idle_since; });
    closing.assign(std::make_move_iterator(idle_.begin()), std::make_move_iterator(fresh));
    idle_.erase(idle_.begin(), fresh);
  }
  // Closed outside the lock: a close says goodbye to the server.
}

bool StoreConnections::close_one_idle() {
  std::unique_ptr<StoreDb> closing;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (idle_.empty()) return false;
    closing = std::move(idle_.front().reader);
    idle_.erase(idle_.begin());
  }
  return true;
}

void StoreConnections::wait_for_row(const char* sql, long long id) const {
  if (!writer_->is_pg()) return;
  // A reader whose wait failed closes instead of going back.
  std::unique_ptr<StoreDb> reader = take_reader();
  {
    PgDb::Transaction waiting(*reader->pg());
    // A reader's transactions are read-only unless they say otherwise, and a row lock needs a writable one.
    reader->exec_script("SET TRANSACTION READ WRITE");
    StoreStmt s(*reader, sql);
    s.bind(1, id);
    s.step();
  }
  give_back(std::move(reader));
}

size_t StoreConnections::idle_readers() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return idle_.size();
}

void end_read_call() noexcept {
  std::vector<Held>& held = held_readers();
  // What a reader's owner runs as it goes may read again and hold another: until none is left.
  while (!held.empty()) {
    Held last = std::move(held.back());
    held.pop_back();
    last.reader->end_read_snapshot();
    last.connections->give_back(std::move(last.reader));
  }
}

}  // namespace zrstore
