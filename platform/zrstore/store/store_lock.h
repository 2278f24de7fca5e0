// The one re-entrant lock around every entry point of the object model. Calls arrive from many worker
// threads, and a call may re-enter the model from a callback it runs, so the owning thread may take it again.
#ifndef ZRSTORE_STORE_LOCK_H
#define ZRSTORE_STORE_LOCK_H

#include <mutex>

namespace zrstore {

// The mutex is taken only by StoreGuard and StoreUnlock: a thread holds it exactly while its depth below is
// above zero, so a re-entry only counts and the mutex itself needs no recursion of its own.
std::mutex& store_mutex();

// How many times the calling thread holds the store lock through StoreGuard.
int& store_lock_depth();

class StoreGuard {
 public:
  StoreGuard() : depth_(store_lock_depth()) {
    if (depth_ == 0) store_mutex().lock();
    ++depth_;
  }
  ~StoreGuard() {
    if (--depth_ == 0) store_mutex().unlock();
  }
  StoreGuard(const StoreGuard&) = delete;
  StoreGuard& operator=(const StoreGuard&) = delete;

 private:
  int& depth_;
};

// Lets other threads into the model while the calling thread does slow work that touches nothing shared
// (hashing a password). Only an entry point holding the lock once lets it go: an outer call that re-entered
// the model must not have its state change under it, so there the work is done under the lock.
class StoreUnlock {
 public:
  StoreUnlock() : released_(store_lock_depth() == 1) {
    if (released_) {
      store_lock_depth() = 0;
      store_mutex().unlock();
    }
  }
  ~StoreUnlock() {
    if (released_) {
      store_mutex().lock();
      store_lock_depth() = 1;
    }
  }
  StoreUnlock(const StoreUnlock&) = delete;
  StoreUnlock& operator=(const StoreUnlock&) = delete;

 private:
  bool released_;
};

}  // namespace zrstore

#endif  // ZRSTORE_STORE_LOCK_H
