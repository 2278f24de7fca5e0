// Test support of the compare and merge sessions: block lists written as short texts, and the text a merge
// object proposes.
#ifndef MGRS_COMPARE_MERGE_DCL_SESSION_TEST_SUPPORT_H
#define MGRS_COMPARE_MERGE_DCL_SESSION_TEST_SUPPORT_H

#include <string>

#include "lib/mgrs/compare_merge/dcl_block.h"
#include "lib/mgrs/compare_merge/dcl_diff_obj.h"
#include "lib/mgrs/compare_merge/dcl_merge_block.h"
#include "lib/mgrs/compare_merge/dcl_merge_obj.h"
#include "lib/mgrs/compare_merge/dcl_source.h"

namespace dcl_test {

// "TYPE first+count" per block, blanks between; a merge block adds "->chosen".
inline std::string describe(DCL_DiffRegionMap* list) {
  std::string out;
  for (DCL_Block* b = list->block_cursor(DCL_CURSOR_FIRST, 0); b != nullptr;
       b = list->block_cursor(DCL_CURSOR_NEXT, 0)) {
    if (!out.empty()) out += ' ';
    out += std::string(b->type_name()) + " " + std::to_string(b->first_line()) + "+" +
           std::to_string(b->count());
    if (DCL_MergeBlock* m = dynamic_cast<DCL_MergeBlock*>(b)) out += "->" + std::to_string(m->chosen());
  }
  list->block_cursor(DCL_CURSOR_SET, -1);
  return out;
}

// The text of the merge: common blocks and each merge block's chosen contributor. `*decisions` counts the
// merge blocks that need a decision (they contribute nothing).
inline std::string merged_text(DCL_MergeObj* merge, int* decisions) {
  std::string text;
  *decisions = 0;
  for (DCL_Block* b = merge->block_cursor(DCL_CURSOR_FIRST, 0); b != nullptr;
       b = merge->block_cursor(DCL_CURSOR_NEXT, 0)) {
    if (b->type() == DCL_COMMON && b->source() != nullptr) {
      text += b->source()->text();
    } else if (DCL_MergeBlock* m = dynamic_cast<DCL_MergeBlock*>(b)) {
      if (m->needs_decision()) {
        ++*decisions;
        continue;
      }
      const DCL_Block* chosen = m->contributor(m->chosen());
      if (chosen->source() != nullptr) text += chosen->source()->text();
    }
  }
  merge->block_cursor(DCL_CURSOR_SET, -1);
  return text;
}

}  // namespace dcl_test

#endif
