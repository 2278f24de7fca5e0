#include "lib/mgrs/compare_merge/dcl_arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

// Chunks grow from the first size to the last as the arena fills, so that a small session keeps little.
constexpr std::size_t k_first_chunk = 64 * 1024;
constexpr std::size_t k_last_chunk = 1024 * 1024;
// The word in front of an object, padded so that the object keeps the heap's alignment.
constexpr std::size_t k_front = alignof(std::max_align_t);

std::size_t aligned(std::size_t size) { return (size + k_front - 1) / k_front * k_front; }

DCL_Arena** front_of(const void* object) {
  return reinterpret_cast<DCL_Arena**>(static_cast<char*>(const_cast<void*>(object)) - k_front);
}

// Chunks come straight from the system and go back to it whole; they are filled to their end, so they are
// mapped in at once rather than a page at a time.
void* map_chunk(std::size_t size) {
  void* chunk =
      mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (chunk == MAP_FAILED) throw std::bad_alloc();
  return chunk;
}

}  // namespace

DCL_Arena::~DCL_Arena() {
  for (const Chunk& chunk : chunks_) munmap(chunk.start, chunk.size);
}

void* DCL_Arena::allocate(std::size_t size) {
  size = aligned(size);
  if (size > left_) {
    const std::size_t next =
        chunks_.empty() ? k_first_chunk : std::min(2 * chunks_.back().size, k_last_chunk);
    // An object larger than a chunk gets a mapping of its own; the current chunk stays in use.
    const std::size_t chunk_size = size > next ? size : next;
    chunks_.reserve(chunks_.size() + 1);
    char* chunk = static_cast<char*>(map_chunk(chunk_size));
    chunks_.push_back({chunk, chunk_size});
    if (chunk_size == size) return chunk;
    next_ = chunk;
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
