/*
 * Throttles progress reports: tick turns the step counts into a percentage and passes it to the
 * overridable progress, which does nothing here.
 */
#include "lib/mgrs/compare_merge/dcl_progress.h"

#include "platform/vcstore/base/unix_nt.h"

DCL_Progress::~DCL_Progress() = default;

void DCL_Progress::progress(int, const std::string&) {}

int DCL_Progress::prepare(DCL_Status&) { return 1; }

void DCL_Progress::tick(int forced) {
  const std::int64_t now = unix_nt_time(nullptr);
  if (!forced) {
    if (total <= 0 || total < done) return;
    if (now - last_report < interval) return;
  }
  // Widened before multiplying, so large counts do not overflow an int; a zero total reports 0.
  const int percent = total > 0 ? static_cast<int>(static_cast<std::int64_t>(done) * 100 / total) : 0;
  progress(percent, name);
  last_report = now;
}
