// A change of a repository's metadata that lands whole: a savepoint, so that one change may be part of a
// larger one (savepoints nest). Rolled back unless committed. Begun outside a change, it holds the
// repository from its start (a write transaction, BEGIN IMMEDIATE, waiting at most the lock wait and then
// refused as busy, site_db.h): what the change reads after it began (a name taken, a label already on a
// version, a lock) stays so until it lands, and no write of it fails for another process's change.
#ifndef VCSTORE_META_CHANGE_H
#define VCSTORE_META_CHANGE_H

#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"

#include <memory>

namespace vcstore {

class MetaChange {
 public:
  explicit MetaChange(const VobRecord& r) : hold_(hold_store(vob_meta_db(r.storage))) {}
  MetaChange(const MetaChange&) = delete;
  MetaChange& operator=(const MetaChange&) = delete;
  void commit() { hold_->release(); }

 private:
  std::unique_ptr<SqliteDb::Savepoint> hold_;
};

}  // namespace vcstore

#endif  // VCSTORE_META_CHANGE_H
