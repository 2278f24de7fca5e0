/*
 * Reads an element type's merge type from the vtype table, joined to object to confirm the
 * object's kind.
 */
#include "platform/vcstore/vob/types/vob_eltype.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"

using namespace vcstore;

int vob_eltype_get_mergetype(vob_vob_h_t vobh, vob_dbid_t type, int* merge_type) {
  if (!vobh || !merge_type) return TBS_ST_INVALID;
  return with_record("vob_eltype_get_mergetype", vobh, [&](const VobRecord& r) -> int {
    ensure_model(r);
    SqliteStmt q(vob_meta_db(r.storage).handle(),
                 "SELECT v.merge_type FROM vtype v JOIN object o ON o.dbid = v.dbid WHERE v.dbid = ?1 AND "
                 "o.mtype = 13");
    q.bind(1, static_cast<long long>(type));
    // An unknown id and an object whose mtype is not 13 both give no row, hence the same status.
    if (!q.step()) return TBS_ST_NOT_FOUND;
    *merge_type = q.int32(0);
    return 0;
  });
}
