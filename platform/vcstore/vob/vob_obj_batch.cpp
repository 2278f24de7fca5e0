#include "platform/vcstore/vob/vob_obj_batch.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/vob/vob_call.h"

using namespace vcstore;

namespace {

// One read for the whole batch: outside a transaction every statement opens and closes a read of its own.
// A savepoint nests inside a caller's transaction and opens a deferred one otherwise.
class BatchRead {
 public:
  explicit BatchRead(SqliteDb& db) : db_(db) { db_.exec_script("SAVEPOINT vob_obj_batch;"); }
  ~BatchRead() {
    try {
      db_.exec_script("RELEASE vob_obj_batch;");
    } catch (const std::exception&) {
      // A read changed nothing: there is nothing to keep or undo.
    }
  }
  BatchRead(const BatchRead&) = delete;
  BatchRead& operator=(const BatchRead&) = delete;

 private:
  SqliteDb& db_;
};

bool bad_batch(const void* in, int count, const void* out) {
  return count < 0 || count > VOB_OBJ_BATCH_MAX || (count > 0 && (in == nullptr || out == nullptr));
}

}  // namespace

int vob_obj_oids_to_dbids(vob_vob_h_t vobh, const tbs_oid_t* oids, int count, vob_dbid_t* dbids) {
  if (bad_batch(oids, count, dbids)) return TBS_ST_INVALID;
  return with_record("vob_obj_oids_to_dbids", vobh, [&](const VobRecord& r) -> int {
    SqliteDb& db = vob_meta_db(r.storage);
    BatchRead read(db);
    SqliteStmt q(db.handle(), "SELECT dbid FROM object WHERE oid = ?1");
    for (int i = 0; i < count; ++i) {
      char text[TBS_UUID_STR_SIZE];
      q.reset();
      q.bind_utf8(1, tbs_oid_to_str(&oids[i], text));
      if (!q.step()) return TBS_ST_NOT_FOUND;
      dbids[i] = static_cast<vob_dbid_t>(q.int64(0));
    }
    return 0;
  });
}

int vob_obj_get_mtypes(vob_vob_h_t vobh, const vob_dbid_t* dbids, int count, int* mtypes) {
  if (bad_batch(dbids, count, mtypes)) return TBS_ST_INVALID;
  return with_record("vob_obj_get_mtypes", vobh, [&](const VobRecord& r) -> int {
    SqliteDb& db = vob_meta_db(r.storage);
    BatchRead read(db);
    SqliteStmt q(db.handle(), "SELECT mtype FROM object WHERE dbid = ?1");
    for (int i = 0; i < count; ++i) {
      q.reset();
      q.bind(1, static_cast<long long>(dbids[i]));
      if (!q.step()) return TBS_ST_NOT_FOUND;
      mtypes[i] = q.int32(0);
    }
    return 0;
  });
}
