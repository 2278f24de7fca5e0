// Test support of the compare and merge sessions: block lists written as short texts, the text a merge
// object proposes, and directory listings to compare. Used by tests and benchmarks; no library source
// includes it.
#ifndef MGRS_COMPARE_MERGE_DCL_SESSION_TEST_SUPPORT_H
#define MGRS_COMPARE_MERGE_DCL_SESSION_TEST_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "lib/mgrs/compare_merge/dcl_block.h"
#include "lib/mgrs/compare_merge/dcl_diff_obj.h"
#include "lib/mgrs/compare_merge/dcl_merge_block.h"
#include "lib/mgrs/compare_merge/dcl_merge_obj.h"
#include "lib/mgrs/compare_merge/dcl_source.h"
#include "lib/mgrs/compare_merge/dcl_source_dir.h"
#include "lib/mgrs/compare_merge/dcl_status.h"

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

// A directory entry of the listings the tests write.
inline DCL_DirItem dir_entry(const std::string& name, const std::string& oid, int kind = DCL_ITEM_FILE,
                             std::int64_t time = 100, const std::string& slink = "") {
  DCL_DirItem item;
  item.set(name, kind, "alice", static_cast<std::uint32_t>(time), static_cast<std::int32_t>(time >> 32),
           slink);
  item.oid = oid;
  return item;
}

// Writes a ddiff listing of the entries at `path`; answers whether it was written.
inline bool write_listing(const std::string& path, const std::vector<DCL_DirItem>& items) {
  DCL_SourceDir source;
  for (const DCL_DirItem& item : items) source.append_item(item);
  DCL_Status status;
  return source.save(status, path, 0) == 1;
}

}  // namespace dcl_test

#endif
