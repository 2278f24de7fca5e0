/*
 * Passes blocks to the manager; the public constructor's 1 keeps them on the region list alone.
 */
#include "lib/mgrs/compare_merge/dcl_diff_region_map.h"

DCL_DiffRegionMap::DCL_DiffRegionMap() : manager_(1) {}

DCL_DiffRegionMap::DCL_DiffRegionMap(int regions_only) : manager_(regions_only) {}

DCL_DiffRegionMap::~DCL_DiffRegionMap() = default;

void DCL_DiffRegionMap::add_block(DCL_Block* block) { manager_.add(block, 1); }
