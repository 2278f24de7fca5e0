/*
 * Puts one attribute on a list of objects in passes, so that refusals that can be foreseen come
 * before the first lasting write. Names become targets, through paths or selectors, and each
 * target becomes a planned change with its type and value. The planned values are then tried in
 * changes that are not committed, and the last pass writes and commits object by object. Failures
 * gather in one list that is printed after a pass, so a caller hears of several bad names at once.
 * Defaults live in a side table of the repository holding the type.
 */
#include "platform/vcstore/cmd/cmd_mkattr.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/cmd/meta_targets.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/vob/meta_change.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <string>
#include <vector>

namespace vcstore {
namespace {

// Only attribute types given a default have a row.
void ensure_default_table(const VobRecord& r) {
  // Run before the read as well as the write of a default, so a repository that never stored one
  // answers with no row instead of failing on an absent table.
  vob_meta_db(r.storage).exec_script(
      "CREATE TABLE IF NOT EXISTS attype_default (dbid INTEGER PRIMARY KEY REFERENCES object(dbid), "
      "value TEXT NOT NULL);");
}

bool find_default(const VobRecord& r, long long type, std::string& out) {
  ensure_default_table(r);
  SqliteStmt q(vob_meta_db(r.storage).handle(), "SELECT value FROM attype_default WHERE dbid = ?1");
  q.bind(1, type);
  if (!q.step()) return false;
  out = q.utf8(0);
  return true;
}

// A value as stored: a text in double quotes loses them.
std::string stored_value(const std::string& given) {
  // The size test keeps a lone quote as it is, since its first and last character are the same
  // one. Ten characters "reviewed" with quotes give substr(1, 8), and a bare pair of quotes gives
  // an empty value. Quotes inside the text stay.
  if (given.size() >= 2 && given.front() == '"' && given.back() == '"')
    return given.substr(1, given.size() - 2);
  return given;
}

// A type of 0 means the object's repository has no such type of its own yet and a global one was
// found instead.
struct Planned {
  MetaTarget target;
  long long type = 0;
  std::string value;
  bool had_value = false;
};

int mkattr(const cmd_mkattr_args_t& args) {
  if (!args.attr_type || !*args.attr_type) return TBS_ST_INVALID;
  const std::string type_name = args.attr_type;
  // Only a null value is refused here; an empty string goes on to the check against the type.
  if (!args.use_default && !args.value)
    return print_failures({{TBS_ST_INVALID, "No value was given for the attribute \"" + type_name + "\""}});
  std::vector<MetaTarget> targets;
  std::vector<MetaFailure> failures;
  for (const std::string& name : caller_list(args.names, args.count)) {
    if (args.pname) {
      collect_path_targets(name, args.version, args.recurse != 0, false, true, targets, failures);
      continue;
    }
    vob_vob_h_t vobh = nullptr;
    vob_dbid_t dbid = 0;
    if (int code = cmd_resolve_general(name.c_str(), 0, 0, 0, &vobh, &dbid, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr)) {
      failures.push_back({code, "Unable to access \"" + name + "\": " + tbs_strerror(code)});
      continue;
    }
    MetaTarget t;
    t.vob = vob_handle_record(vobh);
    t.object = static_cast<long long>(dbid);
    t.name = name;
    targets.push_back(t);
  }
  std::vector<Planned> plan;
  for (const MetaTarget& t : targets) {
    const std::string where = "\"" + t.name + "\"";
    Planned p;
    p.target = t;
    p.type = find_named_type(t.vob, kMtypeAttributeType, type_name);
    // A global type of the administration repositories above is used through a copy made with the value.
    VobRecord type_vob = t.vob;
    long long type = p.type;
    // The global lookup runs only when the local one gave 0, and it fills type_vob and type
    // together. Both must be used as a pair below, because an id means something only in its own
    // repository.
    if (!p.type && !find_named_global_type(t.vob, kMtypeAttributeType, type_name, type_vob, type)) {
      failures.push_back(
          {TBS_ST_NOT_FOUND, "Attribute type \"" + type_name + "\" not found in \"" + t.vob.tag + "\""});
      continue;
    }
    if (args.use_default) {
      if (!find_default(type_vob, type, p.value)) {
        failures.push_back({TBS_ST_ERROR, "Attribute type \"" + type_name + "\" has no default value"});
        continue;
      }
    } else {
      p.value = stored_value(args.value);
    }
    // A negative number marks a checked-out version. Objects without a version row, such as
    // elements, pass this test.
    VersionRow v;
    if (find_version_row(t.vob, t.object, v) && v.number < 0) {
      failures.push_back({TBS_ST_INVALID, "Cannot put an attribute on the checked-out version of " + where});
      continue;
    }
    try {
      check_changeable(t.vob, t.object);
    } catch (const VcsError& e) {
      failures.push_back({e.code(), "Unable to change " + where + ": " + tbs_strerror(e.code())});
      continue;
    }
    // With a type of 0 the object cannot hold a value of it yet, so the search finds nothing.
    for (const AttributeRow& a : attributes_of(t.vob, t.object))
      if (p.type && a.type == p.type) p.had_value = true;
    if (p.had_value && !args.replace) {
      failures.push_back({TBS_ST_ERROR, "Attribute \"" + type_name + "\" is already on " + where});
      continue;
    }
    plan.push_back(p);
  }
  if (int code = print_failures(failures)) return code;
  // The values are checked against their type's kind in one change per object; a refusal undoes nothing
  // made before it, so they are checked first against a throw-away change.
  for (const Planned& p : plan) {
    // Lives for one turn of the loop and is never committed, so the value and any type copy made
    // by use_named_type go with it. The type must be obtained inside the trial for that reason.
    MetaChange trial(p.target.vob);
    try {
      set_attribute(p.target.vob, p.target.object,
                    use_named_type(p.target.vob, kMtypeAttributeType, type_name), p.value);
    } catch (const VcsError& e) {
      failures.push_back(
          {e.code(), "The value \"" + p.value + "\" does not suit the attribute type \"" + type_name + "\""});
    }
  }
  if (int code = print_failures(failures)) return code;
  for (Planned& p : plan) {
    // Each object has its own change: a continue below leaves this one uncommitted, while objects
    // committed in earlier turns keep their new value.
    MetaChange change(p.target.vob);
    // The name and whether the object has the attribute are read again inside the change: another process
    // may have moved the name, or put the attribute there, since the plan.
    if (!target_still_named(p.target, failures)) continue;
    // Looked up again rather than taken from the plan, where it is 0 for a global type; the
    // trial's copy of that type is gone.
    const long long type = use_named_type(p.target.vob, kMtypeAttributeType, type_name);
    p.had_value = false;
    for (const AttributeRow& a : attributes_of(p.target.vob, p.target.object))
      if (a.type == type) p.had_value = true;
    if (p.had_value && !args.replace) {
      failures.push_back(
          {TBS_ST_ERROR, "Attribute \"" + type_name + "\" is already on \"" + p.target.name + "\""});
      continue;
    }
    set_attribute(p.target.vob, p.target.object, type, p.value);
    change.commit();
    // Printed after the commit, so a note stands for a change that landed.
    imsg_print(IMSG_KIND_PLAIN, "%s\n", IMSG_NO_CATALOGUE,
               ((p.had_value ? "Changed attribute \"" : "Created attribute \"") + type_name + "\" on \"" +
                p.target.name + "\".")
                   .c_str());
  }
  return print_failures(failures);
}

}  // namespace

// Replaces an earlier default, as the table holds one row per type. The value is written as given:
// quotes are not stripped here, nor when find_default reads it back, and its fit to the type's
// kind is tested only when cmd_mkattr uses it.
void set_attype_default(const VobRecord& r, long long type, const std::string& value) {
  if (object_row(r, type).mtype != kMtypeAttributeType)
    throw VcsError(TBS_ST_INVALID, "not an attribute type");
  ensure_default_table(r);
  SqliteStmt q(vob_meta_db(r.storage).handle(),
               "INSERT OR REPLACE INTO attype_default (dbid, value) VALUES (?1, ?2)");
  q.bind(1, type).bind_utf8(2, value).run();
}

}  // namespace vcstore

using namespace vcstore;

int cmd_mkattr(cmd_mkattr_args_t* args) {
  if (!args || args->kind != CMD_MKATTR_KIND) return TBS_ST_INVALID;
  return vcs_call("cmd_mkattr", [&]() -> int {
    if (int code = fail_point("cmd_mkattr")) return code;
    return mkattr(*args);
  });
}
