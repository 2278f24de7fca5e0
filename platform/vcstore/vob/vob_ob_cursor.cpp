/*
 * Walks the objects of a repository in id order, with the position kept in a heap object that the
 * caller holds through its cursor. Opening notes the highest id present, each call takes the next
 * ids of the asked kind up to that mark, and the call that finds none frees the cursor.
 */
#include "platform/vcstore/vob/vob_ob_cursor.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/vob/vob_call.h"

#include "platform/envsettings/env_setting.h"

struct vob_ob_cursor_s {
  long long after = 0;  // the last id handed out
  long long last = 0;   // the highest id when the cursor was opened
  // Batches still to be answered empty, counted down by vob_ob_next_objs.
  long long empty_left = 0;
};

namespace {

// Test aid: the first N batches of every cursor opened afterwards are empty.
const envsettings::NumberSetting kEmptyBatches("VCSTORE_EMPTY_BATCHES", {0, 1000000000}, 0);

}  // namespace

using namespace vcstore;

int vob_ob_open_cursor(vob_vob_h_t vobh, vob_ob_cursor_t* cursor) {
  if (!vobh || !cursor) return TBS_ST_INVALID;
  *cursor = nullptr;
  return with_record("vob_ob_open_cursor", vobh, [&](const VobRecord& r) -> int {
    SqliteStmt top(vob_meta_db(r.storage).handle(), "SELECT COALESCE(MAX(dbid), 0) FROM object");
    if (!top.step()) return TBS_ST_ERROR;
    *cursor = new vob_ob_cursor_s;
    (*cursor)->last = top.int64(0);
    (*cursor)->empty_left = kEmptyBatches.value();
    return 0;
  });
}

int vob_ob_next_objs(vob_vob_h_t vobh, int mtype, vob_ob_cursor_t* cursor, int max, vob_dbid_t* dbids,
                     int* count) {
  if (!cursor || !*cursor || !dbids || !count || max < 1 || max > VOB_OB_MAX_BATCH) return TBS_ST_INVALID;
  *count = 0;
  return with_record("vob_ob_next_objs", vobh, [&](const VobRecord& r) -> int {
    vob_ob_cursor_s& c = **cursor;
    sqlite3* db = vob_meta_db(r.storage).handle();
    // This answer also has a count of 0 but leaves the cursor open, so a caller must take the end
    // of the walk from the NULL cursor and not from the count.
    if (c.empty_left > 0) {
      --c.empty_left;
      return 0;
    }
    // The upper bound keeps out objects that got higher ids after the cursor was opened.
    SqliteStmt q(
        db, "SELECT dbid FROM object WHERE mtype = ?1 AND dbid > ?2 AND dbid <= ?3 ORDER BY dbid LIMIT ?4");
    q.bind(1, mtype).bind(2, c.after).bind(3, c.last).bind(4, max);
    int n = 0;
    while (q.step()) dbids[n++] = static_cast<vob_dbid_t>(q.int64(0));
    if (n == 0) {
      vob_ob_close_cursor(cursor);
      return 0;
    }
    // Moves only after a full read of the batch, so a failed query can be repeated from the same
    // place.
    c.after = static_cast<long long>(dbids[n - 1]);
    *count = n;
    return 0;
  });
}

void vob_ob_close_cursor(vob_ob_cursor_t* cursor) {
  if (!cursor || !*cursor) return;
  delete *cursor;
  *cursor = nullptr;
}
