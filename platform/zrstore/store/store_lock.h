// The store lock around every entry point of the object model, a reader/writer lock. A call that only reads
// takes it shared, so that the reads of many sessions run at once (each on a reader connection of its own,
// store_connections.h); a call that changes anything, in the files or in memory, takes it exclusive and is
// alone in the model. Calls arrive from many worker threads, and a call may re-enter the model from a
// callback it runs: the owning thread's nested entries only count, and a read nested in a change is part
// of the change. A change never starts inside a read: the read's lock cannot be raised without letting
// other changes in mid-call, so that entry fails instead (see StoreGuard).
//
// Lock order: the store lock is the innermost lock of a server. The server may hold its own locks (its
// handle registry, while a replaced item goes; a login's) while it calls in, but nothing under the store
// lock waits on a lock of the server, on its worker pool or on a client: the locks of the model's own
// tables (open databases, installations, the home setting, statement caches, idle reader connections) come
// after it and never wait for it, and a callback the model runs (field-update notices of an edit) runs
// under the exclusive lock and must keep to the same rule.
#ifndef ZRSTORE_STORE_LOCK_H
#define ZRSTORE_STORE_LOCK_H

#include "platform/zrstore/store/store_lock_state.h"

namespace zrstore {

// The lock itself; only the guards below take it (tests probe it with try_lock).
class StoreLock {
 public:
  void lock_shared();
  void unlock_shared();
  void lock();
  void unlock();
  // Takes it exclusive when nobody holds it or waits to change; false otherwise.
  bool try_lock();
};
StoreLock& store_lock();

// Exclusive: for every entry point that changes the store or an object of the model. Inside a read it
// throws StoreError instead of waiting for itself. Inside a call (storecommon/call_clock.h) of a process
// that waits on a database server, the outermost guard waits for the lock no longer than the call's bound
// and then throws StoreError saying so: other calls hold it, which may be waiting on a database server that
// stopped.
class StoreGuard {
 public:
  StoreGuard();
  ~StoreGuard();
  StoreGuard(const StoreGuard&) = delete;
  StoreGuard& operator=(const StoreGuard&) = delete;
};

// Shared: for entry points that only read. The outermost one ends the thread's read call: the reader
// connections it used go back (store_connections.h). Its wait is bounded as StoreGuard's, but for
// `bounded` false: a destructor, which must not throw, waits as long as it takes.
class StoreReadGuard {
 public:
  explicit StoreReadGuard(bool bounded = true);
  ~StoreReadGuard();
  StoreReadGuard(const StoreReadGuard&) = delete;
  StoreReadGuard& operator=(const StoreReadGuard&) = delete;
};

// Lets other threads into the model while the calling thread does slow work that touches nothing shared
// (hashing a password), then takes the lock back as it held it. Only an entry point holding the lock once
// lets it go: an outer call that re-entered the model must not have its state change under it, so there the
// work is done under the lock. A read keeps its reader connections and their snapshot meanwhile.
class StoreUnlock {
 public:
  StoreUnlock();
  ~StoreUnlock();
  StoreUnlock(const StoreUnlock&) = delete;
  StoreUnlock& operator=(const StoreUnlock&) = delete;

 private:
  StoreHold released_;
};

}  // namespace zrstore

#endif  // ZRSTORE_STORE_LOCK_H
