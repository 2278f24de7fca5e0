/*
 * Creates, reads and removes branch types, keeping the occurrence and acquire flag in a side
 * table, brtype_props, keyed by the type's object id. Creation checks its arguments first, then
 * writes the type, its scope, its properties row and a create event under one MetaChange. Creation
 * and reading both make the side table on demand, while deletion goes wholly through the shared
 * delete_type_of_kind.
 */
#include "platform/vcstore/vob/types/vob_brtype.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/vob/meta_change.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_obj_change.h"
#include "platform/vcstore/vob/types/vob_trigger.h"
#include "platform/vcstore/vob/types/vob_type.h"

namespace vcstore {
namespace {

// Only branch types made by vob_brtype_create have a row.
void ensure_brtype_table(const VobRecord& r) {
  // IF NOT EXISTS lets this run on every call, so callers need not know whether the table is
  // there. The primary key allows one row per type.
  vob_meta_db(r.storage).exec_script(
      "CREATE TABLE IF NOT EXISTS brtype_props (dbid INTEGER PRIMARY KEY REFERENCES object(dbid), "
      "occurrence INTEGER NOT NULL, acquire INTEGER NOT NULL);");
}

}  // namespace
}  // namespace vcstore

using namespace vcstore;

int vob_brtype_create(vob_vob_h_t vobh, const char* name, int occurrence, int globalness, int acquire, int,
                      const vob_event_info_t* event, tbs_oid_t* oid) {
  if (!name || !event) return TBS_ST_INVALID;
  return with_record("vob_brtype_create", vobh, [&](const VobRecord& r) -> int {
    if (occurrence < VOB_BRTYPE_PER_ELEMENT || occurrence > VOB_BRTYPE_UNLIMITED) return TBS_ST_INVALID;
    if (globalness < VOB_TYPE_SCOPE_NONE || globalness > VOB_TYPE_SCOPE_LOCAL) return TBS_ST_INVALID;
    if (!current_identity().known) return TBS_ST_PERMISSION_DENIED;
    ensure_model(r);
    // Made before the change opens; the INSERT below cannot be prepared without the table.
    ensure_brtype_table(r);
    MetaChange change(r);
    long long type = make_type(r, kMtypeBranchType, name);
    // A lock on the repository holds its new types too.
    check_changeable(r, type);
    // Callers choose only the globalness; the master kind is fixed here, unlike in
    // vob_lbtype_create.
    set_type_scope(r, type, globalness, VOB_TYPE_MASTER_BY_TYPE);
    SqliteStmt q(vob_meta_db(r.storage).handle(),
                 "INSERT INTO brtype_props (dbid, occurrence, acquire) VALUES (?1, ?2, ?3)");
    // Any nonzero acquire is stored as 1, so 5 reads back as 1.
    q.bind(1, type).bind(2, occurrence).bind(3, acquire ? 1 : 0).run();
    add_event(r, type, kEventCreate, event->comment ? event->comment : "");
    change.commit();
    if (oid) oid_from_text(object_row(r, type).oid, oid);
    return 0;
  });
}

int vob_brtype_get_occurrence(vob_vob_h_t vobh, vob_dbid_t type, int* occurrence, int* acquire) {
  if (!occurrence || !acquire) return TBS_ST_INVALID;
  return with_record("vob_brtype_get_occurrence", vobh, [&](const VobRecord& r) -> int {
    ObjectRow row;
    if (!find_object_row(r, static_cast<long long>(type), row)) return TBS_ST_NOT_FOUND;
    if (row.mtype != kMtypeBranchType) return TBS_ST_INVALID;
    // A SELECT on a missing table fails, so the read makes it too; a repository where
    // vob_brtype_create never ran then yields no row.
    ensure_brtype_table(r);
    SqliteStmt q(vob_meta_db(r.storage).handle(),
                 "SELECT occurrence, acquire FROM brtype_props WHERE dbid = ?1");
    q.bind(1, static_cast<long long>(type));
    *occurrence = q.step() ? q.int32(0) : VOB_BRTYPE_PER_ELEMENT;
    *acquire = q.int32(1);
    return 0;
  });
}

int vob_brtype_delete(vob_vob_h_t vobh, vob_dbid_t type, int all, int, const vob_event_info_t* event) {
  return delete_type_of_kind("vob_brtype_delete", vobh, type, kMtypeBranchType, all, event);
}
