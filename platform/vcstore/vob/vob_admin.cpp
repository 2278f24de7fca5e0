/*
 * Keeps one table of links in the site database and answers questions about a hierarchy by walking
 * it upwards. A row is keyed by replica uuid, so a repository names at most one other above it,
 * and admin_vob_of is the single step that the longer walks repeat. Each walk keeps a set of the
 * uuids it has met and stops at a repeat. The types themselves are read from the metadata database
 * of the repository reached. The C entry points check their arguments, clear or leave the outputs,
 * and do the work inside with_record.
 */
#include "platform/vcstore/vob/vob_admin.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/vob/types/vob_type.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"

#include <set>
#include <string>

namespace vcstore {
namespace {

// The links live in the site database, made on first use like the other tables added to a site later.
void ensure_admin_table() {
  // Run at the start of each function that reads or writes the table, so none depends on another
  // having been called first; IF NOT EXISTS makes the repeats harmless.
  site_db().exec_script(
      "CREATE TABLE IF NOT EXISTS vob_admin (replica_uuid TEXT PRIMARY KEY, admin_replica_uuid TEXT NOT "
      "NULL, "
      "made INTEGER NOT NULL);");
}

// The label type lies outside the run from element type to trigger type, so it needs a test of its
// own.
bool is_type_kind(int mtype) {
  return (mtype >= kMtypeElementType && mtype <= kMtypeTriggerType) || mtype == kMtypeLabelType;
}

// The head of the hierarchy above `r`: the last repository of the chain of links (a chain that comes back
// on itself, which set_admin_vob never makes, ends where it would repeat).
VobRecord head_of(const VobRecord& r) {
  VobRecord at = r;
  std::set<std::string> seen{at.replica_uuid};
  // insert().second is false for a uuid already met, which ends the walk before `at` moves. A
  // repository without a link is its own head.
  VobRecord next;
  while (admin_vob_of(at, next) && seen.insert(next.replica_uuid).second) at = next;
  return at;
}

// The type of that kind and name the repository defines as global; 0 when none.
long long global_type_in(const VobRecord& r, int mtype, const std::string& name) {
  const long long type = find_type(r, mtype, name);
  // The test for 0 comes first, so the scope is asked only for a type that exists. A plain type or
  // a local copy of that name counts as none.
  return type != 0 && type_globalness(r, type) == VOB_TYPE_SCOPE_GLOBAL ? type : 0;
}

}  // namespace

long long local_copy_of_global_type(const VobRecord& r, int mtype, const std::string& name) {
  // A type of that kind and name already held blocks the copy whatever its scope, so calling this
  // again after a copy was made gives 0, not the copy's id.
  if (!is_type_kind(mtype) || name.empty() || find_type(r, mtype, name)) return 0;
  VobRecord at = r;
  std::set<std::string> seen{at.replica_uuid};
  VobRecord next;
  // The walk starts above `r`, which was just seen to hold no such type. A repository without a
  // global type of that name is passed over, and the nearest one that defines it wins.
  while (admin_vob_of(at, next) && seen.insert(next.replica_uuid).second) {
    at = next;
    const long long global = global_type_in(at, mtype, name);
    if (!global) continue;
    // The id belongs to the repository it was found in, so the value kind is read from the storage
    // of `at`, not of `r`.
    SqliteStmt q(vob_meta_db(at.storage).handle(), "SELECT value_kind FROM vtype WHERE dbid = ?1");
    q.bind(1, global);
    const int value_kind = q.step() ? q.int32(0) : 0;
    const long long copy = make_type(r, mtype, name, value_kind);
    // The mastership is taken from the definition in `at`; the scope marks the new type as a copy,
    // so global_type_in does not take it for a definition.
    set_type_scope(r, copy, VOB_TYPE_SCOPE_LOCAL, type_master_kind(at, global));
    return copy;
  }
  return 0;
}

void set_admin_vob(const VobRecord& client, const VobRecord& admin) {
  if (client.replica_uuid == admin.replica_uuid || head_of(admin).replica_uuid == client.replica_uuid)
    throw VcsError(TBS_ST_INVALID, "an administration link would make a cycle");
  ensure_admin_table();
  // The client is the primary key, so naming another administration repository replaces the former
  // link instead of adding a second one.
  SqliteStmt q(site_db().handle(),
               "INSERT OR REPLACE INTO vob_admin (replica_uuid, admin_replica_uuid, made) "
               "VALUES (?1, ?2, (SELECT COUNT(*) FROM vob_admin))");
  q.bind_utf8(1, client.replica_uuid).bind_utf8(2, admin.replica_uuid).run();
}

bool admin_vob_of(const VobRecord& r, VobRecord& out) {
  ensure_admin_table();
  SqliteStmt q(site_db().handle(), "SELECT admin_replica_uuid FROM vob_admin WHERE replica_uuid = ?1");
  q.bind_utf8(1, r.replica_uuid);
  // Also false when the row names a repository the registry cannot find; a walk then ends at the
  // repository below it.
  return q.step() && find_vob_by_replica(q.utf8(0), out);
}

std::vector<VobRecord> admin_vob_clients(const VobRecord& r) {
  ensure_admin_table();
  SqliteStmt q(site_db().handle(),
               "SELECT replica_uuid FROM vob_admin WHERE admin_replica_uuid = ?1 ORDER BY made");
  q.bind_utf8(1, r.replica_uuid);
  std::vector<VobRecord> out;
  while (q.step()) {
    VobRecord client;
    // A client the registry cannot find is left out, so vob_ob_is_admin_vob answers 0 when no
    // client of the list can be found.
    if (find_vob_by_replica(q.utf8(0), client)) out.push_back(client);
  }
  return out;
}

}  // namespace vcstore

