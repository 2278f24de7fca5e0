// Storage areas: blocks stay apart and aligned across chunks, freeing keeps the area usable, the heap value.
#include "platform/vcstore/base/stg.h"

#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// 16 is the alignment the area rounds its blocks to.
bool aligned(const void* p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; }

TEST(StgArea, BlocksAreAlignedAndKeepTheirBytesAcrossChunks) {
  struct Case {
    const char* name;
    size_t chunk;
    std::vector<size_t> sizes;
  };
  // With 64-byte chunks, a 40-byte request rounds up to 48 and leaves 16, so each further one
  // needs a new chunk. The 1000-byte request rounds to 1008 and gets a chunk of its own, while the
  // 8-byte blocks around it share the first chunk. A zero size still takes 16 bytes, which keeps
  // the addresses distinct.
  const Case cases[] = {
      {"small blocks in one chunk", 2048, {1, 2, 3, 15, 16, 17}},
      {"blocks spilling into new chunks", 64, {40, 40, 40, 40, 40}},
      {"a block larger than a chunk between small ones", 64, {8, 1000, 8, 8}},
      {"zero-size blocks are distinct", 2048, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stg_area_t area = stg_create_area(c.chunk);
    ASSERT_NE(area, nullptr);
    std::vector<unsigned char*> blocks;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      auto* b = static_cast<unsigned char*>(stg_alloc(area, c.sizes[i]));
      ASSERT_NE(b, nullptr);
      EXPECT_TRUE(aligned(b));
      // Each block is filled with its own number, and the check waits until all are filled, so an
      // overlap shows up as a wrong byte.
      std::memset(b, static_cast<int>(i + 1), c.sizes[i]);
      for (unsigned char* other : blocks) EXPECT_NE(other, b);
      blocks.push_back(b);
    }
    for (size_t i = 0; i < c.sizes.size(); ++i)
      for (size_t j = 0; j < c.sizes[i]; ++j) ASSERT_EQ(blocks[i][j], i + 1);
    stg_delete_area(area);
  }
}

TEST(StgArea, FreeingEverythingLeavesTheAreaUsable) {
  // 0 keeps the first chunk for reuse, 1 gives every chunk back; allocation has to work after
  // both.
  for (int flags : {0, 1}) {
    SCOPED_TRACE(flags);
    stg_area_t area = stg_create_area(2048);
    // Each request rounds up to 112 bytes, so 18 fit in a 2048-byte chunk and 100 of them spread
    // over 6 chunks.
    for (int i = 0; i < 100; ++i) ASSERT_NE(stg_alloc(area, 100), nullptr);
    EXPECT_EQ(stg_free_area(area, flags), 0);
    char* copy = stg_area_strdup(area, "still here");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "still here");
    for (int i = 0; i < 100; ++i) ASSERT_NE(stg_alloc(area, 100), nullptr);
    stg_delete_area(area);
  }
}

TEST(StgArea, GrowingCopiesTheOldBytes) {
  stg_area_t area = stg_create_area(64);
  char* block = static_cast<char*>(stg_alloc(area, 6));
  std::memcpy(block, "abcde", 6);
  // 500 rounds up to 512, more than a 64-byte chunk, so the bytes move to a separate chunk. The
  // old block stays in the area until it is deleted.
  char* grown = static_cast<char*>(stg_realloc(area, block, 6, 500));
  ASSERT_NE(grown, nullptr);
  EXPECT_STREQ(grown, "abcde");
  stg_delete_area(area);
}

TEST(StgArea, TheHeapValueAllocatesFromTheHeap) {
  char* copy = stg_area_strdup(STG_HEAP_AREA, "on the heap");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "on the heap");
  // On the heap value this call releases nothing, so the copy is still valid and needs its own
  // stg_free.
  EXPECT_EQ(stg_free_area(STG_HEAP_AREA, 0), 0);
  stg_free(copy);
  // The heap form frees the 4-byte block once the copy is made, which leaves only the grown one to
  // free.
  void* grown = stg_realloc(STG_HEAP_AREA, stg_malloc(4), 4, 64);
  EXPECT_NE(grown, nullptr);
  stg_free(grown);
}

TEST(StgArea, ImpossibleRequestsGiveNull) {
  stg_area_t area = stg_create_area(2048);
  // The size limit is tested before rounding up; SIZE_MAX plus 15 would wrap round and end up as a
  // request for 0 bytes.
  EXPECT_EQ(stg_alloc(area, SIZE_MAX), nullptr);
  EXPECT_EQ(stg_alloc(nullptr, 8), nullptr);
  EXPECT_EQ(stg_area_strdup(area, nullptr), nullptr);
  EXPECT_EQ(stg_malloc(SIZE_MAX - 8), nullptr);
  EXPECT_EQ(stg_free_area(nullptr, 0), 1072);
  stg_delete_area(area);
}

// Wiping clears chunks of every size, including one kept by stg_free_area and one larger than a chunk (the
// leak check sees that all of them go).
TEST(StgArea, WipedAreaGoesWithEveryChunk) {
  stg_area_t area = stg_create_area(64);
  ASSERT_NE(stg_area_strdup(area, "secret"), nullptr);
  EXPECT_EQ(stg_free_area(area, 0), 0);
  ASSERT_NE(stg_area_strdup(area, "kept chunk"), nullptr);
  // Larger than the 64-byte chunk, so the wipe has to use the size recorded for this chunk and not
  // the area's chunk size.
  ASSERT_NE(stg_alloc(area, 1000), nullptr);
  stg_wipe_delete_area(area);
  stg_wipe_delete_area(nullptr);
  stg_wipe_delete_area(STG_HEAP_AREA);
}

}  // namespace
