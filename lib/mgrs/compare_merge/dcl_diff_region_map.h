// Lists of blocks. `DCL_DiffRegionMap` holds the regions of a session (one block per region, its first line
// as the caller set it); `DCL_DiffObj` the blocks of one input, numbered as they are added; `DCL_MergeObj`
// the blocks of a merge result, whose automatic choices `resolve_choices` settles once.
#ifndef MGRS_COMPARE_MERGE_DCL_DIFF_REGION_MAP_H
#define MGRS_COMPARE_MERGE_DCL_DIFF_REGION_MAP_H

#include "lib/mgrs/compare_merge/dcl_block_manager.h"
#include "lib/mgrs/compare_merge/dcl_progress.h"

class DCL_DiffRegionMap : public DCL_Progress {
 public:
  DCL_DiffRegionMap();
  ~DCL_DiffRegionMap() override;

  // Takes the block.
  virtual void add_block(DCL_Block* block);

  DCL_Block* block_cursor(int code, int index) { return manager_.block_cursor(code, index); }
  DCL_Block* region_cursor(int code, int index) { return manager_.region_cursor(code, index); }
  const DCL_BlockManager& manager() const { return manager_; }
  DCL_BlockManager& manager() { return manager_; }

 protected:
  explicit DCL_DiffRegionMap(int regions_only);
  DCL_BlockManager manager_;
};

#endif
