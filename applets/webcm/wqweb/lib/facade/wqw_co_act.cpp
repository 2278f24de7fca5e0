/*
 * Implements the callback objects that choose a checkout version. A C-style callback enters
 * through `dispatch`, which turns the user data back into the object and calls the virtual
 * `select_version`; that notes facts about the first candidate and passes the choice on to the
 * stored callback. The noted facts stay in the object for the caller to read after the checkout.
 */
#include "applets/webcm/wqweb/lib/facade/wqw_co_act.h"

#include <cstring>

#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/stg.h"
#include "platform/vcstore/cmd/cmd_findmerge.h"

namespace {

enum { k_msg_hijacked = 197, k_msg_latest_selected = 198 };

}  // namespace

WQW_CoAct::WQW_CoAct() : WQW_CoAct(nullptr, nullptr) {}

WQW_CoAct::WQW_CoAct(cmd_co_action_proc_t callback, void* user_data)
    : callback_(callback),
      user_data_(user_data),
      was_called_(false),
      candidate_flag_(false),
      branch_name_(nullptr) {}

WQW_CoAct::~WQW_CoAct() {
  if (branch_name_ != nullptr) {
    stg_free(branch_name_);
  }
}

// Needs at least one candidate; both callers check that first. The flag is only ever raised, not
// reset. "/trunk/dev" gives "dev", while a path with no separator, or a failed allocation, leaves
// the earlier branch name in place.
void WQW_CoAct::record_first_candidate(const cmd_co_candidate_t* candidates) {
  if (candidates[0].flag != 0) {
    candidate_flag_ = true;
  }
  const char* path = candidates[0].branch_path;
  if (path == nullptr) {
    return;
  }
  const char* last = nullptr;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') {
      last = p;
    }
  }
  if (last == nullptr) {
    return;
  }
  const size_t length = std::strlen(last + 1);
  char* copy = static_cast<char*>(stg_malloc(length + 1));
  if (copy == nullptr) {
    return;
  }
  std::memcpy(copy, last + 1, length + 1);
  // The old name is freed only once the new copy exists.
  if (branch_name_ != nullptr) {
    stg_free(branch_name_);
  }
  branch_name_ = copy;
}

int WQW_CoAct::select_version(const char* element, int count, cmd_co_candidate_t* candidates, void* x4,
                              void* x5, void* x6) {
  if (candidates == nullptr || count < 1 || candidates[0].no_choice != 0) {
    return -2;
  }
  // Recording precedes the callback test, so the flag and branch name are available even when no
  // callback is set; `was_called_` then stays false.
  record_first_candidate(candidates);
  if (callback_ == nullptr) {
    return -2;
  }
  was_called_ = true;
  // The callback gets the user data given at construction, not this object.
  return callback_(element, user_data_, count, candidates, x4, x5, x6);
}

int WQW_CoAct::dispatch(const char* element, void* user_data, int count, cmd_co_candidate_t* candidates,
                        void* x4, void* x5, void* x6) {
  return static_cast<WQW_CoAct*>(user_data)->select_version(element, count, candidates, x4, x5, x6);
}

WQW_ForcedLatestCoAct::WQW_ForcedLatestCoAct(bool hijacked)
    : WQW_CoAct(&cmd_findmerge_co_action_handler, nullptr), hijacked_(hijacked) {}

WQW_ForcedLatestCoAct::~WQW_ForcedLatestCoAct() = default;

int WQW_ForcedLatestCoAct::select_version(const char* element, int count, cmd_co_candidate_t* candidates,
                                          void* x4, void*, void* x6) {
  if (candidates == nullptr || count < 1 || candidates[0].no_choice != 0) {
    return -2;
  }
  was_called_ = true;
  record_first_candidate(candidates);
  // The handler gets a null x5 whatever the caller passed.
  const int answer = callback_(element, user_data_, count, candidates, x4, nullptr, x6);
  // Negative answers mean no candidate was chosen, and the range test must come first because the
  // answer is used as an index.
  if (answer < 0 || answer >= count || candidates[answer].not_loaded == 0) {
    return answer;
  }
  // Returning -1 in place of the valid index is what refuses the checkout; the warning path below
  // keeps the index.
  if (hijacked_) {
    imsg_print(IMSG_KIND_ERROR, _wqw_lib_lib_msg_table_adr(), k_msg_hijacked, element);
    return -1;
  }
  imsg_print(IMSG_KIND_WARNING, _wqw_lib_lib_msg_table_adr(), k_msg_latest_selected);
  return answer;
}
