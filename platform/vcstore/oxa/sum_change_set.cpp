/*
 * Finds the two ends of an element's versions by asking each for its predecessor, without relying
 * on the order they were added in. Both searches count the candidates and succeed only with
 * exactly one, and pred_version builds on the earliest.
 */
#include "platform/vcstore/oxa/sum_change_set.h"

#include "platform/vcstore/base/tbs_status.h"

namespace {

bool in_set(const SUM_VersionList& set, const SUM_Version& version) {
  for (const SUM_Version& v : set)
    if (v == version) return true;
  return false;
}

}  // namespace

int SUM_ChangeSetElement::latest_version(SUM_Version& out) const {
  if (versions_.is_empty()) return TBS_ST_NOT_FOUND;
  int found = 0;
  for (const SUM_Version& candidate : versions_) {
    bool is_predecessor = false;
    for (const SUM_Version& other : versions_) {
      SUM_Version pred;
      if (other == candidate) continue;
      int code = other.predecessor(pred);
      // A version without a predecessor is normal, so TBS_ST_NOT_FOUND does not stop the search.
      if (code != 0 && code != TBS_ST_NOT_FOUND) return code;
      if (pred == candidate) is_predecessor = true;
    }
    if (!is_predecessor) {
      out = candidate;
      ++found;
    }
  }
  // With 1, 2 and 3 in a line this finds 3. For {1, 3} without 2 both are ends, so the answer is
  // TBS_ST_ERROR.
  return found == 1 ? 0 : TBS_ST_ERROR;
}

int SUM_ChangeSetElement::earliest_version(SUM_Version& out) const {
  if (versions_.is_empty()) return TBS_ST_NOT_FOUND;
  int found = 0;
  for (const SUM_Version& candidate : versions_) {
    SUM_Version pred;
    int code = candidate.predecessor(pred);
    if (code != 0 && code != TBS_ST_NOT_FOUND) return code;
    if (!in_set(versions_, pred)) {
      out = candidate;
      ++found;
    }
  }
  return found == 1 ? 0 : TBS_ST_ERROR;
}

int SUM_ChangeSetElement::pred_version(SUM_Version& out) const {
  SUM_Version earliest;
  if (int code = earliest_version(earliest)) return code;
  return earliest.predecessor(out);
}
