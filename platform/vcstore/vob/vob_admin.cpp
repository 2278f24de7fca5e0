// What the property requests ask of a repository as a whole and of its types: its administrative repository
// and the global types found along that chain, atomic check-in, the root directory element, the instance
// constraint of a type. Kept in the repository's own "meta.db" (tables made on first use): `vob_property`
// (name, value: "admin_vob" the administrative repository's replica uuid, "atomic_checkin" "1") and
// `vtype_more` (a type's instance constraint, for the types that were given one).
#include "platform/vcstore/vob/vob_type.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/vob/meta_change.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"

#include <algorithm>
#include <set>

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

int globalness_of(const VobRecord& r, long long type) {
  vob_meta_db(r.storage).exec_script(
      "CREATE TABLE IF NOT EXISTS vtype_scope (dbid INTEGER PRIMARY KEY REFERENCES object(dbid), "
      "globalness INTEGER NOT NULL, master_kind INTEGER NOT NULL);");
  SqliteStmt q(vob_meta_db(r.storage).handle(), "SELECT globalness FROM vtype_scope WHERE dbid = ?1");
  q.bind(1, type);
  return q.step() ? q.int32(0) : VOB_TYPE_SCOPE_NONE;
}

// The global type of that kind and name in the repository itself; 0 when none.
long long own_global_type(const VobRecord& r, int kind, const std::string& name) {
  const long long type = find_type(r, kind, name);
  return type && globalness_of(r, type) == VOB_TYPE_SCOPE_GLOBAL ? type : 0;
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

void set_admin_vob(const VobRecord& r, const std::string& admin_replica_uuid) {
  set_vob_property(r, "admin_vob", admin_replica_uuid);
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

std::vector<VobRecord> admin_chain(const VobRecord& r) {
  std::vector<VobRecord> chain;
  std::set<std::string> met{r.replica_uuid};
  VobRecord at = r;
  while (true) {
    const std::string admin = vob_property(at, "admin_vob");
    VobRecord next;
    if (admin.empty() || met.count(admin) || !find_vob_by_replica(admin, next)) return chain;
    met.insert(admin);
    chain.push_back(next);
    at = next;
  }
}

std::vector<std::string> chain_global_type_names(const VobRecord& r, int kind) {
  std::vector<std::string> names;
  for (const VobRecord& admin : admin_chain(r)) {
    SqliteStmt q(vob_meta_db(admin.storage).handle(),
                 "SELECT dbid, name FROM object WHERE mtype = ?1 ORDER BY name");
    q.bind(1, kind);
    std::vector<std::pair<long long, std::string>> rows;
    while (q.step()) rows.emplace_back(q.int64(0), q.utf8(1));
    for (const auto& row : rows) {
      if (globalness_of(admin, row.first) != VOB_TYPE_SCOPE_GLOBAL) continue;
      if (std::find(names.begin(), names.end(), row.second) == names.end()) names.push_back(row.second);
    }
  }
  return names;
}

bool global_of_local_copy(const VobRecord& r, long long type, VobRecord& global_vob, long long& global_type) {
  const ObjectRow row = type_row(r, type);
  if (globalness_of(r, type) != VOB_TYPE_SCOPE_LOCAL) return false;
  for (const VobRecord& admin : admin_chain(r)) {
    if (long long found = own_global_type(admin, row.mtype, row.name)) {
      global_vob = admin;
      global_type = found;
      return true;
    }
  }
  return false;
}

}  // namespace vcstore

using namespace vcstore;

int vob_ob_get_admin_vobs(vob_vob_h_t vobh, int, stg_area_t area, vob_vob_h_t** admins, int* count) {
  if (!admins || !count) return TBS_ST_INVALID;
  *admins = nullptr;
  *count = 0;
  return with_record("vob_ob_get_admin_vobs", vobh, [&](const VobRecord& r) -> int {
    const std::string admin = vob_property(r, "admin_vob");
    if (admin.empty()) return 0;
    VobRecord next;
    if (!find_vob_by_replica(admin, next)) return TBS_ST_NOT_FOUND;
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

int vob_type_lookup(vob_vob_h_t vobh, int kind, const char* name, vob_dbid_t* type) {
  if (!name || !type || !is_type_kind(kind)) return TBS_ST_INVALID;
  *type = 0;
  return with_record("vob_type_lookup", vobh, [&](const VobRecord& r) -> int {
    const long long found = find_type(r, kind, name);
    if (!found) return TBS_ST_NOT_FOUND;
    *type = static_cast<vob_dbid_t>(found);
    return 0;
  });
}

int vob_utl_find_global_type(const char* name, int kind, vob_vob_h_t vobh, int, vob_vob_h_t* global_vob,
                             vob_dbid_t* global_type) {
  if (!name || !global_vob || !global_type || !is_type_kind(kind)) return TBS_ST_INVALID;
  *global_vob = nullptr;
  *global_type = 0;
  return with_record("vob_utl_find_global_type", vobh, [&](const VobRecord& r) -> int {
    if (long long own = own_global_type(r, kind, name)) {
      *global_vob = vobh;
      *global_type = static_cast<vob_dbid_t>(own);
      return 0;
    }
    for (const VobRecord& admin : admin_chain(r)) {
      if (long long found = own_global_type(admin, kind, name)) {
        *global_vob = vob_handle_of(admin);
        *global_type = static_cast<vob_dbid_t>(found);
        return 0;
      }
    }
    return TBS_ST_NOT_FOUND;
  });
}
