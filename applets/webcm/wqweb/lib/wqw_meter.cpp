/*
 * Builds the path of a metering file in the product's log folder, wraps it in an option text and
 * puts that into the environment. If the folder name, path or text cannot be made whole, it
 * returns early and the variable keeps its earlier value.
 */
#include "applets/webcm/wqweb/lib/wqw_meter.h"

#include <cstdlib>

#include "applets/webcm/wqweb/lib/wqw_bounded_text.h"
#include "applets/webcm/wqweb/lib/wqw_paths.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/tbs_product.h"
#include "platform/vcstore/base/unix_nt.h"

void set_meter_options(const char* user, int session, int pid) {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_Meter", "set_meter_options");
  char dir[1024];
  if (tbs_product_log_dir(dir, sizeof dir) != 0 || !wqw_append_bounded(dir, sizeof dir, "/meter")) {
    return;
  }
  if (unix_nt_access(dir, 0) != 0) {
    fileutl_mkpath(dir, 0775, 1);
  }
  // The user names a file in the meter folder, so only a plain name is used.
  const char* name = user != nullptr && wqw_is_plain_component(user) ? user : "";
  char path[1024];
  if (!wqw_format_bounded(path, sizeof path, "%s/%s_meter_%s_s%d_%d.%s", dir, WQW_Trace::WQRC, name, session,
                          pid, "ascii")) {
    return;
  }
  char* value = wqw_strprintf("-destination \"%s\" -format ascii", path);
  if (value == nullptr) {
    return;
  }
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4)) {
    trace.writeTrace("WQASE_METERING_OPTIONS=%s", value);
  }
  // setenv copies the text, so the block can be freed next.
  setenv("WQASE_METERING_OPTIONS", value, 1);
  std::free(value);
}
