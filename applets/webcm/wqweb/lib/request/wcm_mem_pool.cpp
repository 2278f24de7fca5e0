/*
 * Puts reference counting, string joining and locked whole-file access on top of one storage area,
 * which the pool makes in its constructor and deletes in its destructor. A data file's lock is
 * named by its path plus ".pid". A read that takes the lock leaves it held and hands out its id;
 * the write given that id releases it.
 */
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"

#include <cstdarg>
#include <cstring>

#include "applets/webcm/wqweb/lib/request/wcm_storage_area.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/base/vcs_clock.h"
#include "platform/vcstore/site/server_lock.h"

namespace {

constexpr int k_lock_attempts = 10;
constexpr size_t k_lock_path_size = 1024;
constexpr char k_lock_suffix[] = ".pid";

// "<path>.pid" in buf; false when it does not fit, which no lock may be taken for.
bool lock_path(const char* path, char (&buf)[k_lock_path_size]) {
  const size_t length = std::strlen(path);
  // The suffix's sizeof is 5 because it counts the terminator, so a path of 1019 characters just
  // fits (1019 + 5 = 1024) and one of 1020 does not.
  if (length + sizeof k_lock_suffix > sizeof buf) {
    return false;
  }
  std::memcpy(buf, path, length);
  std::memcpy(buf + length, k_lock_suffix, sizeof k_lock_suffix);
  return true;
}

}  // namespace

WCM_MemPool::WCM_MemPool() : refcount_(1), storage_(new WCM_StorageArea) {}

WCM_MemPool::~WCM_MemPool() { delete storage_; }

void WCM_MemPool::addref() { ++refcount_; }

void WCM_MemPool::release() {
  if (refcount_ > 0 && --refcount_ == 0) {
    // A counted pool must therefore come from new, and a holder may not touch it after its own
    // release().
    delete this;
  }
}

void* WCM_MemPool::alloc(unsigned int n) { return storage_->alloc(n); }

char* WCM_MemPool::charalloc(unsigned int n) { return static_cast<char*>(storage_->alloc(n)); }

void* WCM_MemPool::calloc(unsigned int n) {
  void* block = storage_->alloc(n);
  if (block != nullptr) {
    std::memset(block, 0, n);
  }
  return block;
}

void* WCM_MemPool::realloc(void* old, unsigned int old_size, unsigned int new_size) {
  return storage_->realloc(old, old_size, new_size);
}

char* WCM_MemPool::strdup(const char* s) { return storage_->strdup(s); }

char* WCM_MemPool::strcat(int count, ...) {
  va_list args;
  va_start(args, count);
  // Measures first and copies in a second pass, so one block is enough: "a", "" and "bc" give a
  // total of 3 and a block of 4. Each pass needs its own va_start.
  size_t total = 0;
  for (int i = 0; i < count; ++i) {
    total += std::strlen(va_arg(args, const char*));
  }
  va_end(args);
  char* joined = static_cast<char*>(storage_->alloc(total + 1));
  if (joined == nullptr) {
    return nullptr;
  }
  char* end = joined;
  va_start(args, count);
  for (int i = 0; i < count; ++i) {
    const char* s = va_arg(args, const char*);
    const size_t length = std::strlen(s);
    std::memcpy(end, s, length);
    end += length;
  }
  va_end(args);
  *end = '\0';
  return joined;
}

char* WCM_MemPool::ensure_room(char* buf, unsigned int& size, unsigned int need, unsigned int extra) {
  // For "abc" in 10 bytes, a need of 6 fits exactly (3 + 6 + 1), while 7 needs 11 and with 256
  // extra gets a block of 267. When the pool cannot grow it, the result is null and `size` keeps
  // its old value.
  const size_t used = buf != nullptr ? std::strlen(buf) : 0;
  const size_t required = used + need + 1;
  if (size >= required) {
    return buf;
  }
  char* grown = static_cast<char*>(storage_->realloc(buf, buf != nullptr ? size : 0, required + extra));
  if (grown != nullptr) {
    size = static_cast<unsigned int>(required + extra);
  }
  return grown;
}

void* WCM_MemPool::flex_alloc(unsigned int elem_size, int initial_count, int increment) {
  return storage_->flex_alloc(elem_size, initial_count, increment);
}

void* WCM_MemPool::flex_ensure_room(void* array, int index) {
  return storage_->flex_ensure_room(array, index);
}

void WCM_MemPool::free() { storage_->free_all(); }

stg_area_t WCM_MemPool::get_area() { return storage_->area(); }

int WCM_MemPool::lock_file(const char* path) {
  char lock[k_lock_path_size];
  if (!lock_path(path, lock)) {
    return -1;
  }
  int result = -1;
  for (int attempt = 0; attempt < k_lock_attempts; ++attempt) {
    int unused = 0;
    result = server_lock_set(lock, &unused);
    if (result >= 0) {
      return result;
    }
    vcstore_sleep(1);
  }
  return result;
}

void WCM_MemPool::unlock_file(const char* path, int lock_id) {
  char lock[k_lock_path_size];
  if (lock_path(path, lock)) {
    server_lock_clear(lock, lock_id);
  }
}

char* WCM_MemPool::read_file(const char* path, bool flag, bool take_lock, int& lock_id) {
  if (take_lock) {
    lock_id = lock_file(path);
    if (lock_id < 0) {
      return nullptr;
    }
  }
  // A failed read returns null with the lock still held, so a caller that asked for the lock tells
  // the two failures apart by the sign of lock_id. Without take_lock, lock_id is left as it was.
  return strutl_read(storage_->area(), path, flag, 1, 0);
}

bool WCM_MemPool::write_file(const char* path, const char* data, bool flag, int lock_id) {
  if (lock_id < 0) {
    lock_id = lock_file(path);
    if (lock_id < 0) {
      return false;
    }
  }
  const int result = strutl_write(data, path, flag, 1);
  // Comes before the result is looked at, so a failed write does not leave the file locked.
  unlock_file(path, lock_id);
  return result == 0;
}
