/*
 * Fills the fields in order; a failing call ends the read and leaves the fields after it as they
 * were.
 */
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_activity_facts.h"

#include "platform/vcstore/view/sum_view.h"

int WQW_ActivityFacts::read(const SUM_ActivityBase& activity) {
  SUM_Vob vob;
  if (int code = activity.name(name)) return code;
  if (int code = activity.title(title)) return code;
  if (int code = SUM_Vob::construct_from_handle(activity.vob(), vob)) return code;
  return vob.replica_oid(replica);
}
