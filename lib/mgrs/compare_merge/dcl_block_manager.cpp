/*
 * Keeps the blocks of one input in order, with a second list of those that belong to regions, and
 * a cursor for walking each. In regions-only mode just the region list is filled. Otherwise it
 * repeats pointers from the full list, so the full list alone decides deletion.
 */
#include "lib/mgrs/compare_merge/dcl_block_manager.h"

#include "lib/mgrs/compare_merge/dcl_block.h"

namespace {

// The lists grow by doubling: a merge of many regions adds tens of thousands of blocks, and a list grown
// by a fixed step was copied whole at every step.
void push(std::vector<DCL_Block*>& list, DCL_Block* block) { list.push_back(block); }

}  // namespace

DCL_BlockManager::DCL_BlockManager(int regions_only) : regions_only_(regions_only) {}

DCL_BlockManager::~DCL_BlockManager() {
  // Blocks made in an arena are left to it, unvisited: a session's lists hold hundreds of thousands.
  if (heap_blocks_ == 0) return;
  // Walking both lists would delete a region's block twice.
  for (DCL_Block* block : regions_only_ ? regions_ : blocks_) {
    if (!dcl_in_arena(block)) delete block;
  }
}

void DCL_BlockManager::add(DCL_Block* block, int region) {
  if (!dcl_in_arena(block)) ++heap_blocks_;
  if (regions_only_) {
    push(regions_, block);
  } else {
    push(blocks_, block);
    // COMMON and EOF_MARKER blocks stay out of the region list here, even when a region is given.
    if (region && (block->has_change() || block->type() == DCL_NOCHANGE || block->type() == DCL_PADDING)) {
      push(regions_, block);
    }
  }
  last_line_ = block->last_line();
}

DCL_Block* DCL_BlockManager::last_block() const {
  const std::vector<DCL_Block*>& list = regions_only_ ? regions_ : blocks_;
  return list.empty() ? nullptr : list.back();
}

DCL_Block* DCL_BlockManager::block_cursor(int code, int index) {
  return move(blocks_, block_cursor_, code, index);
}

DCL_Block* DCL_BlockManager::region_cursor(int code, int index) {
  return move(regions_, region_cursor_, code, index);
}

DCL_Block* DCL_BlockManager::move(std::vector<DCL_Block*>& list, int& cursor, int code, int index) {
  const int count = static_cast<int>(list.size());
  switch (code) {
    // The index is stored unchecked, so the other codes test the cursor before using it.
    case DCL_CURSOR_SET: cursor = index; return nullptr;
    case DCL_CURSOR_FIRST: cursor = 0; return count > 0 ? list[0] : nullptr;
    case DCL_CURSOR_LAST:
      cursor = count > 0 ? count - 1 : 0;
      return count > 0 ? list[static_cast<std::size_t>(cursor)] : nullptr;
    case DCL_CURSOR_NEXT:
      // From -1, the next block is the first one.
      if (cursor + 1 < count && cursor + 1 >= 0) return list[static_cast<std::size_t>(++cursor)];
      return nullptr;
    case DCL_CURSOR_PREVIOUS:
      // A cursor equal to the count, just past the end, steps back to the last block.
      if (count > 0 && cursor > 0 && cursor <= count) return list[static_cast<std::size_t>(--cursor)];
      return nullptr;
    case DCL_CURSOR_GOTO:
      // Going to -1 parks the cursor before the first block and answers null; an index out of
      // range also answers null but leaves the cursor alone.
      if (count > 0 && index >= -1 && index < count) {
        cursor = index;
        return index >= 0 ? list[static_cast<std::size_t>(index)] : nullptr;
      }
      return nullptr;
    case DCL_CURSOR_CURRENT:
      return cursor >= 0 && cursor < count ? list[static_cast<std::size_t>(cursor)] : nullptr;
    default: return nullptr;
  }
}

void DCL_BlockManager::make_last_common() {
  DCL_Block* last = last_block();
  if (last == nullptr) return;
  last->set_type(DCL_COMMON);
  // The block is dropped from the region list only if it is the last entry there, and it stays in
  // the full list.
  if (!regions_only_ && !regions_.empty() && regions_.back() == last) regions_.pop_back();
}
