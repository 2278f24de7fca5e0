// One storage area of the version-control libraries, held for a WCM_MemPool. Blocks are bumped from the area
// and are never released one by one: they all go when the area is emptied or deleted.
//
// Growable ("flex") arrays are one block: a 16-byte header of four 32-bit words, then the elements. Callers
// hold a pointer to element 0 and keep their own element count beside it.
//   word 0  element size in bytes
//   word 1  capacity in elements
//   word 2  growth increment in elements (at least 1)
//   word 3  not set here; carried over when the array grows
#ifndef WQWEB_WCM_STORAGE_AREA_H
#define WQWEB_WCM_STORAGE_AREA_H

#include <cstddef>
#include <cstdint>

#include "platform/vcstore/base/stg.h"

class WCM_StorageArea {
 public:
  static constexpr size_t k_flex_header_size = 16;

  WCM_StorageArea();
  ~WCM_StorageArea();
  WCM_StorageArea(const WCM_StorageArea&) = delete;
  WCM_StorageArea& operator=(const WCM_StorageArea&) = delete;

  void* alloc(size_t n);
  // A new block of new_size bytes holding the first old_size bytes of old (when old is not NULL); old stays.
  void* realloc(void* old, size_t old_size, size_t new_size);
  // Releases every block; the area stays usable.
  void free_all();
  char* strdup(const char* s);

  // Element 0 of a new flex array whose capacity is the initial count rounded up to the increment.
  void* flex_alloc(uint32_t elem_size, int initial_count, int increment);
  // The array itself when it has room for element `index`, else a grown copy (the old block stays).
  void* flex_ensure_room(void* array, int index);

  stg_area_t area() const { return area_; }

 private:
  stg_area_t area_;
};

// The header words of a flex array, read through its element-0 pointer.
inline uint32_t* wcm_flex_header(void* array) {
  return reinterpret_cast<uint32_t*>(static_cast<char*>(array) - WCM_StorageArea::k_flex_header_size);
}

#endif  // WQWEB_WCM_STORAGE_AREA_H
