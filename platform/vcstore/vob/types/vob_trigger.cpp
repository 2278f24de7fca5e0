#include "platform/vcstore/vob/types/vob_trigger.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/file_io.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/view/copy_area_confine.h"
#include "platform/vcstore/vob/meta_change.h"
#include "platform/vcstore/vob/types/vob_cb_trig.h"
#include "platform/vcstore/vob/types/vob_type.h"
#include "platform/vcstore/vob/vob_admin.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace vcstore {
namespace {

// The behaviour of each trigger type, kept beside the type's row. Made when a trigger type is made (readers
// ask has_trigger_table instead, so that a read writes nothing); once per connection, since a statement that
// makes a table ends the connection's read snapshot even when the table is there.
void ensure_trigger_table(const VobRecord& r) {
  SqliteDb& db = vob_meta_db(r.storage);
  long long made = 0;
  if (db.recall("trigger_type table", made)) return;
  db.exec_script(
      "CREATE TABLE IF NOT EXISTS trigger_type (dbid INTEGER PRIMARY KEY REFERENCES object(dbid), "
      "flags INTEGER NOT NULL, kind INTEGER NOT NULL, behaviour INTEGER NOT NULL, argument TEXT NOT NULL);");
  db.remember("trigger_type table", 1);
}

struct TriggerRow {
  long long dbid = 0;
  std::string name;
  unsigned flags = 0;
  int kind = 0, behaviour = 0;
  std::string argument;
};

// Whether the repository has the table, read without writing: a command reads the trigger types inside the
// holds of a batch, where a statement that makes the table would wait for another process's hold of this
// repository while that process waits for one of the batch's (two users' checkout lists in two repositories).
bool has_trigger_table(const VobRecord& r) {
  SqliteDb& db = vob_meta_db(r.storage);
  long long made = 0;
  if (db.recall("trigger_type table", made)) return true;
  SqliteStmt q(db.handle(), "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'trigger_type'");
  if (!q.step()) return false;
  db.remember("trigger_type table", 1);
  return true;
}

std::vector<TriggerRow> read_trigger_rows(const VobRecord& r) {
  // A repository without the table has no trigger types.
  if (!has_trigger_table(r)) return {};
  // The few trigger types lead the join: led by the order of names, it would pass every object's name.
  SqliteStmt q(vob_meta_db(r.storage).handle(),
               "SELECT t.dbid, o.name, t.flags, t.kind, t.behaviour, t.argument FROM trigger_type t "
               "CROSS JOIN object o ON o.dbid = t.dbid ORDER BY o.name");
  std::vector<TriggerRow> out;
  while (q.step())
    out.push_back(
        {q.int64(0), q.utf8(1), static_cast<unsigned>(q.int64(2)), q.int32(3), q.int32(4), q.utf8(5)});
  return out;
}

// The trigger types kept while a command holds them, by repository storage; the depth of the holds.
thread_local std::map<std::string, std::vector<TriggerRow>> t_held_rows;
thread_local int t_hold_depth = 0;

const std::vector<TriggerRow>& trigger_rows(const VobRecord& r, std::vector<TriggerRow>& read) {
  if (t_hold_depth == 0) {
    read = read_trigger_rows(r);
    return read;
  }
  auto found = t_held_rows.find(r.storage);
  if (found == t_held_rows.end()) found = t_held_rows.emplace(r.storage, read_trigger_rows(r)).first;
  return found->second;
}

[[noreturn]] void refuse(const TriggerRow& t, const std::string& why) {
  imsg_print(IMSG_KIND_ERROR, "Trigger \"%s\" %s.\n", IMSG_NO_CATALOGUE, t.name.c_str(), why.c_str());
  throw VcsError(TBS_ST_ERROR, "refused by a trigger");
}

// Replaces the copy area's file (a real file only) by the text, keeping its mode.
void rewrite_file(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw VcsError(tbs_errno2status(errno), "the trigger cannot rewrite the file");
  bool ok = write_all(fd, text.data(), text.size());
  ok = ::close(fd) == 0 && ok;
  if (!ok) throw VcsError(TBS_ST_IO_ERROR, "the trigger cannot rewrite the file");
}

}  // namespace

long long make_trigger_type(const VobRecord& r, const std::string& name, unsigned flags, int kind,
                            int behaviour, const std::string& argument) {
  if ((kind != VOB_TRTYPE_PRE && kind != VOB_TRTYPE_POST) || behaviour < VOB_TRTYPE_REFUSE ||
      behaviour > VOB_TRTYPE_ASK)
    throw VcsError(TBS_ST_INVALID, "unknown trigger kind or behaviour");
  ensure_trigger_table(r);
  MetaChange change(r);
  long long type = make_type(r, kMtypeTriggerType, name);
  SqliteStmt q(
      vob_meta_db(r.storage).handle(),
      "INSERT INTO trigger_type (dbid, flags, kind, behaviour, argument) VALUES (?1, ?2, ?3, ?4, ?5)");
  q.bind(1, type).bind(2, static_cast<long long>(flags)).bind(3, kind).bind(4, behaviour);
  q.bind_utf8(5, argument).run();
  change.commit();
  return type;
}

