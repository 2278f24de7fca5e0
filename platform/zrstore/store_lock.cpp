/*
 * Owns the process-wide recursive mutex, built on first use, and a per-thread depth counter.
 */
#include "platform/zrstore/store_lock.h"

namespace zrstore {

std::recursive_mutex& store_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

int& store_lock_depth() {
  thread_local int depth = 0;
  return depth;
}

}  // namespace zrstore
