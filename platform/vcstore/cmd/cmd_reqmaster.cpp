/*
 * Answers requests to move mastership of branches and types to this replica, and keeps the
 * refusals that block them in the repository's metadata database. cmd_reqmaster hands changes of
 * refusals to set_refusals, which checks the whole list before it writes, and requests to
 * request_one, entry by entry. request_one resolves the name, gathers the blockers through examine
 * and clears the object's master_replica when nothing blocks. The flags written by set_refusal are
 * the ones examine reads later. The process-wide status callback is called only after the whole
 * list has been answered.
 */
#include "platform/vcstore/cmd/cmd_reqmaster.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/cmd/cmd_change_batch.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/vob/meta_change.h"
#include "platform/vcstore/vob/name_in_hold.h"
#include "platform/vcstore/vob/types/vob_type.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <optional>
#include <string>
#include <vector>

namespace vcstore {
namespace {

// Refusals of the master replica: per object, of requests for the object itself and of requests for the
// instances of a type; the repository object's row refuses every request.
const char* const kRefusalSchema =
    "CREATE TABLE IF NOT EXISTS mastership_refusal (object INTEGER PRIMARY KEY REFERENCES object(dbid), "
    "object_refused INTEGER NOT NULL DEFAULT 0, instances_refused INTEGER NOT NULL DEFAULT 0);";

enum { kWkVob = 1, kWkThisReplica = 21 };

struct StatusCallback {
  void* user = nullptr;
  cmd_rfm_status_proc_t proc = nullptr;
};

// The one callback slot of the process. cmd_rfm_set_status_callback changes it under the site
// mutex, and cmd_reqmaster copies it out before calling through it.
StatusCallback& status_callback() {
  static StatusCallback callback;
  return callback;
}

// Used by the refusal queries, which need the table to exist before they are prepared. The script
// runs on each call; IF NOT EXISTS makes it a no-op once the table is there.
SqliteDb& meta(const VobRecord& r) {
  SqliteDb& db = vob_meta_db(r.storage);
  db.exec_script(kRefusalSchema);
  return db;
}

// Returns 0 when no row has the mark; the lock loop in examine skips such an id.
long long well_known(const VobRecord& r, int wk) {
  SqliteStmt q(vob_meta_db(r.storage).handle(), "SELECT dbid FROM object WHERE wk = ?1");
  q.bind(1, wk);
  return q.step() ? q.int64(0) : 0;
}

struct Refusal {
  bool object = false, instances = false;
};

// An object without a row is refused nothing: both flags stay false.
Refusal refusal_of(const VobRecord& r, long long object) {
  SqliteStmt q(meta(r).handle(),
               "SELECT object_refused, instances_refused FROM mastership_refusal WHERE object = ?1");
  q.bind(1, object);
  Refusal out;
  if (q.step()) {
    out.object = q.int64(0) != 0;
    out.instances = q.int64(1) != 0;
  }
  return out;
}

// INSERT OR REPLACE rewrites the whole row, so the current pair is read first and only the chosen
// flag changed. With object_refused = 1 stored, denying the instances writes (1, 1); without the
// read the first flag would be lost.
void set_refusal(const VobRecord& r, long long object, bool instances, bool refused) {
  Refusal now = refusal_of(r, object);
  (instances ? now.instances : now.object) = refused;
  SqliteStmt q(meta(r).handle(),
               "INSERT OR REPLACE INTO mastership_refusal (object, object_refused, instances_refused) "
               "VALUES (?1, ?2, ?3)");
  q.bind(1, object).bind(2, now.object ? 1 : 0).bind(3, now.instances ? 1 : 0).run();
}

// The middle test is an inclusive range and relies on the numeric order of the kMtype constants: a
// new one numbered between the two ends would carry mastership too.
bool carries_mastership(int mtype) {
  return mtype == kMtypeBranch || (mtype >= kMtypeElementType && mtype <= kMtypeTriggerType) ||
         mtype == kMtypeLabelType;
}

// A branch's version-extended path travels with either separator; a selector keeps its backslashes, which
// belong to its repository tag.
std::string entry_name(const std::string& entry) {
  // "src\hello.c^^\trunk\dev" becomes "src/hello.c^^/trunk/dev", while "brtype:west@\sample" has
  // no "^^" and is returned as it is.
  if (entry.find("^^") == std::string::npos) return entry;
  std::string out = entry;
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

struct Resolved {
  VobRecord vob;
  ObjectRow row;
};

// A failing lookup becomes a VcsError with the lookup's own code. request_one turns that into the
// entry's answer, whereas set_refusals lets it end the whole call.
Resolved resolve(const std::string& entry) {
  vob_vob_h_t vobh = nullptr;
  vob_dbid_t dbid = 0;
  if (int code = cmd_resolve_general(entry_name(entry).c_str(), 0, 0, 0, &vobh, &dbid, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr))
    throw VcsError(code, "no such object");
  Resolved out{vob_handle_record(vobh), ObjectRow()};
  out.row = object_row(out.vob, static_cast<long long>(dbid));
  return out;
}

void require_vob_owner(const VobRecord& r) {
  const Identity me = current_identity();
  if (!me.known || (!me.administrator && me.login != r.owner))
    throw VcsError(TBS_ST_PERMISSION_DENIED, "not the repository's owner");
}

// One entry of a request as the master replica answers it.
struct Answer {
  std::string replica, object, host, message;
  cmd_rfm_status_t status{};
  std::vector<tbs_oid_t> locks;
};

// Name and host stay empty when the replica has no row; the request goes on regardless.
void replica_of(const VobRecord& r, long long replica, Answer& a) {
  SqliteStmt q(vob_meta_db(r.storage).handle(), "SELECT name, host FROM replica WHERE dbid = ?1");
  q.bind(1, replica);
  if (q.step()) {
    a.replica = q.utf8(0);
    a.host = q.utf8(1);
  }
}

// A branch follows the mastership kind of its type, so the type is asked about; any other object
// is asked about itself. A branch without a type, or a failing query, counts as not shared.
bool is_shared(const VobRecord& r, const ObjectRow& row) {
  const long long type = row.mtype == kMtypeBranch ? row.type : row.dbid;
  if (!type) return false;
  int kind = VOB_TYPE_MASTER_BY_TYPE;
  return vob_type_get_master_kind(vob_handle_of(r), static_cast<vob_dbid_t>(type), &kind) == 0 &&
         kind == VOB_TYPE_MASTER_SHARED;
}

// For a branch only its own checkouts count; for a type, a checkout on any branch of that type
// does, which the join finds.
bool has_checkouts(const VobRecord& r, const ObjectRow& row) {
  const char* sql =
      row.mtype == kMtypeBranch
          ? "SELECT 1 FROM checkout WHERE branch = ?1 LIMIT 1"
          : "SELECT 1 FROM checkout c JOIN object b ON b.dbid = c.branch WHERE b.type = ?1 LIMIT 1";
  SqliteStmt q(vob_meta_db(r.storage).handle(), sql);
  q.bind(1, row.dbid);
  return q.step();
}

// Records every condition instead of stopping at the first, so the caller learns of all blockers
// in one answer. `here` is this replica's dbid.
void examine(const VobRecord& r, const ObjectRow& row, long long here, Answer& a) {
  cmd_rfm_status_t& s = a.status;
  int deleted = 0;
  SqliteStmt q(vob_meta_db(r.storage).handle(), "SELECT deleted FROM replica WHERE dbid = ?1");
  q.bind(1, here);
  if (q.step()) deleted = q.int32(0);
  s.requester_marked_removed = deleted != 0;
  // An object without a type has 0 in the second place, which is skipped. If a branch and its type
  // are both locked, both ids are reported, the branch's first.
  for (long long guarded : {row.dbid, row.type, well_known(r, kWkVob)}) {
    LockRow lock;
    if (!guarded || !find_lock(r, guarded, lock)) continue;
    tbs_oid_t oid;
    oid_from_text(object_row(r, guarded).oid, &oid);
    a.locks.push_back(oid);
  }
  s.something_is_locked = !a.locks.empty();
  // CMD_RFM_DISABLE is stored as the object flag of the repository's own row.
  s.disabled_at_replica = refusal_of(r, well_known(r, kWkVob)).object;
  // A branch is subject to the instances flag of its type, while the type itself is subject to its
  // own object flag. Denying a type with `instances` therefore blocks its branches but not the
  // type.
  s.denied_by_type = row.type != 0 && refusal_of(r, row.type).instances;
  s.denied_by_object = refusal_of(r, row.dbid).object;
  s.checked_out = has_checkouts(r, row);
}

// Failures to find the entry and blockers go into the answer instead of being thrown, so the
// caller's loop can go on. Every early return comes before the commit.
Answer request_one(const std::string& entry, bool preview, const std::string& comment) {
  Answer a;
  a.object = entry;
  cmd_rfm_status_t& s = a.status;
  Resolved found;
  try {
    found = resolve(entry);
  } catch (const VcsError& e) {
    s.status = e.code();
    a.message = std::string("No object \"") + entry + "\": " + tbs_strerror(e.code());
    return a;
  }
  const VobRecord& r = found.vob;
  // Whatever blocks the move (a lock, a checkout, a refusal, where the mastership is) is looked at inside
  // the change that makes it.
  std::optional<MetaChange> change;
  if (!preview) {
    change.emplace(r);
    // The entry's name is looked up again inside the change: another user may have moved it meanwhile.
    try {
      confirm_name(entry_name(entry), r, found.row.dbid);
    } catch (const VcsError& e) {
      s.status = e.code();
      a.message = std::string("No object \"") + entry + "\": " + tbs_strerror(e.code());
      return a;
    }
  }
  // The row from resolve was read before the change was opened, so master and type are read afresh
  // inside it. A preview opens no change and keeps the first reading.
  const ObjectRow row = preview ? found.row : object_row(r, found.row.dbid);
  if (!carries_mastership(row.mtype)) {
    s.status = TBS_ST_INVALID;
    a.message = std::string("\"") + entry + "\" carries no mastership.";
    return a;
  }
  const long long here = well_known(r, kWkThisReplica);
  // A stored master of 0 means this replica, so its dbid is put in before the comparison and the
  // name lookup.
  const long long master = row.master ? row.master : here;
  replica_of(r, master, a);
  // Shared mastership is tested first and wins: a shared type reports 2 even when this replica is
  // its recorded master.
  if (is_shared(r, row)) {
    s.not_mastered = CMD_RFM_NOT_MASTERED_FIXED;
  } else if (master == here) {
    s.not_mastered = CMD_RFM_NOT_MASTERED_HERE;
  }
  if (s.not_mastered != CMD_RFM_NOT_MASTERED_FIXED) examine(r, row, here, a);
  s.blockers = s.not_mastered != 0 || s.requester_marked_removed || s.something_is_locked ||
               s.disabled_at_replica || s.denied_by_type || s.denied_by_object || s.checked_out;
  if (s.blockers) {
    s.status = TBS_ST_ERROR;
    a.message = s.not_mastered == CMD_RFM_NOT_MASTERED_HERE
                    ? "\"" + entry + "\" is mastered by this replica already."
                    : "The mastership request for \"" + entry + "\" is blocked.";
    return a;
  }
  if (preview) {
    a.message = "Mastership of \"" + entry + "\" can move from replica \"" + a.replica + "\".";
    return a;
  }
  // Storing 0 makes this replica the master. The event is added before the commit, so that the
  // move and its record belong to one change.
  SqliteStmt u(vob_meta_db(r.storage).handle(), "UPDATE object SET master_replica = 0 WHERE dbid = ?1");
  u.bind(1, row.dbid).run();
  s.oplog_id = static_cast<uint32_t>(add_event(r, row.dbid, kEventModify, comment));
  change->commit();
  a.message = "Mastership of \"" + entry + "\" moved from replica \"" + a.replica + "\".";
  return a;
}

// Every entry is found and checked before the first refusal changes: a list refused for one entry changes
// none.
void set_refusals(const std::vector<std::string>& entries, int type, bool instances) {
  // These two types act on the repository the entry lies in, so the entry need not carry
  // mastership and `instances` plays no part.
  const bool whole_vob = type == CMD_RFM_DISABLE || type == CMD_RFM_ENABLE;
  std::vector<Resolved> found;
  for (const std::string& entry : entries) {
    found.push_back(resolve(entry));
    require_vob_owner(found.back().vob);
    if (!whole_vob && !carries_mastership(found.back().row.mtype))
      throw VcsError(TBS_ST_INVALID, "carries no mastership");
  }
  // Every repository is held, in the fixed order, and every name found again there before the first change:
  // another user may have moved one meanwhile. The repositories commit as one change.
  std::vector<std::string> storages;
  for (const Resolved& f : found) storages.push_back(f.vob.storage);
  HeldStores held(nullptr, storages);
  for (size_t i = 0; i < found.size(); ++i)
    confirm_name(entry_name(entries[i]), found[i].vob, found[i].row.dbid);
  for (const Resolved& f : found) {
    if (whole_vob)
      set_refusal(f.vob, well_known(f.vob, kWkVob), false, type == CMD_RFM_DISABLE);
    else
      set_refusal(f.vob, f.row.dbid, instances, type == CMD_RFM_DENY);
  }
  // Reached only after every name was confirmed and every flag written; an exception above skips
  // it.
  held.release();
}

}  // namespace
}  // namespace vcstore

using namespace vcstore;

// Both fields change under one lock, so a proc is never paired with another registration's user
// pointer.
void cmd_rfm_set_status_callback(void* user, cmd_rfm_status_proc_t proc) {
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  status_callback().user = proc != nullptr ? user : nullptr;
  status_callback().proc = proc;
}

int cmd_reqmaster(cmd_reqmaster_args_t* args) {
  if (!args || args->version != CMD_REQMASTER_VERSION) return TBS_ST_INVALID;
  std::vector<Answer> answers;
  // Stays empty unless the request loop finishes, so changes of refusals and calls that fail as a
  // whole report nothing.
  StatusCallback callback;
  const int code = vcs_call("cmd_reqmaster", [&]() -> int {
    if (int failed = fail_point("cmd_reqmaster")) return failed;
    const std::vector<std::string> entries = caller_list(args->entries, args->count);
    switch (args->type) {
      case CMD_RFM_DENY:
      case CMD_RFM_ALLOW:
      case CMD_RFM_DISABLE:
      case CMD_RFM_ENABLE: set_refusals(entries, args->type, args->instances != 0); return 0;
      case CMD_RFM_REQUEST: break;
      default: return TBS_ST_INVALID;
    }
    const std::string comment = args->comment != nullptr ? args->comment : "";
    int first = 0;
    for (const std::string& entry : entries) {
      answers.push_back(request_one(entry, args->preview != 0, comment));
      // Entries ending in 1002, 1001 and 1072 give 1002: a later failure neither replaces the
      // first nor stops the loop.
      if (first == 0) first = answers.back().status.status;
    }
    callback = status_callback();
    return first;
  });
  // The callback writes to the caller's client: it runs after the request, outside the site lock.
  if (callback.proc != nullptr) {
    // The pointers are set only now that the vector has stopped growing, since moving an Answer
    // can relocate a short string's characters.
    for (Answer& a : answers) {
      a.status.host = a.host.c_str();
      a.status.blocking_lock_count = static_cast<int32_t>(a.locks.size());
      a.status.blocking_locks = a.locks.empty() ? nullptr : a.locks.data();
      callback.proc(callback.user, a.replica.c_str(), a.object.c_str(), &a.status, a.message.c_str());
    }
  }
  return code;
}
