// SUM_ObjectList: an ordered list of objects of one class, the lists the SUM_ object model hands out
// (sum_oxa.h) and the iterators walk (sum_object_iter.h).
#ifndef VCSTORE_SUM_OBJECT_LIST_H
#define VCSTORE_SUM_OBJECT_LIST_H

#include <cstddef>
#include <vector>

template <class T>
class SUM_ObjectList {
 public:
  int count() const { return static_cast<int>(entries_.size()); }
  bool is_empty() const { return entries_.empty(); }
  const T& at(int index) const { return entries_[static_cast<size_t>(index)]; }
  void append(const T& object) { entries_.push_back(object); }
  void clear() { entries_.clear(); }
  bool contains(const T& object) const {
    for (const T& e : entries_)
      if (e == object) return true;
    return false;
  }
  // The index of the first entry equal to `object`; -1 when none is.
  int find(const T& object) const {
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i] == object) return static_cast<int>(i);
    return -1;
  }
  // Removes the entry at `index` (nothing for an index outside the list).
  void remove(int index) {
    if (index >= 0 && index < count()) entries_.erase(entries_.begin() + index);
  }
  typename std::vector<T>::const_iterator begin() const { return entries_.begin(); }
  typename std::vector<T>::const_iterator end() const { return entries_.end(); }

 private:
  std::vector<T> entries_;
};

#endif  // VCSTORE_SUM_OBJECT_LIST_H
