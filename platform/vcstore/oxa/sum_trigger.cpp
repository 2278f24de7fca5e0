/*
 * Both firing points refuse a trigger that names no objects, then return whatever code the fail
 * point of their name gives.
 */
#include "platform/vcstore/oxa/sum_trigger.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_fail.h"

int SUM_TriggerBase::fire_preop() {
  if (!complete()) return TBS_ST_INVALID;
  return vcstore::fail_point("SUM_TriggerBase::fire_preop");
}

int SUM_TriggerBase::fire_postop(const SUM_VobObject& object) {
  if (!complete() || object.is_null()) return TBS_ST_INVALID;
  return vcstore::fail_point("SUM_TriggerBase::fire_postop");
}
