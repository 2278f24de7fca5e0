// A block of a merge result: one merge region, with a copy of every input's block of that region as its
// contributors (index 0 is the base) and the automatic choice among them.
//
// The choice moves once from -2 (undecided) to a contributor index or to -1 (no automatic choice);
// `mark_conflict` may later turn an automatic choice into -1.
#ifndef MGRS_COMPARE_MERGE_DCL_MERGE_BLOCK_H
#define MGRS_COMPARE_MERGE_DCL_MERGE_BLOCK_H

#include <vector>

#include "lib/mgrs/compare_merge/dcl_block.h"

class DCL_MergeBlock : public DCL_Block {
 public:
  enum { undecided = -2, no_choice = -1 };

  // `text_merge`: the block belongs to a text session, whose automatic insertions set the insertion flag.
  // The copies of the contributors, and their list, are made in `arena` when one is given.
  DCL_MergeBlock(DCL_Source* source, int count, int text_merge, DCL_Arena* arena = nullptr);
  ~DCL_MergeBlock() override;

  DCL_Block* clone() const override;

  // Appends a copy of the block (sharing its source; none for DELETED and DELETEMOVED) as the next
  // contributor.
  void add_contributor(const DCL_Block& block);
  // Room for that many contributors.
  void reserve_contributors(int count) { contributors_.reserve(static_cast<std::size_t>(count)); }
  void choose();
  int chosen();
  int needs_decision();
  void mark_conflict();

  DCL_Block* contributor(int index) const;
  int contributor_count() const { return static_cast<int>(contributors_.size()); }
  int changed_count() const { return changed_count_; }
  int insertion() const { return insertion_; }

 private:
  int text_merge_;
  DCL_Arena* arena_;
  int chosen_ = undecided;
  int needs_decision_ = 1;
  int insertion_ = 0;
  int changed_count_ = 0;
  std::vector<DCL_Block*, DCL_ArenaAllocator<DCL_Block*>> contributors_;
};

#endif
