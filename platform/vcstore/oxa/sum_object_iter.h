// SUM_ObjectIter: an iterator over a list of objects of one class (SUM_ComponentIter, SUM_FolderIter,
// SUM_ProjectIter, SUM_StreamIter, SUM_ViewIter), made by the library calls that name one and owned by the
// caller, who deletes it through its virtual destructor. start reads the list (again, when called again)
// and answers its status; the iterator then walks it: current is the object at the position (a null
// object at the end), advance moves on, at_end tells when the walk is over. A failed start leaves the
// iterator at its end.
#ifndef VCSTORE_SUM_OBJECT_ITER_H
#define VCSTORE_SUM_OBJECT_ITER_H

#include "platform/vcstore/oxa/sum_object_list.h"

#include <functional>
#include <utility>

template <class T>
class SUM_ObjectIter {
 public:
  using Reader = std::function<int(SUM_ObjectList<T>&)>;
  explicit SUM_ObjectIter(Reader reader) : reader_(std::move(reader)) {}
  virtual ~SUM_ObjectIter() = default;
  SUM_ObjectIter(const SUM_ObjectIter&) = delete;
  SUM_ObjectIter& operator=(const SUM_ObjectIter&) = delete;

  virtual int start() {
    list_.clear();
    index_ = 0;
    status_ = reader_(list_);
    if (status_ != 0) list_.clear();
    return status_;
  }
  virtual void advance() {
    if (index_ < list_.count()) ++index_;
  }
  virtual bool at_end() const { return index_ >= list_.count(); }
  virtual int status() const { return status_; }
  virtual T current() const { return at_end() ? T() : list_.at(index_); }

 private:
  Reader reader_;
  SUM_ObjectList<T> list_;
  int index_ = 0;
  int status_ = 0;
};

#endif  // VCSTORE_SUM_OBJECT_ITER_H
