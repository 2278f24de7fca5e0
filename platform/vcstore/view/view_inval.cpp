/*
 * Looks a tag up in the site registry and reports only whether a view has it.
 */
#include "platform/vcstore/view/view_inval.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/site/site_registry.h"

extern "C" {

int view_inval_view(const char* tag, int, int* out) {
  // Cleared before the checks, so failing calls leave 0 too.
  if (out != nullptr) *out = 0;
  if (tag == nullptr) return TBS_ST_INVALID;
  return vcstore::vcs_call("view_inval_view", [&]() -> int {
    // A nonzero code here wins over the look-up, even for an unknown tag.
    if (int code = vcstore::fail_point("view_inval_view")) return code;
    vcstore::ViewRecord view;
    return vcstore::find_view_by_tag(tag, view) ? 0 : TBS_ST_NOT_FOUND;
  });
}

}  // extern "C"
