#include "platform/vcstore/base/stg.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

struct stg_area_t_struct {
  size_t chunk_size;
  std::vector<char*> chunks;  // chunks[0] is the first, standard-size chunk when there is one
  std::vector<size_t> sizes;  // the size of each chunk, for stg_wipe_delete_area
  char* next;                 // bump pointer inside the newest standard chunk
  size_t left;
};

namespace {

constexpr size_t kAlign = 16;
constexpr size_t kDefaultChunk = 8192;
// Requests above this never reach the heap: no caller needs a block near the address space.
constexpr size_t kMaxBlock = size_t{1} << 40;

bool is_heap(stg_area_t area) { return area == STG_HEAP_AREA; }

size_t round_up(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

// Adds a chunk of at least `need` bytes; a request larger than a standard chunk gets a chunk of its own,
// which does not become the bump chunk (the rest of the current chunk stays in use).
void* add_chunk_for(stg_area_t area, size_t need) {
  bool own = need > area->chunk_size;
  size_t size = own ? need : area->chunk_size;
  char* chunk = static_cast<char*>(std::aligned_alloc(kAlign, round_up(size)));
  if (!chunk) return nullptr;
  try {
    area->sizes.push_back(round_up(size));
    area->chunks.push_back(chunk);
  } catch (const std::bad_alloc&) {
    if (area->sizes.size() > area->chunks.size()) area->sizes.pop_back();
    std::free(chunk);
    return nullptr;
  }
  if (!own) {
    area->next = chunk + need;
    area->left = size - need;
  }
  return chunk;
}

}  // namespace

extern "C" {

stg_area_t stg_create_area(size_t chunk_size) {
  auto* area = new (std::nothrow) stg_area_t_struct{};
  if (!area) return nullptr;
  area->chunk_size = round_up(chunk_size == 0 ? kDefaultChunk : chunk_size);
  if (area->chunk_size > kMaxBlock) area->chunk_size = kDefaultChunk;
  return area;
}

void stg_delete_area(stg_area_t area) {
  if (!area || is_heap(area)) return;
  for (char* chunk : area->chunks) std::free(chunk);
  delete area;
}

void stg_wipe_delete_area(stg_area_t area) {
  if (!area || is_heap(area)) return;
  for (size_t i = 0; i < area->chunks.size(); ++i) explicit_bzero(area->chunks[i], area->sizes[i]);
  stg_delete_area(area);
}

void* stg_alloc(stg_area_t area, size_t size) {
  if (!area) return nullptr;
  if (is_heap(area)) return stg_malloc(size);
  if (size > kMaxBlock) return nullptr;
  size_t need = round_up(size == 0 ? 1 : size);
  if (need <= area->left) {
    void* block = area->next;
    area->next += need;
    area->left -= need;
    return block;
  }
  return add_chunk_for(area, need);
}

void* stg_realloc(stg_area_t area, void* old, size_t old_size, size_t new_size) {
  if (is_heap(area)) {
    void* block = stg_malloc(new_size);
    if (block && old) std::memcpy(block, old, old_size < new_size ? old_size : new_size);
    if (block) stg_free(old);
    return block;
  }
  void* block = stg_alloc(area, new_size);
  if (block && old) std::memcpy(block, old, old_size < new_size ? old_size : new_size);
  return block;
}

int stg_free_area(stg_area_t area, int flags) {
  if (!area) return 1072;
  if (is_heap(area)) return 0;
  // Every chunk holds at least chunk_size bytes, so the kept first chunk serves as the next bump chunk.
  size_t keep = flags == 0 && !area->chunks.empty() ? 1 : 0;
  for (size_t i = keep; i < area->chunks.size(); ++i) std::free(area->chunks[i]);
  area->chunks.resize(keep);
  area->sizes.resize(keep);
  if (keep) {
    area->next = area->chunks.front();
    area->left = area->chunk_size;
  } else {
    area->next = nullptr;
    area->left = 0;
  }
  return 0;
}

char* stg_area_strdup(stg_area_t area, const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(stg_alloc(area, n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

void* stg_malloc(size_t size) {
  if (size > kMaxBlock) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void stg_free(void* block) { std::free(block); }

}  // extern "C"
