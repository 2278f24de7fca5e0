// A file's size, modification time and checksum taken before an operation, so that the caller can tell
// afterwards whether a trigger changed the file (and send the new contents to the client).
#ifndef WQWEB_WQW_FILE_STAMP_H
#define WQWEB_WQW_FILE_STAMP_H

#include "platform/vcstore/base/stg.h"
#include "platform/vcstore/base/unix_nt.h"
#include "platform/vcstore/vob/vob_ob.h"

class WQW_FileStamp {
 public:
  // Copies the path; times are compared until set_stamp says otherwise; the stamp holds nothing yet.
  explicit WQW_FileStamp(const char* path);
  ~WQW_FileStamp();
  // A copy refers to its own copy of the path.
  WQW_FileStamp(const WQW_FileStamp& other);
  WQW_FileStamp& operator=(const WQW_FileStamp& other);

  // Records the facts of the stamp's own file (times compared later), or of `other_path` (times ignored;
  // the stamp's own file is what contents_changed examines).
  void set_stamp(const char* other_path = nullptr);
  // Records the size of `text_path`, a file that does not change (a stored version's text), and leaves its
  // checksum to contents_changed, which reads it only when the stamp's own file has the same size; times
  // are ignored. contents_changed answers as after set_stamp(text_path).
  void set_stamp_of_text(const char* text_path);
  // True when the stamp holds nothing, the file cannot be examined, or its size, time (when compared) or
  // checksum differ from the stamp's.
  bool contents_changed() const;
  // True when the repository has a trigger type that may change a file: with `after_checkout` one that runs
  // after a checkout, with `before_checkin` one that runs before a check-in; also true when the types cannot
  // be read.
  static bool maybe_modifying_triggers(vob_vob_h_t vob, stg_area_t area, bool after_checkout,
                                       bool before_checkin);

  bool valid() const { return valid_; }

 private:
  static unsigned long get_checksum(const char* path);

  char* path_;
  // The file whose checksum is still to be read (set_stamp_of_text), or null.
  mutable char* text_path_;
  mutable unsigned long checksum_;
  unix_nt_stat64_t info_;
  bool check_times_;
  bool valid_;
};

#endif  // WQWEB_WQW_FILE_STAMP_H
