// The hold a change takes of a file of the stand-in (the site, a repository, a copy area's record): kept
// apart from the site's connections so that the commit of several repositories, which the site's opening
// settles, takes its holds the same way.
#ifndef VCSTORE_STORE_HOLD_H
#define VCSTORE_STORE_HOLD_H

#include "platform/storecommon/sqlite_db.h"

#include <memory>

namespace vcstore {

// A transaction of the database for a change, begun as storecommon::SqliteDb::Savepoint begins one (a
// savepoint inside one already open). When another process holds the file past the lock wait the change is
// refused, nothing changed: VcsError 1001 with the message "The repository or copy area is busy with another
// user's change; nothing was changed. Try again." printed once as an error.
std::unique_ptr<storecommon::SqliteDb::Savepoint> hold_store(storecommon::SqliteDb& db);

}  // namespace vcstore

#endif  // VCSTORE_STORE_HOLD_H
