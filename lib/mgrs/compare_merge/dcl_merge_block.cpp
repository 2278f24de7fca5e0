/*
 * Holds one merge region's contributors and settles which of them is taken. `choose` runs on the
 * first call of `chosen` or `needs_decision` and compares the changed inputs: a single changed one
 * or several equal ones give the first of them, differing ones give a conflict. Contributors
 * therefore have to be added before the choice is asked for.
 */
#include "lib/mgrs/compare_merge/dcl_merge_block.h"

#include <stdexcept>

#include "lib/mgrs/compare_merge/dcl_source.h"

DCL_MergeBlock::DCL_MergeBlock(DCL_Source* source, int count, int text_merge, DCL_Arena* arena)
    : DCL_Block(source, count, 0, DCL_MERGING),
      text_merge_(text_merge),
      arena_(arena),
      contributors_(DCL_ArenaAllocator<DCL_Block*>(arena)) {}

DCL_MergeBlock::~DCL_MergeBlock() {
  // Copies never own their sources: forget them before deleting.
  for (DCL_Block* copy : contributors_) {
    copy->set_source(nullptr);
    delete copy;
  }
}

DCL_Block* DCL_MergeBlock::clone() const {
  // The clone gets no arena, so its contributors come from the heap, and it still shares their
  // sources, which must outlive it too.
  DCL_MergeBlock* copy =
      new DCL_MergeBlock(source_ != nullptr ? source_->clone() : nullptr, count_, text_merge_);
  copy->first_line_ = first_line_;
  copy->type_ = type_;
  copy->chosen_ = chosen_;
  copy->needs_decision_ = needs_decision_;
  copy->insertion_ = insertion_;
  copy->changed_count_ = changed_count_;
  for (const DCL_Block* c : contributors_) copy->add_contributor(*c);
  return copy;
}

void DCL_MergeBlock::add_contributor(const DCL_Block& block) {
  const int type = block.type();
  DCL_Source* source = type == DCL_DELETED || type == DCL_DELETEMOVED ? nullptr : block.source();
  const int count = block.count(), first_line = block.first_line();
  contributors_.push_back(arena_ != nullptr ? new (*arena_) DCL_Block(source, count, first_line, type)
                                            : new DCL_Block(source, count, first_line, type));
}

void DCL_MergeBlock::choose() {
  if (chosen_ != undecided) return;
  // The changed contributors after the base, and whether each is the same as the one changed before it.
  int first = -1, previous = -1;
  bool all_same = true;
  changed_count_ = 0;
  // Starts at 1 because the base is never a candidate, even when it is marked as changed.
  for (std::size_t i = 1; i < contributors_.size(); ++i) {
    if (!contributors_[i]->has_change()) continue;
    ++changed_count_;
    if (first < 0) first = static_cast<int>(i);
    // Comparing neighbours is enough, and one difference settles it: for x, x, y the second
    // comparison fails and `all_same` stays false.
    if (previous >= 0 && all_same)
      all_same = contributors_[static_cast<std::size_t>(previous)]->same_as(*contributors_[i]);
    previous = static_cast<int>(i);
  }
  // The block stays undecided, so a later query runs the choice again.
  if (changed_count_ == 0) return;
  if (changed_count_ == 1) {
    chosen_ = first;
    needs_decision_ = 0;
    const int type = contributors_[static_cast<std::size_t>(chosen_)]->type();
    // Only an insertion by a single input sets the flag that `resolve_choices` looks at.
    if (text_merge_ && (type == DCL_INSERTED || type == DCL_INSERTMOVED)) insertion_ = 1;
    return;
  }
  if (!all_same) {
    needs_decision_ = 1;
    chosen_ = no_choice;
    return;
  }
  chosen_ = first;
  needs_decision_ = 0;
}

int DCL_MergeBlock::chosen() {
  if (chosen_ == undecided) choose();
  return chosen_;
}

int DCL_MergeBlock::needs_decision() {
  if (chosen_ == undecided) choose();
  return needs_decision_;
}

void DCL_MergeBlock::mark_conflict() {
  // `insertion_` and `changed_count_` keep their values, so neighbours can still be tested against
  // this block.
  needs_decision_ = 1;
  chosen_ = no_choice;
}

DCL_Block* DCL_MergeBlock::contributor(int index) const {
  if (index < 0 || index >= contributor_count()) throw std::invalid_argument("merge contributor index");
  return contributors_[static_cast<std::size_t>(index)];
}
