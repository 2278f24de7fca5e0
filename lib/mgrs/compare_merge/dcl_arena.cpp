#include "lib/mgrs/compare_merge/dcl_arena.h"

#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t k_chunk = 256 * 1024;
// The word in front of an object, padded so that the object keeps the heap's alignment.
constexpr std::size_t k_front = alignof(std::max_align_t);

std::size_t aligned(std::size_t size) { return (size + k_front - 1) / k_front * k_front; }

DCL_Arena** front_of(const void* object) {
  return reinterpret_cast<DCL_Arena**>(static_cast<char*>(const_cast<void*>(object)) - k_front);
}

}  // namespace

DCL_Arena::~DCL_Arena() {
  for (void* chunk : chunks_) std::free(chunk);
}

void* DCL_Arena::allocate(std::size_t size) {
  size = aligned(size);
  if (size > left_) {
    // An object larger than a chunk gets a chunk of its own; the current chunk stays in use.
    const std::size_t chunk_size = size > k_chunk ? size : k_chunk;
    chunks_.reserve(chunks_.size() + 1);
    void* chunk = std::malloc(chunk_size);
    if (chunk == nullptr) throw std::bad_alloc();
    chunks_.push_back(chunk);
    if (chunk_size == size) return chunk;
    next_ = static_cast<char*>(chunk);
    left_ = chunk_size;
  }
  void* at = next_;
  next_ += size;
  left_ -= size;
  return at;
}

void* dcl_arena_allocate(std::size_t size, DCL_Arena* arena) {
  void* storage = arena != nullptr ? arena->allocate(k_front + size) : std::malloc(k_front + size);
  if (storage == nullptr) throw std::bad_alloc();
  *static_cast<DCL_Arena**>(storage) = arena;
  return static_cast<char*>(storage) + k_front;
}

void dcl_arena_free(void* object) {
  if (object != nullptr && *front_of(object) == nullptr) std::free(front_of(object));
}

DCL_Arena* dcl_arena_of(const void* object) { return *front_of(object); }
