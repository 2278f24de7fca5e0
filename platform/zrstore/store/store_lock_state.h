// How the calling thread holds the store lock (store_lock.h). Apart from the lock, so that what the guards
// call as a read ends (store_connections.h) can ask it without needing the guards.
#ifndef ZRSTORE_STORE_LOCK_STATE_H
#define ZRSTORE_STORE_LOCK_STATE_H

namespace zrstore {

// How the calling thread holds the store lock, and how deep in nested entries it is.
enum class StoreHold { kNone, kShared, kExclusive };
struct StoreLockState {
  int depth = 0;
  StoreHold hold = StoreHold::kNone;
};
StoreLockState& store_lock_state();

}  // namespace zrstore

#endif  // ZRSTORE_STORE_LOCK_STATE_H
