#include "platform/vcstore/view/view_inval.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/site/site_registry.h"

using namespace vcstore;

int view_inval_view(const char* tag, int) {
  if (!tag) return TBS_ST_INVALID;
  return vcs_call("view_inval_view", [&]() -> int {
    if (int code = fail_point("view_inval_view")) return code;
    ViewRecord view;
    return find_view_by_tag(tag, view) ? 0 : TBS_ST_NOT_FOUND;
  });
}
