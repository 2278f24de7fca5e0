// A change of a repository's metadata that lands whole: a savepoint, so that one change may be part of a
// larger one (savepoints nest). Rolled back unless committed.
#ifndef VCSTORE_META_CHANGE_H
#define VCSTORE_META_CHANGE_H

#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"

namespace vcstore {

class MetaChange {
 public:
  explicit MetaChange(const VobRecord& r) : db_(vob_meta_db(r.storage)) {
    db_.exec_script("SAVEPOINT meta_change;");
  }
  ~MetaChange() {
    if (done_) return;
    try {
      db_.exec_script("ROLLBACK TO meta_change; RELEASE meta_change;");
    } catch (...) {
    }
  }
  MetaChange(const MetaChange&) = delete;
  MetaChange& operator=(const MetaChange&) = delete;
  void commit() {
    db_.exec_script("RELEASE meta_change;");
    done_ = true;
  }

 private:
  SqliteDb& db_;
  bool done_ = false;
};

}  // namespace vcstore

#endif  // VCSTORE_META_CHANGE_H
