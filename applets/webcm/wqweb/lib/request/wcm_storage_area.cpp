/*
 * Wraps one storage area and builds growable arrays in it, each with its header just in front of
 * element 0. Growing makes a new block and leaves the old one in the area, so callers have to go
 * on with the returned pointer.
 */
#include "applets/webcm/wqweb/lib/request/wcm_storage_area.h"

#include <cstring>

namespace {

constexpr unsigned k_area_block_size = 2048;

enum FlexWord { k_elem_size = 0, k_capacity = 1, k_increment = 2 };

}  // namespace

WCM_StorageArea::WCM_StorageArea() : area_(stg_create_area(k_area_block_size)) {}

WCM_StorageArea::~WCM_StorageArea() { stg_delete_area(area_); }

void* WCM_StorageArea::alloc(size_t n) { return stg_alloc(area_, n); }

void* WCM_StorageArea::realloc(void* old, size_t old_size, size_t new_size) {
  return stg_realloc(area_, old, old_size, new_size);
}

void WCM_StorageArea::free_all() { stg_free_area(area_, 0); }

char* WCM_StorageArea::strdup(const char* s) { return stg_area_strdup(area_, s); }

void* WCM_StorageArea::flex_alloc(uint32_t elem_size, int initial_count, int increment) {
  const uint32_t step = increment < 1 ? 1 : static_cast<uint32_t>(increment);
  const uint32_t count = initial_count < 0 ? 0 : static_cast<uint32_t>(initial_count);
  // Rounds up to whole steps: 5 elements with a step of 4 give 8. A count of 0 gives a block with
  // only the header.
  const uint32_t capacity = (count + step - 1) / step * step;
  char* block = static_cast<char*>(alloc(size_t{elem_size} * capacity + k_flex_header_size));
  if (block == nullptr) {
    return nullptr;
  }
  uint32_t* header = reinterpret_cast<uint32_t*>(block);
  header[k_elem_size] = elem_size;
  header[k_capacity] = capacity;
  header[k_increment] = step;
  return block + k_flex_header_size;
}

void* WCM_StorageArea::flex_ensure_room(void* array, int index) {
  const uint32_t* header = wcm_flex_header(array);
  const uint32_t capacity = header[k_capacity];
  // A negative index is treated like one that already has room.
  if (index < 0 || static_cast<uint32_t>(index) < capacity) {
    return array;
  }
  const uint32_t step = header[k_increment];
  // Index 8 with step 4 gives (8 + 4) / 4 * 4 = 12, so the index always fits.
  const uint32_t grown = (static_cast<uint32_t>(index) + step) / step * step;
  const size_t elem_size = header[k_elem_size];
  char* block = static_cast<char*>(alloc(elem_size * grown + k_flex_header_size));
  if (block == nullptr) {
    // The old array is untouched, so the caller should keep its pointer until this result is
    // known.
    return nullptr;
  }
  // Header and elements are copied together; only the capacity changes, and the new elements are
  // left unset.
  std::memcpy(block, header, elem_size * capacity + k_flex_header_size);
  reinterpret_cast<uint32_t*>(block)[k_capacity] = grown;
  return block + k_flex_header_size;
}
