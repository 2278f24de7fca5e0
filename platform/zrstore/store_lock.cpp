#include "platform/zrstore/store_lock.h"

namespace zrstore {

std::recursive_mutex& store_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

}  // namespace zrstore
