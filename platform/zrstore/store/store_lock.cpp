#include "platform/zrstore/store/store_lock.h"

namespace zrstore {

std::mutex& store_mutex() {
  static std::mutex mutex;
  return mutex;
}

int& store_lock_depth() {
  thread_local int depth = 0;
  return depth;
}

}  // namespace zrstore
