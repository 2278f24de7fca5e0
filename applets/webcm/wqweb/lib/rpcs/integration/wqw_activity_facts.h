// What the activity operations send of every activity they list: its name, its title and the id of the
// replica that holds its repository.
#ifndef WQWEB_RPCS_WQW_ACTIVITY_FACTS_H
#define WQWEB_RPCS_WQW_ACTIVITY_FACTS_H

#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/oxa/sum_oxa.h"

struct WQW_ActivityFacts {
  SUM_String name;
  SUM_String title;
  tbs_oid_t replica = TBS_OID_NULL;

  // 0, or the code of the first call that failed.
  int read(const SUM_ActivityBase& activity);
};

#endif  // WQWEB_RPCS_WQW_ACTIVITY_FACTS_H
