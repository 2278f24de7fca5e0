// The block list of one input of a session; see dcl_diff_region_map.h.
#ifndef MGRS_COMPARE_MERGE_DCL_DIFF_OBJ_H
#define MGRS_COMPARE_MERGE_DCL_DIFF_OBJ_H

#include <string>

#include "lib/mgrs/compare_merge/dcl_diff_region_map.h"

class DCL_DiffObj : public DCL_DiffRegionMap {
 public:
  DCL_DiffObj();
  DCL_DiffObj(const std::string& name, int input);
  ~DCL_DiffObj() override;

  // Numbers the block after the lines so far and takes it.
  void add_block(DCL_Block* block) override;

  std::string obj_name;
  std::string path;
  int input = -1;
  int total = 0;
};

#endif
