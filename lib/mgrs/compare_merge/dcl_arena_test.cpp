#include "lib/mgrs/compare_merge/dcl_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/mgrs/compare_merge/dcl_block.h"
#include "lib/mgrs/compare_merge/dcl_block_manager.h"
#include "lib/mgrs/compare_merge/dcl_merge_block.h"
#include "lib/mgrs/compare_merge/dcl_source_file.h"

namespace {

// Sizes from a byte to more than a chunk: each piece is aligned for blocks and sources, and keeps its bytes
// while others are handed out after it.
TEST(DclArena, PiecesAreAlignedAndKeepTheirBytes) {
  const std::size_t sizes[] = {1, 7, 8, 24, 100, 4096, 300 * 1024, 3, 64 * 1024, 3 * 1024 * 1024, 16};
  DCL_Arena arena;
  std::vector<std::pair<unsigned char*, std::size_t>> pieces;
  for (int round = 0; round < 20; ++round) {
    for (std::size_t size : sizes) {
      SCOPED_TRACE(size);
      auto* piece = static_cast<unsigned char*>(arena.allocate(size));
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(piece) % 8, 0u);
      std::memset(piece, static_cast<int>(pieces.size() & 0xff), size);
      pieces.emplace_back(piece, size);
    }
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const unsigned char expected = static_cast<unsigned char>(i & 0xff);
    for (std::size_t k = 0; k < pieces[i].second; k += 511) ASSERT_EQ(pieces[i].first[k], expected) << i;
    ASSERT_EQ(pieces[i].first[pieces[i].second - 1], expected) << i;
  }
}

// A source that counts its destructions.
class CountedSource : public DCL_SourceFile {
 public:
  explicit CountedSource(int* ends) : DCL_SourceFile(std::string(100, 'x')), ends_(ends) {}
  ~CountedSource() override { ++*ends_; }

 private:
  int* ends_;
};

// Every source is destroyed exactly once, whoever owns it and wherever it and its owner were made: by its
// owner, by a delete, or by the arena at its end (the sanitizers report a second destruction, a bad free or a
// leak).
TEST(DclArena, EverySourceEndsOnceWhereverItAndItsOwnerWereMade) {
  struct Case {
    const char* what;
    bool source_in_arena, block_in_arena, delete_block, delete_source;
    int ends_before_arena_end;
  };
  const Case cases[] = {
      {"arena source, left", true, false, false, false, 0},
      {"arena source, deleted", true, false, false, true, 1},
      {"arena source owned by an arena block, both left", true, true, false, false, 0},
      {"arena source owned by an arena block that is deleted", true, true, true, false, 0},
      {"arena source owned by a heap block that is deleted", true, false, true, false, 0},
      {"heap source owned by an arena block, both left", false, true, false, false, 0},
      {"heap source owned by a heap block that is deleted", false, false, true, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int ends = 0;
    {
      DCL_Arena arena;
      DCL_Source* source = c.source_in_arena ? new (arena) CountedSource(&ends) : new CountedSource(&ends);
      EXPECT_EQ(dcl_in_arena(source), c.source_in_arena);
      const bool owned = c.delete_block || c.block_in_arena;
      DCL_Block* block = nullptr;
      if (owned) {
        block = c.block_in_arena ? new (arena) DCL_Block(source, 1, 0, DCL_INSERTED)
                                 : new DCL_Block(source, 1, 0, DCL_INSERTED);
        EXPECT_EQ(dcl_in_arena(block), c.block_in_arena);
      }
      if (c.delete_block) delete block;
      if (c.delete_source) delete source;
      EXPECT_EQ(ends, c.ends_before_arena_end);
    }
    EXPECT_EQ(ends, 1);
  }
}

// A list leaves the blocks made in an arena to it and deletes the others; a merge block given an arena makes
// its contributors' copies and their list there, and its clone lives on the heap.
TEST(DclArena, ListsAndMergeBlocksLeaveArenaBlocksToTheArena) {
  int ends = 0;
  {
    DCL_Arena arena;
    {
      DCL_BlockManager list(0);
      DCL_Block* inserted = new (arena) DCL_Block(new (arena) CountedSource(&ends), 1, 0, DCL_INSERTED);
      list.add(inserted, 1);
      list.add(new DCL_Block(new CountedSource(&ends), 1, 0, DCL_CHANGED), 1);
      DCL_MergeBlock* merge = new (arena) DCL_MergeBlock(nullptr, 1, 1, &arena);
      merge->add_contributor(*inserted);
      merge->add_contributor(*inserted);
      EXPECT_TRUE(dcl_in_arena(merge->contributor(1)));
      std::unique_ptr<DCL_Block> copy(merge->clone());
      EXPECT_FALSE(dcl_in_arena(copy.get()));
      EXPECT_FALSE(dcl_in_arena(static_cast<DCL_MergeBlock*>(copy.get())->contributor(0)));
      list.add(merge, 1);
    }
    EXPECT_EQ(ends, 1) << "the heap block's source ends with the list";
  }
  EXPECT_EQ(ends, 2);
}

}  // namespace
