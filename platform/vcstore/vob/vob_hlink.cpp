/*
 * Answers whether a hyperlink of a given type ends at or starts from an object, by scanning
 * hyperlinks_of under with_record.
 */
#include "platform/vcstore/vob/vob_hlink.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"

using namespace vcstore;

int vob_obj_has_hlink(vob_vob_h_t vobh, vob_dbid_t object, vob_dbid_t type, int direction, int* has) {
  if (!vobh || !has || (direction != 0 && direction != 1)) return TBS_ST_INVALID;
  *has = 0;
  return with_record("vob_obj_has_hlink", vobh, [&](const VobRecord& r) -> int {
    ObjectRow row;
    if (!find_object_row(r, static_cast<long long>(object), row)) return TBS_ST_NOT_FOUND;
    // The public direction 0 becomes 2, which hyperlinks_of reads as links ending at the object.
    for (const HyperlinkRow& h : hyperlinks_of(r, row.dbid, direction == 0 ? 2 : 1))
      if (h.type == static_cast<long long>(type)) *has = 1;
    return 0;
  });
}
