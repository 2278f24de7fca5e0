#include "lib/mgrs/compare_merge/dcl_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/mgrs/compare_merge/dcl_block.h"
#include "lib/mgrs/compare_merge/dcl_merge_block.h"
#include "lib/mgrs/compare_merge/dcl_source_file.h"

namespace {

// Sizes from a byte to more than a chunk: each piece is aligned for any object, keeps its bytes while others
// are handed out after it, and says which arena it came from.
TEST(DclArena, PiecesAreAlignedAndKeepTheirBytes) {
  const std::size_t sizes[] = {1, 7, 8, 24, 100, 4096, 300 * 1024, 3, 64 * 1024, 1024 * 1024, 16};
  DCL_Arena arena;
  std::vector<std::pair<unsigned char*, std::size_t>> pieces;
  for (int round = 0; round < 50; ++round) {
    for (std::size_t size : sizes) {
      SCOPED_TRACE(size);
      auto* piece = static_cast<unsigned char*>(dcl_arena_allocate(size, &arena));
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(piece) % alignof(std::max_align_t), 0u);
      EXPECT_EQ(dcl_arena_of(piece), &arena);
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

// Blocks and sources made in an arena or on the heap are deleted alike: an arena's object gives nothing back
// to the heap (the sanitizers would report a bad free), a heap object does (or they would report a leak).
TEST(DclArena, BlocksAndSourcesAreDeletedAlikeWhereverTheyWereMade) {
  DCL_Arena arena;
  struct Case {
    const char* what;
    DCL_Arena* where;
  };
  const Case cases[] = {{"arena", &arena}, {"heap", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DCL_Source* source =
        c.where ? new (*c.where) DCL_SourceFile(std::string(100, 'x')) : new DCL_SourceFile("y\n");
    DCL_Block* owner = c.where ? new (*c.where) DCL_Block(source, 1, 0, DCL_INSERTED)
                               : new DCL_Block(source, 1, 0, DCL_INSERTED);
    EXPECT_EQ(dcl_arena_of(owner), c.where);
    EXPECT_EQ(dcl_arena_of(source), c.where);
    // A merge block given an arena makes its contributors' copies there; a clone lives on the heap.
    std::unique_ptr<DCL_MergeBlock> merge(new DCL_MergeBlock(nullptr, 1, 1, c.where));
    merge->add_contributor(*owner);
    merge->add_contributor(*owner);
    EXPECT_EQ(dcl_arena_of(merge->contributor(1)), c.where);
    std::unique_ptr<DCL_Block> copy(merge->clone());
    EXPECT_EQ(dcl_arena_of(copy.get()), nullptr);
    EXPECT_EQ(dcl_arena_of(static_cast<DCL_MergeBlock*>(copy.get())->contributor(0)), nullptr);
    delete owner;  // and its source
  }
}

}  // namespace
