// SUM_StringList: an ordered list of SUM_String texts.
#ifndef VCSTORE_SUM_STRING_LIST_H
#define VCSTORE_SUM_STRING_LIST_H

#include <vector>

#include "platform/vcstore/view/sum_view.h"

// Keeps texts in the order they were appended, repeats included. Valid indexes run from 0 to
// count() - 1, and at() does not check them, so the caller must.
class SUM_StringList {
 public:
  int count() const { return static_cast<int>(entries_.size()); }
  bool is_empty() const { return entries_.empty(); }
  const SUM_String& at(int index) const { return entries_[static_cast<size_t>(index)]; }
  void append(const SUM_String& text) { entries_.push_back(text); }
  void clear() { entries_.clear(); }

 private:
  std::vector<SUM_String> entries_;
};

#endif  // VCSTORE_SUM_STRING_LIST_H
