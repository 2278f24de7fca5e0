/*
 * Looks up the promotion levels a repository keeps and hands them out as SUM_PLevel values tied to
 * its handle. Each lookup resets its output before any check, so a failed call leaves an empty
 * list or a null level rather than an old answer, and then reads the repository's record inside
 * with_record.
 */
#include "platform/vcstore/oxa/sum_plevel.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/oxa/oxa_baselines.h"
#include "platform/vcstore/vob/vob_call.h"

using namespace vcstore;

int SUM_PLevel::get_plevels(const SUM_Vob& vob, SUM_PLevelList& out) {
  out.clear();
  if (vob.is_null()) return TBS_ST_INVALID;
  return with_record("SUM_PLevel::get_plevels", vob.handle(), [&](const VobRecord& r) {
    for (const std::string& level : promotion_levels(r)) out.append(SUM_PLevel(vob.handle(), level));
    return 0;
  });
}

int SUM_PLevel::get_def_plevel(const SUM_Vob& vob, SUM_PLevel& out) {
  out = SUM_PLevel();
  if (vob.is_null()) return TBS_ST_INVALID;
  return with_record("SUM_PLevel::get_def_plevel", vob.handle(), [&](const VobRecord& r) -> int {
    std::string level = default_promotion_level(r);
    if (level.empty()) return TBS_ST_NOT_FOUND;
    out = SUM_PLevel(vob.handle(), level);
    return 0;
  });
}

int SUM_PLevel::construct_from_string(const char* text, const SUM_Vob& vob, int, SUM_PLevel& out) {
  out = SUM_PLevel();
  if (vob.is_null() || text == nullptr) return TBS_ST_INVALID;
  return with_record("SUM_PLevel::construct_from_string", vob.handle(), [&](const VobRecord& r) -> int {
    // A negative rank means the text is not in the repository's list, so no level is made from it.
    if (promotion_rank(r, text) < 0) return TBS_ST_NOT_FOUND;
    out = SUM_PLevel(vob.handle(), text);
    return 0;
  });
}
