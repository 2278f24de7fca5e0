// SUM_VobCursor: a cursor for vob_ob_next_objs, opened on a repository when made and freed when it goes.
// It is null once the walk has ended (the call that found nothing more freed it) or when it could not be
// opened.
#ifndef VCSTORE_SUM_VOB_CURSOR_H
#define VCSTORE_SUM_VOB_CURSOR_H

#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/vob_ob_cursor.h"

class SUM_VobCursor {
 public:
  explicit SUM_VobCursor(const SUM_Vob& vob);
  ~SUM_VobCursor();
  SUM_VobCursor(const SUM_VobCursor&) = delete;
  SUM_VobCursor& operator=(const SUM_VobCursor&) = delete;

  bool is_null() const { return cursor_ == nullptr; }
  // What vob_ob_next_objs takes.
  vob_ob_cursor_t* handle() { return &cursor_; }

 private:
  vob_ob_cursor_t cursor_ = nullptr;
};

#endif  // VCSTORE_SUM_VOB_CURSOR_H
