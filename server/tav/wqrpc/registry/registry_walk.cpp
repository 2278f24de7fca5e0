/*
 * Hands out registry entries one at a time from a fixed array, refilled through the cursor when it
 * runs dry. Entries below position_ belong to the caller, those from position_ to count_ to the
 * walk.
 */
#include "server/tav/wqrpc/registry/registry_walk.h"

#include "server/tav/wqrpc/wq_status.h"

namespace WqRpc {

RegistryWalk::~RegistryWalk() {
  drop_batch();
  if (cursor_ != nullptr) rgy_close_cursor(&cursor_);
}

void RegistryWalk::drop_batch() {
  for (int i = position_; i < count_; ++i) rgy_delete_entry(entries_[i]);
  count_ = position_ = 0;
}

bool RegistryWalk::next(rgy_entry_t& out) {
  while (position_ >= count_) {
    if (done_) return false;
    // After the first call a null cursor means there is nothing left to fetch; calling again with
    // it would repeat the opening call.
    if (started_ && cursor_ == nullptr) {
      done_ = true;
      return false;
    }
    started_ = true;
    drop_batch();
    batch_redirector_.reset();
    int count = 0;
    const int status = rgy_get_entry(kind_, 0, region_, &cursor_, BATCH, entries_, &count);
    if (status != 0) {
      failed_ = true;
      done_ = true;
      return false;
    }
    count_ = count < 0 ? 0 : (count > BATCH ? BATCH : count);
    position_ = 0;
    batch_redirector_.reset(new SUM_ImsgRedirector());
    // An empty batch with an open cursor is not the end: the loop asks again.
    if (count_ == 0 && cursor_ == nullptr) {
      done_ = true;
      return false;
    }
  }
  out = entries_[position_++];
  return true;
}

Kesh::UString RegistryWalk::batch_messages() const {
  return batch_redirector_ ? redirected_messages(*batch_redirector_) : Kesh::UString();
}

}  // namespace WqRpc
