// The one re-entrant lock around every entry point of the object model. Calls arrive from many worker
// threads, and a call may re-enter the model from a callback it runs, so the owning thread may take it again.
#pragma once

#include <mutex>

namespace zrstore {

std::recursive_mutex& store_mutex();

class StoreGuard {
 public:
  StoreGuard() : lock_(store_mutex()) {}

 private:
  std::lock_guard<std::recursive_mutex> lock_;
};

}  // namespace zrstore
