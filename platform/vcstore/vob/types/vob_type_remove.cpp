// The removal of a branch, label or hyperlink type and of what hangs on the type itself.
#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/vob/meta_change.h"
#include "platform/vcstore/vob/types/vob_trigger.h"
#include "platform/vcstore/vob/types/vob_type.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_obj_change.h"

#include <string>

namespace vcstore {
namespace {

// Some tables are made only on first use, such as vtype_scope, and SQLite refuses to prepare a
// DELETE on a table that does not exist. Callers ask here first.
bool has_table(const VobRecord& r, const char* table) {
  SqliteStmt q(vob_meta_db(r.storage).handle(),
               "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  q.bind_utf8(1, table);
  return q.step();
}

// The statement must take the id as ?1. One step is enough, since only the presence of a row
// matters.
bool any_row(const VobRecord& r, const char* sql, long long id) {
  SqliteStmt q(vob_meta_db(r.storage).handle(), sql);
  q.bind(1, id);
  return q.step();
}

void delete_rows(const VobRecord& r, const std::string& sql, long long id) {
  SqliteStmt q(vob_meta_db(r.storage).handle(), sql.c_str());
  q.bind(1, id).run();
}

}  // namespace

// For each kind the refusals come before the first delete. The deletes are separate statements and
// no change is opened here, so the caller must hold one, as delete_type_of_kind does, for them to
// succeed or fail together.
void remove_type(const VobRecord& r, long long type, bool all) {
  const ObjectRow row = object_row(r, type);
  if (row.mtype == kMtypeBranchType) {
    // `all` is not consulted for branch types: a single remaining branch refuses the removal
    // either way.
    if (any_row(r, "SELECT 1 FROM object WHERE mtype = 11 AND type = ?1", type))
      throw VcsError(TBS_ST_CHECKOUTS_IN_THE_WAY, "branches of the type remain");
  } else if (row.mtype == kMtypeLabelType) {
    if (any_row(r, "SELECT 1 FROM label WHERE type = ?1", type)) {
      if (!all) throw VcsError(TBS_ST_CHECKOUTS_IN_THE_WAY, "labels of the type remain");
      delete_rows(r, "DELETE FROM label WHERE type = ?1", type);
    }
  } else if (row.mtype == kMtypeHyperlinkType) {
    // The types the model itself uses ("Merge", "Change", "IncludeGuard") stay.
    if (any_row(r, "SELECT 1 FROM object WHERE dbid = ?1 AND wk IS NOT NULL", type))
      throw VcsError(TBS_ST_INVALID, "a well-known hyperlink type");
    // Hyperlinks are objects themselves, so each may have rows in hyperlink, hyperlink_far and
    // event besides its object row.
    if (any_row(r, "SELECT 1 FROM object WHERE mtype = 10 AND type = ?1", type)) {
      if (!all) throw VcsError(TBS_ST_CHECKOUTS_IN_THE_WAY, "hyperlinks of the type remain");
      if (has_table(r, "hyperlink_far"))
        delete_rows(r,
                    "DELETE FROM hyperlink_far WHERE dbid IN (SELECT dbid FROM object WHERE mtype = 10 AND "
                    "type = ?1)",
                    type);
      // The order matters: the first two statements find the hyperlinks through their object rows,
      // so those rows go last. Deleted earlier, they would leave the sub-selects empty and the
      // other rows orphaned.
      for (const char* sql :
           {"DELETE FROM hyperlink WHERE dbid IN (SELECT dbid FROM object WHERE mtype = 10 AND "
            "type = ?1)",
            "DELETE FROM event WHERE object IN (SELECT dbid FROM object WHERE mtype = 10 AND "
            "type = ?1)",
            "DELETE FROM object WHERE mtype = 10 AND type = ?1"})
        delete_rows(r, sql, type);
    }
  } else {
    throw VcsError(TBS_ST_INVALID, "no branch, label or hyperlink type");
  }
  // A table name cannot be a bound parameter, so it is joined into the text; it comes from this
  // fixed list only.
  for (const char* table : {"vtype_scope", "vtype_more", "brtype_props"})
    if (has_table(r, table)) delete_rows(r, std::string("DELETE FROM ") + table + " WHERE dbid = ?1", type);
  delete_rows(r, "DELETE FROM attribute WHERE object = ?1", type);
  delete_rows(r, "DELETE FROM lock WHERE object = ?1", type);
  delete_rows(r, "DELETE FROM event WHERE object = ?1", type);
  delete_rows(r, "DELETE FROM vtype WHERE dbid = ?1", type);
  // The object row goes last because other tables refer to it, as vtype_scope does through its
  // foreign key.
  delete_rows(r, "DELETE FROM object WHERE dbid = ?1", type);
}

int delete_type_of_kind(const char* name, vob_vob_h_t vobh, vob_dbid_t type, int mtype, int all,
                        const vob_event_info_t* event) {
  if (!event) return TBS_ST_INVALID;
  return with_record(name, vobh, [&](const VobRecord& r) -> int {
    const long long object = static_cast<long long>(type);
    ObjectRow row;
    if (!find_object_row(r, object, row)) return TBS_ST_NOT_FOUND;
    // Keeps one kind's delete call from removing another kind: a branch type's id given to the
    // label call stops here.
    if (row.mtype != mtype) return TBS_ST_INVALID;
    // Owner and lock are checked before the triggers, so a caller who may not remove the type does
    // not set them off.
    require_object_owner(r, object);
    check_changeable(r, object);
    run_triggers(r, VOB_TRTYPE_ON_RMTYPE, VOB_TRTYPE_PRE, object, std::string());
    // Opened only after the triggers, so no change is held while they run. An exception or early
    // return from here on skips commit().
    MetaChange change(r);
    // Looked at again inside the change, after the triggers' wait: the type is there, still the user's to
    // remove, and not locked meanwhile; remove_type decides from what hangs on it now.
    if (!find_object_row(r, object, row)) return TBS_ST_NOT_FOUND;
    require_object_owner(r, object);
    check_changeable(r, object);
    remove_type(r, object, all != 0);
    change.commit();
    return 0;
  });
}

}  // namespace vcstore
