/*
 * Finds the record types a project works with by walking its streams and their activities and
 * looking up the binding kept for each activity, so the answer reflects stored bindings, not the
 * record store.
 */
#include "platform/vcstore/site/marlo_ca_sum_project.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/site/marlo_core_session.h"

#include <algorithm>

int CMarlo_CA_SUMProject::GetProjectRecordTypes(const SUM_Project& project, SUM_ZREntityDefNameList& out) {
  out.clear();
  if (project.is_null()) return TBS_ST_INVALID;
  bool enabled = false;
  if (int code = SUM_Project::is_zr_enabled(project, &enabled, 1)) return code;
  if (!enabled) return 0;
  SUM_StreamList streams;
  if (int code = project.streams(streams)) return code;
  for (const SUM_Stream& stream : streams) {
    SUM_ActivityList activities;
    if (int code = stream.activities(activities)) return code;
    for (const SUM_Activity& activity : activities) {
      SUM_ZREntityID id;
      const int code = CMarlo_CA_GetInfo::GetBoundZREntityID(activity, id);
      // An unbound activity is normal and is skipped; another failure ends the walk and leaves the
      // types found so far in out.
      if (code == TBS_ST_NOT_FOUND) continue;
      if (code != 0) return code;
      const std::string type = id.entitydef_name();
      if (!type.empty() && std::find(out.begin(), out.end(), type) == out.end()) out.push_back(type);
    }
  }
  return 0;
}
