#include "lib/mgrs/compare_merge/dcl_arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Chunks grow from the first size to the last as the arena fills, so that a small session keeps little.
constexpr std::size_t k_first_chunk = 64 * 1024;
constexpr std::size_t k_last_chunk = 1024 * 1024;

// The word in front of every piece: its whole size in the arena (front included), what it holds, whether
// that is still alive, and whether it lives in an arena at all.
struct Front {
  std::uint32_t size;
  DCL_ArenaKind kind;
  std::uint8_t alive;
  std::uint8_t in_arena;
  std::uint8_t unused;
};
constexpr std::size_t k_front = sizeof(Front);
static_assert(k_front == 8, "one word in front of each piece");

std::size_t aligned(std::size_t size) { return (size + k_front - 1) / k_front * k_front; }

Front* front_of(const void* object) {
  return reinterpret_cast<Front*>(static_cast<char*>(const_cast<void*>(object)) - k_front);
}

// Chunks come straight from the system and go back to it whole; they are filled to their end, so they are
// mapped in at once rather than a page at a time.
char* map_chunk(std::size_t size) {
  void* chunk =
      mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (chunk == MAP_FAILED) throw std::bad_alloc();
  return static_cast<char*>(chunk);
}

void destroy(Front* front) {
  void* object = front + 1;
  if (front->kind == DCL_ARENA_BLOCK) dcl_arena_destroy_block(object);
  if (front->kind == DCL_ARENA_SOURCE) dcl_arena_destroy_source(object);
}

}  // namespace

DCL_Arena::~DCL_Arena() {
  // In the order made, chunk by chunk: the walk reads the chunks once from start to end.
  for (const Chunk& chunk : chunks_) {
    for (std::size_t at = 0; at < chunk.used;) {
      Front* front = reinterpret_cast<Front*>(chunk.start + at);
      at += front->size;
      if (front->alive) {
        front->alive = 0;
        destroy(front);
      }
    }
  }
  for (const Chunk& chunk : chunks_) munmap(chunk.start, chunk.size);
}

void* DCL_Arena::take(std::size_t size, DCL_ArenaKind kind) {
  if (size > UINT32_MAX - 2 * k_front) throw std::bad_alloc();
  size = aligned(k_front + size);
  if (chunks_.empty() || size > chunks_.back().size - chunks_.back().used) {
    const std::size_t next =
        chunks_.empty() ? k_first_chunk : std::min(2 * chunks_.back().size, k_last_chunk);
    const std::size_t chunk_size = std::max(size, next);
    chunks_.reserve(chunks_.size() + 1);
    // A piece larger than a chunk gets a mapping of its own, behind the current chunk, which is closed.
    chunks_.push_back({map_chunk(chunk_size), chunk_size, 0});
  }
  Chunk& chunk = chunks_.back();
  Front* front = reinterpret_cast<Front*>(chunk.start + chunk.used);
  chunk.used += size;
  *front = Front{static_cast<std::uint32_t>(size), kind, 1, 1, 0};
  return front + 1;
}

void* dcl_arena_allocate(std::size_t size, DCL_Arena* arena, DCL_ArenaKind kind) {
  if (arena != nullptr) return arena->take(size, kind);
  Front* front = static_cast<Front*>(std::malloc(k_front + size));
  if (front == nullptr) throw std::bad_alloc();
  *front = Front{0, kind, 1, 0, 0};
  return front + 1;
}

void dcl_arena_free(void* object) {
  if (object == nullptr) return;
  Front* front = front_of(object);
  if (front->in_arena)
    front->alive = 0;
  else
    std::free(front);
}

bool dcl_in_arena(const void* object) { return front_of(object)->in_arena != 0; }
