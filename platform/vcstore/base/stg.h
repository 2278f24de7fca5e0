// stg: storage areas. An area hands out blocks by bumping through chunks taken from the heap; blocks are
// never freed one by one, everything goes at once with stg_free_area or stg_delete_area. The area value
// STG_HEAP_AREA (1) stands for the heap itself: its blocks come from stg_malloc and are released with
// stg_free. An area is used by one thread at a time.
#ifndef VCSTORE_STG_H
#define VCSTORE_STG_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct stg_area_t_struct* stg_area_t;

#define STG_HEAP_AREA ((stg_area_t)1)

// A new area whose chunks hold at least `chunk_size` bytes (0 takes a default); NULL when out of memory.
stg_area_t stg_create_area(size_t chunk_size);
// Releases the area and every block taken from it. NULL and STG_HEAP_AREA are ignored.
void stg_delete_area(stg_area_t area);
// The same after zeroing every chunk, for an area that held secrets (ours).
void stg_wipe_delete_area(stg_area_t area);
// `size` bytes aligned for any type, not cleared; NULL when none can be had or the area is NULL.
void* stg_alloc(stg_area_t area, size_t size);
// A block of `new_size` bytes holding the first `old_size` bytes of `old` (which may be NULL); the old block
// stays in the area (on the heap area it is released).
void* stg_realloc(stg_area_t area, void* old, size_t old_size, size_t new_size);
// Releases every block of the area. With `flags` 0 the first chunk is kept for reuse, otherwise every chunk
// goes back to the heap; either way the area stays usable. Answers 0, or 1072 for a NULL area.
int stg_free_area(stg_area_t area, int flags);
// A copy of `text` in the area; NULL for a NULL text or when out of memory.
char* stg_area_strdup(stg_area_t area, const char* text);
// The libraries' heap: `size` bytes (a zero size still gives a block), NULL when out of memory.
void* stg_malloc(size_t size);
void stg_free(void* block);

#ifdef __cplusplus
}
#endif

#endif
