/*
 * Hands out registry VOB tags one at a time from batches it refills when the current one is used
 * up, and separately looks up whether a replica is a project VOB. Callers loop on next() and then
 * ask failed(), because NULL alone does not tell the end from a failure.
 */
#include "applets/webcm/wqweb/lib/rpcs/listings/wqw_vob_tag_walk.h"

#include "platform/vcstore/base/strutl.h"

WQW_VobTagWalk::WQW_VobTagWalk(const char* region) : region_(region) {}

WQW_VobTagWalk::~WQW_VobTagWalk() {
  for (int i = next_; i < count_; ++i) rgy_delete_entry(entries_[i]);
  if (cursor_ != nullptr) rgy_close_cursor(&cursor_);
}

rgy_entry_t WQW_VobTagWalk::next() {
  while (next_ == count_) {
    // A null cursor can mean not yet begun or finished; started_ tells them apart, and a stored
    // code keeps a failed walk from fetching again.
    if (code_ != 0 || (started_ && cursor_ == nullptr)) return nullptr;
    started_ = true;
    count_ = next_ = 0;
    code_ = rgy_get_entry(RGY_VOB_TAG, 0, region_, &cursor_, k_batch, entries_, &count_);
    if (code_ != 0) {
      // Whatever a failed fetch handed out is not read.
      for (int i = 0; i < count_; ++i) rgy_delete_entry(entries_[i]);
      count_ = 0;
      if (cursor_ != nullptr) rgy_close_cursor(&cursor_);
      return nullptr;
    }
    // A fetch that closes the cursor carries no entries of its own.
    if (cursor_ == nullptr) {
      for (int i = 0; i < count_; ++i) rgy_delete_entry(entries_[i]);
      count_ = 0;
      return nullptr;
    }
  }
  return entries_[next_++];
}

int WQW_VobTagWalk::is_project_vob(const tbs_uuid_t& replica) {
  rgy_cursor_t cursor = nullptr;
  rgy_entry_t object = nullptr;
  int found = 0;
  // One entry is enough, so the cursor is closed at once; the object stays ours to free on both
  // ways out.
  const int code = rgy_findbyuuid_entry(RGY_VOB_OBJECT, 0, nullptr, k_fld_replica_uuid, &replica, &cursor, 1,
                                        &object, &found);
  if (cursor != nullptr) rgy_close_cursor(&cursor);
  if (code != 0 || found == 0 || object == nullptr) {
    if (object != nullptr) rgy_delete_entry(object);
    return -1;
  }
  const char* words = nullptr;
  const bool project = rgy_getstring_from_entry_const(object, k_fld_kind_words, &words) == 0 &&
                       words != nullptr && strutl_find_str(words, 0, "sumvob", nullptr) != 0;
  rgy_delete_entry(object);
  return project ? 1 : 0;
}
