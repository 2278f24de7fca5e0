// The walk of the VOB listings over the registry's VOB-tag entries of one region: batches of 50 entries
// through a cursor, until a fetch leaves the cursor closed. The walk owns the entries of a batch until it
// hands them out and closes a cursor left open however it ends.
//
//   WQW_VobTagWalk walk(region);
//   while (rgy_entry_t entry = walk.next()) { ...; rgy_delete_entry(entry); }
//   if (walk.failed()) ... walk.code() ...
#ifndef WQWEB_RPCS_WQW_VOB_TAG_WALK_H
#define WQWEB_RPCS_WQW_VOB_TAG_WALK_H

#include "platform/tbs/tbs_types.h"
#include "platform/vcstore/site/rgy.h"

class WQW_VobTagWalk {
 public:
  // Entries per fetch.
  enum { k_batch = 50 };
  // Registry fields the listings read.
  enum { k_fld_mount_access = 6, k_fld_tag = 10, k_fld_replica_uuid = 16, k_fld_kind_words = 18 };

  explicit WQW_VobTagWalk(const char* region);
  ~WQW_VobTagWalk();
  WQW_VobTagWalk(const WQW_VobTagWalk&) = delete;
  WQW_VobTagWalk& operator=(const WQW_VobTagWalk&) = delete;

  // The next entry, now the caller's (freed with rgy_delete_entry); NULL at the end of the walk or when a
  // fetch failed (failed() then holds, and the cursor is closed).
  rgy_entry_t next();
  bool failed() const { return code_ != 0; }
  int code() const { return code_; }

  // Whether the VOB object entry of that replica says "sumvob" among its kind words: 1 or 0, or -1 when the
  // registry has no such entry (or it cannot be read). An unreadable or empty kind list is no project VOB.
  static int is_project_vob(const tbs_uuid_t& replica);

 private:
  const char* region_;
  rgy_cursor_t cursor_ = nullptr;
  rgy_entry_t entries_[k_batch] = {};
  int count_ = 0;
  int next_ = 0;
  int code_ = 0;
  bool started_ = false;
};

#endif  // WQWEB_RPCS_WQW_VOB_TAG_WALK_H
