/*
 * Begins the transaction of a change and turns a lock conflict met there into a printed message
 * and a VcsError; other store failures pass through unchanged.
 */
#include "platform/vcstore/site/store_hold.h"

#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status_codes.h"
#include "platform/vcstore/base/vcs_error.h"

#include <sqlite3.h>

namespace vcstore {

using storecommon::SqliteDb;

std::unique_ptr<SqliteDb::Savepoint> hold_store(SqliteDb& db) {
  try {
    return std::make_unique<SqliteDb::Savepoint>(db);
  } catch (const storecommon::StoreError&) {
    // The low byte of an extended code is the primary one: 261 (SQLITE_BUSY_RECOVERY) & 0xff is 5,
    // SQLITE_BUSY.
    if ((sqlite3_extended_errcode(db.handle()) & 0xff) != SQLITE_BUSY) throw;
    imsg_print(IMSG_KIND_ERROR,
               "The repository or copy area is busy with another user's change; nothing was changed. Try "
               "again.\n",
               IMSG_NO_CATALOGUE);
    throw VcsError(TBS_ST_ERROR, "busy");
  }
}

}  // namespace vcstore
