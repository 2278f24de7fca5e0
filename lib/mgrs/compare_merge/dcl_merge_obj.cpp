#include "lib/mgrs/compare_merge/dcl_merge_obj.h"

#include "lib/mgrs/compare_merge/dcl_merge_block.h"

DCL_MergeObj::DCL_MergeObj() = default;

DCL_MergeObj::~DCL_MergeObj() = default;

namespace {

// Whether `changed`, adjacent to the automatic insertion `inserted`, takes its automatic choice away.
bool clashes(DCL_MergeBlock& changed, DCL_MergeBlock& inserted) {
  return changed.changed_count() > 1 ||
         (changed.changed_count() == 1 && changed.chosen() != inserted.chosen());
}

}  // namespace

void DCL_MergeObj::resolve_choices() {
  if (resolved) return;
  // Walks by index: the region cursor stays where it was.
  DCL_MergeBlock* previous = nullptr;
  for (int i = 0; i < manager_.region_count(); ++i) {
    DCL_MergeBlock* block = dynamic_cast<DCL_MergeBlock*>(manager_.region_at(i));
    if (block == nullptr) continue;
    block->choose();
    if (previous != nullptr && previous->last_line() + 1 == block->first_line()) {
      if (!previous->needs_decision() && previous->insertion() && clashes(*block, *previous)) {
        previous->mark_conflict();
      }
      if (block->insertion() && clashes(*previous, *block)) block->mark_conflict();
    }
    previous = block;
  }
  resolved = 1;
}
