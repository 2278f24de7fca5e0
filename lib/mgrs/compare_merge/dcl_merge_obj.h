// The block list of a merge result; see dcl_diff_region_map.h.
#ifndef MGRS_COMPARE_MERGE_DCL_MERGE_OBJ_H
#define MGRS_COMPARE_MERGE_DCL_MERGE_OBJ_H

#include "lib/mgrs/compare_merge/dcl_diff_obj.h"

class DCL_MergeObj : public DCL_DiffObj {
 public:
  DCL_MergeObj();
  ~DCL_MergeObj() override;

  // Makes every merge block's automatic choice, then takes it back from an automatic insertion that touches,
  // without a common line between, a region that another input or several inputs changed. Runs once.
  void resolve_choices();

  int resolved = 0;
};

#endif
