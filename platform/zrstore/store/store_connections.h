// The connections of one database file of the store. One writer connection serves every call that holds
// the store lock exclusive (changes, and the reads inside them, which must see what the call changed) and
// anything that keeps a statement open between calls (a result set's cursor). Calls that hold the lock
// shared read through reader connections instead, one per thread, so that they run at once: a thread takes
// an idle reader (or opens one) at its first read of the file in a call, keeps it to the end of the call
// inside one read snapshot, so that the call sees the file in one state throughout, and then gives it back
// for the next call. The file is in write-ahead-log mode (the writer sets it), where readers and the writer
// never wait for each other. Reader connections are query-only: a call that only reads and still tried to
// write would fail rather than change the file without the exclusive lock. On the server an idle reader is
// checked before its reuse: one whose server closed it connects again, read-only as before (PgDb). There
// every connection holds a place of the installation's connection budget (connection_budget.h): a reader
// idle longer than the idle time-out is closed, and so is the longest idle one when another connection of
// the installation needs its place.
#ifndef ZRSTORE_STORE_CONNECTIONS_H
#define ZRSTORE_STORE_CONNECTIONS_H

#include "platform/storecommon/store_db.h"
#include "platform/zrstore/store/connection_budget.h"

#include <memory>
#include <mutex>
#include <vector>

namespace zrstore {

class StoreConnections : private ConnectionBudget::Holder {
 public:
  // Puts the writer's file into write-ahead-log mode; on the server gives the writer its place in the
  // budget. Throws StoreError when it cannot be read.
  explicit StoreConnections(std::unique_ptr<StoreDb> writer);
  ~StoreConnections();
  StoreConnections(const StoreConnections&) = delete;
  StoreConnections& operator=(const StoreConnections&) = delete;

  StoreDb& writer() const { return *writer_; }
  // The connection of the calling thread's call: inside a read its reader, else the writer. `owner` owns
  // this object (enable_shared_from_this) and is kept alive until the read ends.
  template <class Owner>
  StoreDb& current(const Owner& owner) const {
    if (StoreDb* known = known_connection()) return *known;
    return hold_reader(owner.shared_from_this());
  }

  // On the server: waits until no other connection holds the one row the statement locks (a SELECT ... FOR
  // SHARE of the row whose id is ?1), up to the lock time-out, on a reader connection in a transaction
  // that changes nothing and ends at once; nothing on SQLite. A change calls it before its own transaction,
  // with the store lock let go (StoreUnlock), so that a row another server holds (that server may have
  // stopped in the middle of its commit) holds up this one change only and never the process's other
  // calls. Throws PgError: its lock time-out (lock_timed_out) or a store failure.
  void wait_for_row(const char* sql, long long id) const;

  // Idle reader connections (for tests).
  size_t idle_readers() const;

 private:
  struct Idle {
    std::unique_ptr<StoreDb> reader;
    ConnectionBudget::Clock::time_point since;
  };
  void sweep(ConnectionBudget::Clock::time_point idle_since) override;
  bool close_one_idle() override;

  friend void end_read_call() noexcept;
  // The writer outside a read, the reader the read holds already, or null when it holds none yet.
  StoreDb* known_connection() const;
  StoreDb& hold_reader(std::shared_ptr<const void> owner) const;
  std::unique_ptr<StoreDb> take_reader() const;
  void give_back(std::unique_ptr<StoreDb> reader) const noexcept;

  std::unique_ptr<StoreDb> writer_;
  // The installation's budget on the server; null on SQLite.
  std::shared_ptr<ConnectionBudget> budget_;
  mutable std::mutex mutex_;
  // Oldest first.
  mutable std::vector<Idle> idle_;
};

// Ends the calling thread's read call: its readers leave their snapshots and go back. The outermost
// StoreReadGuard calls it.
void end_read_call() noexcept;

}  // namespace zrstore

#endif  // ZRSTORE_STORE_CONNECTIONS_H
