/*
 * Keeps the scope and mastership of type objects in a side table, and names the manager that
 * stores an element type's versions. Reads and writes of the scope both pass through scope_of,
 * which finds the object, checks that it is a type, makes the table if needed and falls back to
 * defaults. The C functions check their output pointer first and then work on the record
 * with_record gives them.
 */
#include "platform/vcstore/vob/types/vob_type.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"

namespace vcstore {
namespace {

// Only types that were given a scope have a row.
void ensure_scope_table(const VobRecord& r) {
  // Runs on reads as well as writes, so the SELECT in scope_of never meets a missing table.
  vob_meta_db(r.storage).exec_script(
      "CREATE TABLE IF NOT EXISTS vtype_scope (dbid INTEGER PRIMARY KEY REFERENCES object(dbid), "
      "globalness INTEGER NOT NULL, master_kind INTEGER NOT NULL);");
}

bool is_type(int mtype) {
  // The label type's number lies outside the run from element to trigger type, so it is tested
  // separately.
  return (mtype >= kMtypeElementType && mtype <= kMtypeTriggerType) || mtype == kMtypeLabelType;
}

// The initial values are the answer for a type without a row; scope_of overwrites them only when
// it finds one.
struct Scope {
  int globalness = VOB_TYPE_SCOPE_NONE;
  int master_kind = VOB_TYPE_MASTER_BY_TYPE;
};

// 1002 for no object, 1072 for one that is no type (as VcsError).
Scope scope_of(const VobRecord& r, long long type) {
  ObjectRow row;
  if (!find_object_row(r, type, row)) throw VcsError(TBS_ST_NOT_FOUND, "no such object");
  if (!is_type(row.mtype)) throw VcsError(TBS_ST_INVALID, "not a type");
  ensure_scope_table(r);
  SqliteStmt q(vob_meta_db(r.storage).handle(),
               "SELECT globalness, master_kind FROM vtype_scope WHERE dbid = ?1");
  q.bind(1, type);
  Scope s;
  if (q.step()) {
    s.globalness = q.int32(0);
    s.master_kind = q.int32(1);
  }
  return s;
}

}  // namespace

void set_type_scope(const VobRecord& r, long long type, int globalness, int master_kind) {
  if (globalness < VOB_TYPE_SCOPE_NONE || globalness > VOB_TYPE_SCOPE_LOCAL ||
      (master_kind != VOB_TYPE_MASTER_SHARED && master_kind != VOB_TYPE_MASTER_BY_TYPE))
    throw VcsError(TBS_ST_INVALID, "bad type scope");
  // Called for its checks and for making the table; the result is dropped. Without it an id that
  // is no type could get a row.
  scope_of(r, type);
  // dbid is the primary key, so setting a type again replaces its row, both values together.
  SqliteStmt q(vob_meta_db(r.storage).handle(),
               "INSERT OR REPLACE INTO vtype_scope (dbid, globalness, master_kind) VALUES (?1, ?2, ?3)");
  q.bind(1, type).bind(2, globalness).bind(3, master_kind).run();
}

int type_globalness(const VobRecord& r, long long type) { return scope_of(r, type).globalness; }

int type_master_kind(const VobRecord& r, long long type) { return scope_of(r, type).master_kind; }

}  // namespace vcstore

using namespace vcstore;

int vob_type_get_globalness(vob_vob_h_t vobh, vob_dbid_t type, int* globalness) {
  if (!globalness) return TBS_ST_INVALID;
  // An exception from scope_of comes back as its status code, and the output is written only after
  // scope_of returns, so a failure leaves it untouched.
  return with_record("vob_type_get_globalness", vobh, [&](const VobRecord& r) -> int {
    *globalness = scope_of(r, static_cast<long long>(type)).globalness;
    return 0;
  });
}

int vob_type_get_master_kind(vob_vob_h_t vobh, vob_dbid_t type, int* master_kind) {
  if (!master_kind) return TBS_ST_INVALID;
  return with_record("vob_type_get_master_kind", vobh, [&](const VobRecord& r) -> int {
    *master_kind = scope_of(r, static_cast<long long>(type)).master_kind;
    return 0;
  });
}

int vob_type_find_mgr_name(vob_vob_h_t vobh, vob_dbid_t type, size_t size, char* name) {
  if (!name || size == 0) return TBS_ST_INVALID;
  return with_record("vob_type_find_mgr_name", vobh, [&](const VobRecord& r) -> int {
    ObjectRow row;
    if (!find_object_row(r, static_cast<long long>(type), row)) return TBS_ST_NOT_FOUND;
    if (row.mtype != kMtypeElementType) return TBS_ST_INVALID;
    SqliteStmt q(vob_meta_db(r.storage).handle(), "SELECT merge_type FROM vtype WHERE dbid = ?1");
    q.bind(1, static_cast<long long>(type));
    // An element type without a vtype row counts as merge type 0 and so gets "text_file_delta".
    const int merge = q.step() ? q.int32(0) : 0;
    // The name is tested first, so "directory" wins whatever its merge type. For other names 0 and
    // 3 have their own managers, and a 1, for example, gives "binary_delta".
    const char* manager = row.name == "directory" ? "directory"
                          : merge == 0            ? "text_file_delta"
                          : merge == 3            ? "whole_copy"
                                                  : "binary_delta";
    return copy_text_out(manager, size, name, TBS_ST_PATH_TOO_LONG);
  });
}
