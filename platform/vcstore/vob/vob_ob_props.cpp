// What the property requests ask of a repository as a whole and of its types: its chain of administration
// repositories (the links of vob_admin.h), atomic check-in, the root directory element, the instance
// constraint of a type. Kept in the repository's own "meta.db" (tables made on first use): `vob_property`
// (name, value: "atomic_checkin" "1") and `vtype_more` (a type's instance constraint, for the types that were
// given one).
#include "platform/vcstore/vob/types/vob_type.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/vob/meta_change.h"
#include "platform/vcstore/vob/vob_admin.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"

#include <string>

namespace vcstore {
namespace {

void ensure_property_tables(const VobRecord& r) {
  vob_meta_db(r.storage).exec_script(
      "CREATE TABLE IF NOT EXISTS vob_property (name TEXT PRIMARY KEY, value TEXT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS vtype_more (dbid INTEGER PRIMARY KEY REFERENCES object(dbid), "
      "occurs INTEGER);");
}

std::string vob_property(const VobRecord& r, const char* name) {
  ensure_property_tables(r);
  SqliteStmt q(vob_meta_db(r.storage).handle(), "SELECT value FROM vob_property WHERE name = ?1");
  q.bind_utf8(1, name);
  return q.step() ? q.utf8(0) : std::string();
}

void set_vob_property(const VobRecord& r, const char* name, const std::string& value) {
  ensure_property_tables(r);
  if (value.empty()) {
    SqliteStmt q(vob_meta_db(r.storage).handle(), "DELETE FROM vob_property WHERE name = ?1");
    q.bind_utf8(1, name).run();
    return;
  }
  SqliteStmt q(vob_meta_db(r.storage).handle(),
               "INSERT OR REPLACE INTO vob_property (name, value) VALUES (?1, ?2)");
  q.bind_utf8(1, name).bind_utf8(2, value).run();
}

bool is_type_kind(int mtype) {
  return (mtype >= kMtypeElementType && mtype <= kMtypeTriggerType) || mtype == kMtypeLabelType;
}

// The row of a type: 1002 for no object, 1072 for one that is no type (as VcsError).
ObjectRow type_row(const VobRecord& r, long long type) {
  ObjectRow row;
  if (!find_object_row(r, type, row)) throw VcsError(TBS_ST_NOT_FOUND, "no such object");
  if (!is_type_kind(row.mtype)) throw VcsError(TBS_ST_INVALID, "not a type");
  return row;
}

// The type's own row of `vtype_more`; false when it has none.
bool type_more(const VobRecord& r, long long type, int& occurs) {
  ensure_property_tables(r);
  SqliteStmt q(vob_meta_db(r.storage).handle(), "SELECT occurs FROM vtype_more WHERE dbid = ?1");
  q.bind(1, type);
  if (!q.step()) return false;
  occurs = q.is_null(0) ? -1 : q.int32(0);
  return true;
}

}  // namespace

void set_type_occurs(const VobRecord& r, long long type, int occurs) {
  if (occurs < VOB_TYPE_OCCURS_NONE || occurs > VOB_TYPE_OCCURS_VERSION)
    throw VcsError(TBS_ST_INVALID, "bad instance constraint");
  type_row(r, type);
  ensure_property_tables(r);
  SqliteStmt q(vob_meta_db(r.storage).handle(),
               "INSERT INTO vtype_more (dbid, occurs) VALUES (?1, ?2) "
               "ON CONFLICT (dbid) DO UPDATE SET occurs = excluded.occurs");
  q.bind(1, type).bind(2, occurs).run();
}

void set_atomic_checkin(const VobRecord& r, bool enabled) {
  set_vob_property(r, "atomic_checkin", enabled ? "1" : "");
}

long long set_type_dbid(const VobRecord& r, long long type, long long wanted) {
  type_row(r, type);
  if (wanted == type) return type;
  ObjectRow taken;
  if (wanted <= 0 || find_object_row(r, wanted, taken)) throw VcsError(TBS_ST_INVALID, "id taken");
  ensure_property_tables(r);
  storecommon::SqliteDb& db = vob_meta_db(r.storage);
  vob_meta_db(r.storage).exec_script(
      "CREATE TABLE IF NOT EXISTS vtype_scope (dbid INTEGER PRIMARY KEY REFERENCES object(dbid), "
      "globalness INTEGER NOT NULL, master_kind INTEGER NOT NULL);");
  // The rows that refer to the object move with it inside one change, so the references are checked once
  // all of them have moved.
  MetaChange t(r);
  db.exec_script("PRAGMA defer_foreign_keys = ON;");
  for (const char* sql :
       {"UPDATE object SET dbid = ?2 WHERE dbid = ?1", "UPDATE vtype SET dbid = ?2 WHERE dbid = ?1",
        "UPDATE vtype_scope SET dbid = ?2 WHERE dbid = ?1", "UPDATE vtype_more SET dbid = ?2 WHERE dbid = ?1",
        "UPDATE event SET object = ?2 WHERE object = ?1"}) {
    SqliteStmt q(db.handle(), sql);
    q.bind(1, type).bind(2, wanted).run();
  }
  t.commit();
  return wanted;
}

}  // namespace vcstore

using namespace vcstore;

int vob_ob_get_admin_vobs(vob_vob_h_t vobh, int, stg_area_t area, vob_vob_h_t** admins, int* count) {
  if (!admins || !count) return TBS_ST_INVALID;
  *admins = nullptr;
  *count = 0;
  return with_record("vob_ob_get_admin_vobs", vobh, [&](const VobRecord& r) -> int {
    VobRecord next;
    if (!admin_vob_of(r, next)) return 0;
    auto* out = area_array<vob_vob_h_t>(area, 1);
    out[0] = vob_handle_of(next);
    *admins = out;
    *count = 1;
    return 0;
  });
}

int vob_ob_atomic_checkin_enabled(vob_vob_h_t vobh, int* enabled) {
  if (!enabled) return TBS_ST_INVALID;
  return with_record("vob_ob_atomic_checkin_enabled", vobh, [&](const VobRecord& r) -> int {
    *enabled = vob_property(r, "atomic_checkin") == "1" ? 1 : 0;
    return 0;
  });
}

int vob_ob_get_root_nsdir_elem(vob_vob_h_t vobh, vob_dbid_t* element) {
  if (!element) return TBS_ST_INVALID;
  return with_record("vob_ob_get_root_nsdir_elem", vobh, [&](const VobRecord& r) -> int {
    *element = static_cast<vob_dbid_t>(root_element(r));
    return 0;
  });
}

int vob_type_get_occurs(vob_vob_h_t vobh, vob_dbid_t type, int* occurs) {
  if (!occurs) return TBS_ST_INVALID;
  return with_record("vob_type_get_occurs", vobh, [&](const VobRecord& r) -> int {
    const ObjectRow row = type_row(r, static_cast<long long>(type));
    int given = -1;
    type_more(r, row.dbid, given);
    *occurs = given >= 0                     ? given
              : row.mtype == kMtypeLabelType ? VOB_TYPE_OCCURS_ELEMENT
                                             : VOB_TYPE_OCCURS_NONE;
    return 0;
  });
}
