/*
 * Keeps hold and depth per thread, so guards update them without synchronisation.
 */
#include "platform/zrstore/store/store_lock_state.h"

namespace zrstore {

StoreLockState& store_lock_state() {
  thread_local StoreLockState state;
  return state;
}

}  // namespace zrstore
