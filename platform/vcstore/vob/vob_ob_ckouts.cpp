/*
 * Reads the checkouts of one view from a repository's checkout table, a batch at a time, into
 * records of a fixed layout. Nothing is kept between calls: the caller's cursor holds the last
 * version handed out, and each call queries afresh for the versions above it.
 */
#include "platform/vcstore/vob/vob_ob_ckouts.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/vob/vob_call.h"

#include <stddef.h>

#include <climits>
#include <cstring>

static_assert(sizeof(vob_ckout_rec_t) == 1320 && offsetof(vob_ckout_rec_t, version) == 1304 &&
                  offsetof(vob_ckout_rec_t, predecessor) == 1308,
              "the callers read the checkout record by these offsets");

using namespace vcstore;

// The cursor is never negative and the query takes only versions above it, so a version handed out
// is at least 1 and a cursor of 0 afterwards can only mean the end. With versions 5, 8 and 9 and a
// `max` of 2, three calls leave 8, 9 and 0; one more would start over.
int vob_ob_next_ckouts(vob_vob_h_t vobh, const tbs_uuid_t* view, int* cursor, int max,
                       vob_ckout_rec_t* records, int* count) {
  if (!view || !cursor || !records || !count || *cursor < 0 || max < 1) return TBS_ST_INVALID;
  *count = 0;
  return with_record("vob_ob_next_ckouts", vobh, [&](const VobRecord& r) -> int {
    char text[TBS_UUID_STR_SIZE];
    const int batch = max < VOB_OB_CKOUTS_BATCH_MAX ? max : VOB_OB_CKOUTS_BATCH_MAX;
    // The version orders the checkouts and is the cursor: a batch goes on after the last one handed out.
    SqliteStmt q(vob_meta_db(r.storage).handle(),
                 "SELECT version, element, branch, pred, reserved FROM checkout WHERE view_uuid = ?1 AND "
                 "version > ?2 ORDER BY version LIMIT ?3");
    q.bind_utf8(1, tbs_uuid_to_str(view, text)).bind(2, static_cast<long long>(*cursor));
    q.bind(3, static_cast<long long>(batch));
    long long last = 0;
    while (q.step()) {
      last = q.int64(0);
      // Ids are 64 bits wide and the cursor is an int, so a larger id would be cut and the next
      // call would go on from the wrong place.
      if (last > INT_MAX) throw VcsError(TBS_ST_ERROR, "a version id beyond the cursor's range");
      vob_ckout_rec_t& rec = records[*count];
      std::memset(&rec, 0, sizeof rec);
      rec.view = *view;
      rec.element = static_cast<uint32_t>(q.int64(1));
      rec.branch = static_cast<uint32_t>(q.int64(2));
      rec.predecessor = static_cast<uint32_t>(q.int64(3));
      rec.reserved = q.int32(4);
      rec.version = static_cast<uint32_t>(last);
      ++*count;
    }
    *cursor = *count ? static_cast<int>(last) : 0;
    return 0;
  });
}