using namespace vcstore;

extern "C" {

int vob_ob_get_admin_vob(vob_vob_h_t vobh, int flags, vob_vob_h_t* admin) {
  if (!admin) return TBS_ST_INVALID;
  *admin = nullptr;
  return with_record("vob_ob_get_admin_vob", vobh, [&](const VobRecord& r) -> int {
    VobRecord found;
    // Only the lowest bit is looked at. The head always exists, so with it set a repository
    // without a link gets a handle to itself and not 1002.
    if (flags & 1)
      found = head_of(r);
    else if (!admin_vob_of(r, found))
      return TBS_ST_NOT_FOUND;
    *admin = vob_handle_of(found);
    return 0;
  });
}

int vob_ob_is_admin_vob(vob_vob_h_t vobh, int* answer) {
  if (!answer) return TBS_ST_INVALID;
  return with_record("vob_ob_is_admin_vob", vobh, [&](const VobRecord& r) -> int {
    *answer = admin_vob_clients(r).empty() ? 0 : 1;
    return 0;
  });
}

int vob_type_lookup(vob_vob_h_t vobh, int mtype, const char* name, vob_dbid_t* type) {
  if (!type || !name || !*name || !is_type_kind(mtype)) return TBS_ST_INVALID;
  *type = 0;
  return with_record("vob_type_lookup", vobh, [&](const VobRecord& r) -> int {
    ensure_model(r);
    const long long found = find_type(r, mtype, name);
    if (found == 0) return TBS_ST_NOT_FOUND;
    *type = static_cast<vob_dbid_t>(found);
    return 0;
  });
}

int vob_utl_find_global_type(const char* name, int mtype, vob_vob_h_t vobh, int, vob_vob_h_t* global_vob,
                             vob_dbid_t* global_type) {
  if (!global_vob || !global_type || !name || !*name || !is_type_kind(mtype)) return TBS_ST_INVALID;
  *global_vob = nullptr;
  *global_type = 0;
  return with_record("vob_utl_find_global_type", vobh, [&](const VobRecord& r) -> int {
    VobRecord at = r;
    std::set<std::string> seen{at.replica_uuid};
    // Unlike local_copy_of_global_type this looks in the repository itself first. A local copy
    // there is not global, so the search goes on to the definition above it.
    for (;;) {
      if (const long long type = global_type_in(at, mtype, name)) {
        *global_vob = vob_handle_of(at);
        *global_type = static_cast<vob_dbid_t>(type);
        return 0;
      }
      VobRecord next;
      if (!admin_vob_of(at, next) || !seen.insert(next.replica_uuid).second) return TBS_ST_NOT_FOUND;
      at = next;
    }
  });
}

int vob_obj_is_predefined(vob_vob_h_t vobh, vob_dbid_t dbid, int* answer) {
  if (!answer) return TBS_ST_INVALID;
  return with_record("vob_obj_is_predefined", vobh, [&](const VobRecord& r) -> int {
    const ObjectRow row = object_row(r, static_cast<long long>(dbid));
    // The model makes its types in one go, the main branch type first, and its root folder right after them.
    const long long root = root_element(r);
    SqliteStmt first(vob_meta_db(r.storage).handle(), "SELECT dbid FROM object WHERE wk = ?1");
    first.bind(1, kWkMainBranchType);
    // Without a main branch type the range is empty and the answer 0. With the branch type at 5
    // and the root at 12, a type with id 5 or 11 is predefined; the root itself, and a type made
    // later with id 20, are not.
    const long long trunk = first.step() ? first.int64(0) : root;
    *answer = is_type_kind(row.mtype) && row.dbid >= trunk && row.dbid < root ? 1 : 0;
    return 0;
  });
}

}  // extern "C"
