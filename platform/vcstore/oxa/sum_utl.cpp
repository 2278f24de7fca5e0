/*
 * Regroups a version list by kind, building both groups aside before the caller's list is touched.
 */
#include "platform/vcstore/oxa/sum_utl.h"

#include "platform/vcstore/base/tbs_status.h"

#include <algorithm>

int sum_utl_sort_versions_by_mtype(SUM_VersionList& versions, const int* first, int first_count,
                                   const int* second, int second_count, void*, int* first_group) {
  constexpr int kMaxKeys = 64;
  if (!first_group || first_count < 0 || second_count < 0 || first_count > kMaxKeys ||
      second_count > kMaxKeys || (first_count && !first) || (second_count && !second))
    return TBS_ST_INVALID;
  SUM_VersionList firsts, seconds;
  // A kind found in both key lists goes to the first group. With keys 3 and 8, kinds 8, 3, 8
  // become 3, 8, 8 and the first group's size is 1. An unreadable kind returns here, with the list
  // unchanged.
  for (const SUM_Version& v : versions) {
    int mtype = 0;
    if (int code = v.mtype(&mtype)) return code;
    if (std::find(first, first + first_count, mtype) != first + first_count) {
      firsts.append(v);
    } else if (std::find(second, second + second_count, mtype) != second + second_count) {
      seconds.append(v);
    }
  }
  *first_group = firsts.count();
  versions.clear();
  for (const SUM_Version& v : firsts) versions.append(v);
  for (const SUM_Version& v : seconds) versions.append(v);
  return 0;
}
