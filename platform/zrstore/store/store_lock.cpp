#include "platform/zrstore/store/store_lock.h"

#include "platform/storecommon/call_clock.h"
#include "platform/storecommon/store_db.h"
#include "platform/zrstore/store/store_connections.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>

namespace zrstore {

namespace {

// Readers count themselves in slots of their own, one cache line each, instead of in one shared counter:
// a fetch of thirty properties enters the model dozens of times, and sessions on all cores bumping one
// counter would pass its cache line between them on every entry and exit. A writer raises its flag, then
// waits until every slot is empty; a reader that finds the flag raised takes itself out again and waits.
// Both sides write their own word and then read the other's in one total order (sequentially consistent
// atomics), so that a reader and a writer never both pass. A waiting writer holds back new readers, so
// that a stream of reads never starves a change.
//
// A wait for the lock ends at the calling call's deadline (CallClock), so that a call queued behind another
// that waits on its database server is answered within its own bound: false then, the lock not taken.
// How long a wait for the lock may last: asked only when the lock is not free at once, so that its first
// question marks the start of the wait.
struct LockWait {
  using Clock = storecommon::CallClock::Clock;
  bool bounded;
  bool waited = false;
  Clock::time_point began{};

  Clock::time_point until() {
    waited = true;
    began = Clock::now();
    const double bound = storecommon::CallClock::answer_bound();
    return bounded && bound > 0 && storecommon::CallClock::running() ? storecommon::CallClock::deadline(bound)
                                                                     : Clock::time_point::max();
  }
};

class SlottedLock {
 public:
  using Deadline = storecommon::CallClock::Clock::time_point;

  bool lock_shared(LockWait& wait) {
    std::atomic<long>& slot = my_slot();
    Deadline until = Deadline::max();
    for (bool first = true;; first = false) {
      slot.fetch_add(1);
      if (!writer_.load()) return true;
      slot.fetch_sub(1);
      if (first) until = wait.until();
      std::unique_lock<std::mutex> hold(mutex_);
      drained_.notify_all();  // the writer may be waiting for this slot
      if (!writer_left_.wait_until(hold, until, [&] { return !writer_.load(); })) return false;
    }
  }

  void unlock_shared() {
    my_slot().fetch_sub(1);
    if (writer_.load()) {
      std::lock_guard<std::mutex> hold(mutex_);
      drained_.notify_all();
    }
  }

  bool lock(LockWait& wait) {
    std::unique_lock<std::mutex> hold(mutex_);
    Deadline until = Deadline::max();
    bool asked = false;
    const auto deadline = [&] {
      if (!asked) until = wait.until();
      asked = true;
      return until;
    };
    if (writer_.load() && !writer_left_.wait_until(hold, deadline(), [&] { return !writer_.load(); }))
      return false;
    writer_.store(true);
    if (readers() != 0 && !drained_.wait_until(hold, deadline(), [&] { return readers() == 0; })) {
      writer_.store(false);
      hold.unlock();
      writer_left_.notify_all();
      return false;
    }
    return true;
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

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// Takes the lock as `hold` says, or throws StoreError once the call's bound (CallClock) has passed
// (`bounded`; the lock is taken back after work done without it, and in destructors, unbounded). The wait
// counts against the call's bound.
void take(StoreHold hold, bool bounded) {
  LockWait wait{bounded};
  const bool taken = hold == StoreHold::kShared ? the_lock().lock_shared(wait) : the_lock().lock(wait);
  if (wait.waited) storecommon::CallClock::waited_since(wait.began);
  if (!taken)
    throw StoreError("other calls of this server held the store for " +
                     seconds_text(storecommon::CallClock::answer_bound()) +
                     " s, the most a call waits for it (ZRSTORE_PG_STATEMENT_TIMEOUT and "
                     "ZRSTORE_PG_ANSWER_MARGIN): try again later");
}

}  // namespace

void StoreLock::lock_shared() {
  LockWait wait{false};
  the_lock().lock_shared(wait);
}
void StoreLock::unlock_shared() { the_lock().unlock_shared(); }
void StoreLock::lock() {
  LockWait wait{false};
  the_lock().lock(wait);
}
void StoreLock::unlock() { the_lock().unlock(); }
bool StoreLock::try_lock() { return the_lock().try_lock(); }

StoreLock& store_lock() {
  static StoreLock lock;
  return lock;
}

StoreGuard::StoreGuard() {
  StoreLockState& state = store_lock_state();
  if (state.depth == 0) {
    take(StoreHold::kExclusive, true);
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

StoreReadGuard::StoreReadGuard(bool bounded) {
  StoreLockState& state = store_lock_state();
  if (state.depth == 0) {
    take(StoreHold::kShared, bounded);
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
  take(released_, false);
  StoreLockState& state = store_lock_state();
  state.depth = 1;
  state.hold = released_;
}

}  // namespace zrstore
