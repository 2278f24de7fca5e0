// SUM_VobList: an ordered list of repositories.
#ifndef VCSTORE_SUM_VOB_LIST_H
#define VCSTORE_SUM_VOB_LIST_H

#include <vector>

#include "platform/vcstore/view/sum_view.h"

// Keeps repositories in the order they were appended, duplicates included; at() does no range
// check, so index must lie between 0 and count() - 1.
class SUM_VobList {
 public:
  int count() const { return static_cast<int>(entries_.size()); }
  const SUM_Vob& at(int index) const { return entries_[static_cast<size_t>(index)]; }
  void append(const SUM_Vob& vob) { entries_.push_back(vob); }
  void clear() { entries_.clear(); }

 private:
  std::vector<SUM_Vob> entries_;
};

#endif  // VCSTORE_SUM_VOB_LIST_H