void run_triggers(const VobRecord& r, unsigned operation, int kind, long long element,
                  const std::string& file, TriggerPart part) {
  std::vector<TriggerRow> read;
  for (const TriggerRow& t : trigger_rows(r, read)) {
    if (!(t.flags & operation) || t.kind != kind) continue;
    const bool decides = t.behaviour == VOB_TRTYPE_REFUSE || t.behaviour == VOB_TRTYPE_ASK;
    if (part != TriggerPart::all && decides != (part == TriggerPart::decide)) continue;
    switch (t.behaviour) {
      case VOB_TRTYPE_REFUSE:
        if (kind == VOB_TRTYPE_PRE) refuse(t, "refused the operation");
        break;
      case VOB_TRTYPE_SET_ATTRIBUTE: {
        size_t eq = t.argument.find('=');
        long long attr = find_type(r, kMtypeAttributeType, t.argument.substr(0, eq));
        if (!attr || eq == std::string::npos) refuse(t, "names no attribute type");
        set_attribute(r, element, attr, t.argument.substr(eq + 1));
        break;
      }
      case VOB_TRTYPE_REWRITE:
        if (kind == VOB_TRTYPE_POST && operation == VOB_TRTYPE_ON_CHECKOUT && !file.empty())
          rewrite_file(file, t.argument);
        break;
      case VOB_TRTYPE_ASK: {
        int exit_status = 0;
        const int asked = vob_cb_trig_run(t.argument.c_str(), &exit_status);
        // The program that asked may have changed anything, the copy area's names too.
        forget_confined_paths();
        if (asked != 0) refuse(t, "could not ask its question");
        if (exit_status != 0) refuse(t, "was not answered with a message");
        break;
      }
      default: break;
    }
  }
}

bool triggers_watch(const VobRecord& r, unsigned operation) {
  std::vector<TriggerRow> read;
  for (const TriggerRow& t : trigger_rows(r, read))
    if (t.flags & operation) return true;
  return false;
}

void hold_trigger_types() { ++t_hold_depth; }

void release_trigger_types() {
  if (t_hold_depth > 0 && --t_hold_depth == 0) t_held_rows.clear();
}

}  // namespace vcstore

using namespace vcstore;

extern "C" int vob_trtype_get_info(vob_vob_h_t vobh, vob_dbid_t type, stg_area_t area,
                                   vob_trtype_info_t* info) {
  if (!info) return TBS_ST_INVALID;
  return with_record("vob_trtype_get_info", vobh, [&](const VobRecord& r) -> int {
    for (const TriggerRow& t : read_trigger_rows(r))
      if (t.dbid == static_cast<long long>(type)) {
        info->flags = t.flags;
        info->kind = t.kind;
        info->behaviour = t.behaviour;
        info->name = area_text(area, t.name);
        info->argument = area_text(area, t.argument);
        return 0;
      }
    return TBS_ST_INVALID;
  });
}

extern "C" int cmd_utl_get_types(stg_area_t area, vob_vob_h_t vobh, int kind, int flags, vob_dbid_t** types,
                                 char*** names, int* count) {
  if (!types || !names || !count) return TBS_ST_INVALID;
  *types = nullptr;
  *names = nullptr;
  *count = 0;
  // Replica, activity and state types: kinds no repository here holds.
  const bool none_here =
      kind == CMD_UTL_TYPES_REPLICA || kind == CMD_UTL_TYPES_ACTIVITY || kind == CMD_UTL_TYPES_STATE;
  if (kind != kMtypeElementType && kind != kMtypeBranchType && kind != kMtypeAttributeType &&
      kind != kMtypeHyperlinkType && kind != kMtypeTriggerType && kind != kMtypeLabelType && !none_here)
    return TBS_ST_INVALID;
  return with_record("cmd_utl_get_types", vobh, [&](const VobRecord& r) -> int {
    ensure_model(r);
    std::map<std::string, long long> rows;  // by name
    if (!none_here) {
      const bool local_only = (flags & CMD_UTL_TYPES_LOCAL_ONLY) != 0;
      SqliteStmt q(vob_meta_db(r.storage).handle(), "SELECT dbid, name FROM object WHERE mtype = ?1");
      q.bind(1, kind);
      while (q.step()) {
        const long long dbid = q.int64(0);
        // A local copy stands for a global type defined above: listed without an id of its own.
        if (type_globalness(r, dbid) != VOB_TYPE_SCOPE_LOCAL)
          rows[q.utf8(1)] = dbid;
        else if (!local_only)
          rows[q.utf8(1)] = 0;
      }
      if (!local_only) {
        // The global types of the administration repositories above, unless a type here has the name.
        VobRecord at = r;
        std::set<std::string> seen{at.replica_uuid};
        VobRecord next;
        while (admin_vob_of(at, next) && seen.insert(next.replica_uuid).second) {
          at = next;
          SqliteStmt g(vob_meta_db(at.storage).handle(), "SELECT dbid, name FROM object WHERE mtype = ?1");
          g.bind(1, kind);
          while (g.step())
            if (type_globalness(at, g.int64(0)) == VOB_TYPE_SCOPE_GLOBAL) rows.emplace(g.utf8(1), 0);
        }
      }
    }
    auto* ids = area_array<vob_dbid_t>(area, rows.size());
    auto* texts = area_array<char*>(area, rows.size());
    size_t i = 0;
    for (const auto& row : rows) {
      ids[i] = static_cast<vob_dbid_t>(row.second);
      texts[i] = area_text(area, row.first);
      ++i;
    }
    *types = ids;
    *names = texts;
    *count = static_cast<int>(rows.size());
    return 0;
  });
}
