/*
 * Appends blocks to one input's list and numbers their lines from a running total.
 */
#include "lib/mgrs/compare_merge/dcl_diff_obj.h"

#include "lib/mgrs/compare_merge/dcl_block.h"

DCL_DiffObj::DCL_DiffObj() : DCL_DiffRegionMap(0) {}

DCL_DiffObj::DCL_DiffObj(const std::string& name, int input_index)
    : DCL_DiffRegionMap(0), obj_name(name), input(input_index) {}

DCL_DiffObj::~DCL_DiffObj() = default;

void DCL_DiffObj::add_block(DCL_Block* block) {
  // Lines count from 1: after blocks of 3 and 2 lines, the next starts at 6.
  block->set_first_line(total + 1);
  manager_.add(block, 1);
  total += block->count();
}
