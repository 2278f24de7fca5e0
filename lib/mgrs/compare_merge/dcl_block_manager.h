// The owner of a list of blocks: the block list in order and the region list (every block but COMMON and
// EOF_MARKER), each with its own cursor. With `regions_only` every block goes to the region list alone.
#ifndef MGRS_COMPARE_MERGE_DCL_BLOCK_MANAGER_H
#define MGRS_COMPARE_MERGE_DCL_BLOCK_MANAGER_H

#include <vector>

class DCL_Block;

// Cursor operations: the result is a block or none.
enum DCL_CursorCode {
  DCL_CURSOR_SET = 0,       // the cursor becomes the index; no block
  DCL_CURSOR_FIRST = 1,     // cursor 0
  DCL_CURSOR_LAST = 2,      // cursor count - 1 (0 when empty)
  DCL_CURSOR_NEXT = 3,      // advances when a next block exists
  DCL_CURSOR_PREVIOUS = 4,  // goes back when above 0
  DCL_CURSOR_GOTO = 5,      // -1 <= index < count: cursor = index (none for -1)
  DCL_CURSOR_CURRENT = 6,   // the block at the cursor
};

class DCL_BlockManager {
 public:
  explicit DCL_BlockManager(int regions_only);
  virtual ~DCL_BlockManager();
  DCL_BlockManager(const DCL_BlockManager&) = delete;
  DCL_BlockManager& operator=(const DCL_BlockManager&) = delete;

  // Takes the block.
  virtual void add(DCL_Block* block, int region);

  DCL_Block* block_cursor(int code, int index);
  DCL_Block* region_cursor(int code, int index);

  int block_count() const { return static_cast<int>(blocks_.size()); }
  int region_count() const { return static_cast<int>(regions_.size()); }
  int last_line() const { return last_line_; }
  int block_position() const { return block_cursor_; }
  int region_position() const { return region_cursor_; }
  // The last block of the block list (of the region list with `regions_only`), or none.
  DCL_Block* last_block() const;
  // Turns the last block into COMMON and takes it off the region list.
  void make_last_common();
  // The block at an index of the region list; the cursor does not move.
  DCL_Block* region_at(int index) const { return regions_[static_cast<std::size_t>(index)]; }

 private:
  static DCL_Block* move(std::vector<DCL_Block*>& list, int& cursor, int code, int index);

  std::vector<DCL_Block*> blocks_;
  int heap_blocks_ = 0;  // blocks taken that were not made in an arena
  std::vector<DCL_Block*> regions_;
  int block_cursor_ = -1;
  int region_cursor_ = -1;
  int last_line_ = 0;
  int regions_only_;
};

#endif
