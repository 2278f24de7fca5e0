/*
 * Converts the bytes back to a tbs_oid_t, which the library's dense formatter takes.
 */
#include "platform/vcstore/vob/sum/sum_oid.h"

#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/view/sum_view.h"

int SUM_Oid::dstring(SUM_String& out) const {
  const tbs_oid_t id = oid();
  char text[TBS_UUID_DSTR_SIZE];
  out.assign(tbs_oid_to_dstr(&id, text));
  return 0;
}
