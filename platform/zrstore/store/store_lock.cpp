#include "platform/zrstore/store/store_lock.h"

#include "platform/storecommon/store_db.h"
#include "platform/zrstore/store/store_connections.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace zrstore {

namespace {

// Readers count themselves in slots of their own, one cache line each, instead of in one shared counter:
// a fetch of thirty properties enters the model dozens of times, and sessions on all cores bumping one
// counter would pass its cache line between them on every entry and exit. A writer raises its flag, then
// waits until every slot is empty; a reader that finds the flag raised takes itself out again and waits.
// Both sides write their own word and then read the other's in one total order (sequentially consistent
// atomics), so that a reader and a writer never both pass. A waiting writer holds back new readers, so
// that a stream of reads never starves a change.
class SlottedLock {
 public:
  void lock_shared() {
    std::atomic<long>& slot = my_slot();
    for (;;) {
      slot.fetch_add(1);
      if (!writer_.load()) return;
      slot.fetch_sub(1);
      std::unique_lock<std::mutex> hold(mutex_);
      drained_.notify_all();  // the writer may be waiting for this slot
      writer_left_.wait(hold, [&] { return !writer_.load(); });
    }
  }

  void unlock_shared() {
    my_slot().fetch_sub(1);
    if (writer_.load()) {
      std::lock_guard<std::mutex> hold(mutex_);
      drained_.notify_all();
    }
  }

  void lock() {
    std::unique_lock<std::mutex> hold(mutex_);
    writer_left_.wait(hold, [&] { return !writer_.load(); });
    writer_.store(true);
    drained_.wait(hold, [&] { return readers() == 0; });
  }

  bool try_lock() {
    std::unique_lock<std::mutex> hold(mutex_, std::try_to_lock);
    if (!hold.owns_lock() || writer_.load()) return false;
    writer_.store(true);
    if (readers() == 0) return true;
    writer_.store(false);
    writer_left_.notify_all();
    return false;
  }

  void unlock() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      writer_.store(false);
    }
    writer_left_.notify_all();
  }

 private:
  static constexpr size_t kSlots = 64;
  struct alignas(64) Slot {
    std::atomic<long> readers{0};
  };

  std::atomic<long>& my_slot() {
    static std::atomic<size_t> next{0};
    thread_local const size_t mine = next.fetch_add(1, std::memory_order_relaxed) % kSlots;
    return slots_[mine].readers;
  }

  long readers() const {
    long total = 0;
    for (const Slot& s : slots_) total += s.readers.load();
    return total;
  }

  Slot slots_[kSlots];
  alignas(64) std::atomic<bool> writer_{false};
  std::mutex mutex_;
  // Readers and writers waiting for the writer to leave; the writer waiting for the readers to drain.
  std::condition_variable writer_left_;
  std::condition_variable drained_;
};

SlottedLock& the_lock() {
  // Never destroyed: a call may end during the program's exit.
  static SlottedLock* lock = new SlottedLock();
  return *lock;
}

}  // namespace

void StoreLock::lock_shared() { the_lock().lock_shared(); }
void StoreLock::unlock_shared() { the_lock().unlock_shared(); }
void StoreLock::lock() { the_lock().lock(); }
void StoreLock::unlock() { the_lock().unlock(); }
bool StoreLock::try_lock() { return the_lock().try_lock(); }

StoreLock& store_lock() {
  static StoreLock lock;
  return lock;
}

StoreGuard::StoreGuard() {
  StoreLockState& state = store_lock_state();
  if (state.depth == 0) {
    the_lock().lock();
    state.hold = StoreHold::kExclusive;
  } else if (state.hold == StoreHold::kShared) {
    throw StoreError("a change of the store was entered from a call that only reads");
  }
  ++state.depth;
}

StoreGuard::~StoreGuard() {
  StoreLockState& state = store_lock_state();
  if (--state.depth == 0) {
    state.hold = StoreHold::kNone;
    the_lock().unlock();
  }
}

StoreReadGuard::StoreReadGuard() {
  StoreLockState& state = store_lock_state();
  if (state.depth == 0) {
    the_lock().lock_shared();
    state.hold = StoreHold::kShared;
  }
  ++state.depth;
}

StoreReadGuard::~StoreReadGuard() {
  StoreLockState& state = store_lock_state();
  if (state.depth == 1 && state.hold == StoreHold::kShared) {
    // Still inside the read: what ending it runs (a database closed with its last holder) may enter again.
    end_read_call();
  }
  if (--state.depth == 0) {
    const StoreHold held = state.hold;
    state.hold = StoreHold::kNone;
    if (held == StoreHold::kShared)
      the_lock().unlock_shared();
    else
      the_lock().unlock();
  }
}

StoreUnlock::StoreUnlock() : released_(StoreHold::kNone) {
  StoreLockState& state = store_lock_state();
  if (state.depth != 1) return;
  released_ = state.hold;
  state.depth = 0;
  state.hold = StoreHold::kNone;
  if (released_ == StoreHold::kShared)
    the_lock().unlock_shared();
  else
    the_lock().unlock();
}

StoreUnlock::~StoreUnlock() {
  if (released_ == StoreHold::kNone) return;
  if (released_ == StoreHold::kShared)
    the_lock().lock_shared();
  else
    the_lock().lock();
  StoreLockState& state = store_lock_state();
  state.depth = 1;
  state.hold = released_;
}

}  // namespace zrstore
