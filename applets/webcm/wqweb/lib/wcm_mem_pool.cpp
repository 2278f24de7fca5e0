/*
 * Gives callers a reference-counted pool whose blocks all come from one storage area that the pool
 * owns. Most methods pass straight through to that area; joining strings and growing a text buffer
 * add their own size arithmetic. Blocks are not released singly here, and the area is deleted with
 * the pool, so pointers into it must not outlive the pool.
 */
#include "applets/webcm/wqweb/lib/wcm_mem_pool.h"

#include <cstdarg>
#include <cstring>

#include "applets/webcm/wqweb/lib/wcm_storage_area.h"

// The count starts at 1 for the creator, so one release() without an addref() destroys the pool.
WCM_MemPool::WCM_MemPool() : refcount_(1), storage_(new WCM_StorageArea) {}

WCM_MemPool::~WCM_MemPool() { delete storage_; }

void WCM_MemPool::addref() { ++refcount_; }

void WCM_MemPool::release() {
  if (refcount_ > 0 && --refcount_ == 0) {
    // Only a pool made with new may reach this; one on the stack must not have its last reference
    // released.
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
  // `count` must equal the number of strings passed, and none may be null. The arguments are
  // walked twice, to measure and to copy: "ab" and "c" total 3, so 4 bytes are taken.
  va_list args;
  va_start(args, count);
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
  const size_t used = buf != nullptr ? std::strlen(buf) : 0;
  // With "abc" in an 8-byte buffer, a need of 10 and an extra of 16, 14 bytes are required and the
  // buffer grows to 30.
  const size_t required = used + need + 1;
  if (size >= required) {
    return buf;
  }
  char* grown = static_cast<char*>(storage_->realloc(buf, buf != nullptr ? size : 0, required + extra));
  // On failure `size` keeps its old value and null is returned, so the caller should not overwrite
  // its only pointer unchecked.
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
