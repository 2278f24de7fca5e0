/*
 * Holds a user's id and groups and answers whether a group is among them. init_credentials filters
 * the given groups in two passes, first removing the primary group and then adjacent repeats.
 * has_group searches the result and depends on the primary group being kept apart from the list.
 */
#include "applets/webcm/wqweb/lib/facade/wqw_credutl.h"

#include <cerrno>

#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/stg.h"

WQW_Credutl::WQW_Credutl()
    : uid_(0), primary_gid_(0), group_count_(0), group_list_(nullptr), second_buffer_(nullptr) {}

WQW_Credutl::~WQW_Credutl() {
  stg_free(group_list_);
  stg_free(second_buffer_);
}

int WQW_Credutl::init_credentials(unsigned long uid, unsigned long primary_gid, int count,
                                  const unsigned long* groups) {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_Credutl", "init_credentials");
  const bool tracing = trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2);
  uid_ = uid;
  primary_gid_ = primary_gid;
  // A negative count or a missing array is taken as no groups.
  if (count < 0 || (count > 0 && groups == nullptr)) {
    count = 0;
  }
  unsigned long* scratch =
      static_cast<unsigned long*>(stg_malloc(sizeof(unsigned long) * static_cast<size_t>(count)));
  if (scratch == nullptr) {
    errno = ENOMEM;
    return 1062;
  }
  int others = 0;
  for (int i = 0; i < count; ++i) {
    if (groups[i] != primary_gid) {
      scratch[others++] = groups[i];
    }
  }
  if (tracing) {
    trace.writeTrace("Allocating %d groups", others);
  }
  // The pointer and count are reset before the new allocation, so a failure leaves an empty list
  // and no dangling pointer.
  stg_free(group_list_);
  group_list_ = nullptr;
  group_count_ = 0;
  group_list_ = static_cast<unsigned long*>(stg_malloc(sizeof(unsigned long) * static_cast<size_t>(others)));
  if (group_list_ == nullptr) {
    stg_free(scratch);
    errno = ENOMEM;
    return 1062;
  }
  int kept = 0;
  for (int i = 0; i < others; ++i) {
    // Repeats are judged after the primary group is gone: with primary 10, the groups 5, 10, 5
    // become 5, 5 and then just 5.
    if (kept > 0 && group_list_[kept - 1] == scratch[i]) {
      continue;
    }
    group_list_[kept++] = scratch[i];
    if (tracing) {
      trace.writeTrace("group_list[%d] = %d", kept, static_cast<int>(scratch[i]));
    }
  }
  group_count_ = kept;
  if (tracing) {
    trace.writeTrace("Group size is %d", group_count_);
  }
  stg_free(scratch);
  return 0;
}

int WQW_Credutl::has_group(unsigned long gid) const {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_Credutl", "has_group");
  const bool tracing = trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2);
  if (tracing) {
    trace.writeTrace("Looking for group %d", static_cast<int>(gid));
  }
  if (gid == primary_gid_) {
    if (tracing) {
      trace.writeTrace("God was prim gid %d", static_cast<int>(gid));
    }
    // One past the last position, so it cannot be mistaken for a listed group: with groups 20 and
    // 30, the primary gives 2 and 30 gives 1.
    return group_count_;
  }
  for (int i = 0; i < group_count_; ++i) {
    if (tracing) {
      trace.writeTrace("Checking against group [%d] = %d", i, static_cast<int>(group_list_[i]));
    }
    if (group_list_[i] == gid) {
      return i;
    }
  }
  return -1;
}
