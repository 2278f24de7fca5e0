/*
 * Removes the label of one type from versions in two passes. The first gathers the targets and
 * plans a removal for each; the triggers then run, the repositories are held, and the second pass
 * decides each planned removal again before a row is deleted. Both passes collect their failures
 * and go on, so that one run reports them together, and print_failures ends the command before the
 * first deletion.
 */
#include "platform/vcstore/cmd/cmd_rmlabel.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/cmd/cmd_change_batch.h"
#include "platform/vcstore/cmd/meta_targets.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/vob/types/vob_trigger.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"

#include <string>
#include <vector>

namespace vcstore {
namespace {

// The target's object is the version expected to carry the label; the element is kept beside it
// because labelled_version looks a label up by element and type.
struct Planned {
  MetaTarget target;
  long long label_type = 0;
  long long element = 0;
};

void note(const std::string& text) { imsg_print(IMSG_KIND_PLAIN, "%s\n", IMSG_NO_CATALOGUE, text.c_str()); }

int rmlabel(const cmd_rmlabel_args_t& args) {
  if (!args.label_type || !*args.label_type) return TBS_ST_INVALID;
  const std::string type_name = args.label_type;
  std::vector<MetaTarget> targets;
  std::vector<MetaFailure> failures;
  for (const std::string& name : caller_list(args.names, args.count))
    collect_path_targets(name, args.version, args.recurse != 0, args.follow != 0, false, targets, failures);
  std::vector<Planned> plan;
  for (const MetaTarget& t : targets) {
    const std::string where = "\"" + t.name + "\"";
    VersionRow v;
    if (!find_version_row(t.vob, t.object, v)) {
      failures.push_back({TBS_ST_INVALID, where + " names no version"});
      continue;
    }
    Planned p;
    p.target = t;
    p.element = v.element;
    p.label_type = find_named_type(t.vob, kMtypeLabelType, type_name);
    if (!p.label_type) {
      failures.push_back(
          {TBS_ST_NOT_FOUND, "Label type \"" + type_name + "\" not found in \"" + t.vob.tag + "\""});
      continue;
    }
    // The label must sit on this very version: if the name picks version 5 and the label is on
    // version 7 of the element, the name fails and version 7 keeps its label.
    if (labelled_version(t.vob, v.element, p.label_type) != t.object) {
      // Below a folder, versions without the label are passed over.
      if (args.recurse != 0 && targets.size() > 1) continue;
      failures.push_back({TBS_ST_NOT_FOUND, "Label \"" + type_name + "\" is not on " + where + " version \"" +
                                                version_id(t.vob, t.object) + "\""});
      continue;
    }
    // A lock on either the version or the label type stops the removal; the exception becomes one
    // failure entry and the loop goes on to the next name.
    try {
      check_changeable(t.vob, t.object);
      check_changeable(t.vob, p.label_type);
    } catch (const VcsError& e) {
      failures.push_back({e.code(), "Unable to remove label from " + where + ": " + tbs_strerror(e.code())});
      continue;
    }
    plan.push_back(p);
  }
  if (int code = print_failures(failures)) return code;
  // The triggers first: a question they ask waits with no change open.
  for (const Planned& p : plan)
    run_triggers(p.target.vob, VOB_TRTYPE_ON_RMLABEL, VOB_TRTYPE_PRE, p.element, "");
  // Every repository is held, in the fixed order, before anything is decided again from what it stores now:
  // another process may have moved a name, moved or removed a label, or locked a version, while the triggers
  // waited. One name that fails then still changes nothing; the repositories commit as one change.
  std::vector<std::string> storages;
  for (const Planned& p : plan) storages.push_back(p.target.vob.storage);
  HeldStores held(nullptr, storages);
  // These pointers lead into `plan`, which must not grow or be reordered until the last loop is
  // done.
  std::vector<const Planned*> removing;
  for (const Planned& p : plan) {
    const std::string where = "\"" + p.target.name + "\"";
    if (!target_still_named(p.target, failures)) continue;
    if (labelled_version(p.target.vob, p.element, p.label_type) != p.target.object) {
      // Counts the targets first gathered, not those planned, so both passes judge alike: with one
      // target a label gone meanwhile is a failure, with several below a folder it is passed over.
      if (args.recurse != 0 && targets.size() > 1) continue;
      failures.push_back({TBS_ST_NOT_FOUND, "Label \"" + type_name + "\" is not on " + where + " version \"" +
                                                version_id(p.target.vob, p.target.object) + "\""});
      continue;
    }
    try {
      check_changeable(p.target.vob, p.target.object);
      check_changeable(p.target.vob, p.label_type);
    } catch (const VcsError& e) {
      failures.push_back({e.code(), "Unable to remove label from " + where + ": " + tbs_strerror(e.code())});
      continue;
    }
    removing.push_back(&p);
  }
  if (int code = print_failures(failures)) return code;
  for (const Planned* p : removing) {
    // The version in the condition limits the deletion to the row just checked.
    SqliteStmt q(vob_meta_db(p->target.vob.storage).handle(),
                 "DELETE FROM label WHERE element = ?1 AND type = ?2 AND version = ?3");
    q.bind(1, p->element).bind(2, p->label_type).bind(3, p->target.object).run();
  }
  // Released before the notes are printed, so that no removal is reported while the stores are
  // still held.
  held.release();
  for (const Planned* p : removing)
    note("Removed label \"" + type_name + "\" from \"" + p->target.name + "\" version \"" +
         version_id(p->target.vob, p->target.object) + "\".");
  // Also reached with nothing removed: a folder with several versions, none carrying the label,
  // gives 0 and no note.
  return 0;
}

}  // namespace
}  // namespace vcstore

using namespace vcstore;

int cmd_rmlabel(cmd_rmlabel_args_t* args) {
  if (!args || args->kind != CMD_RMLABEL_KIND) return TBS_ST_INVALID;
  return vcs_call("cmd_rmlabel", [&]() -> int {
    if (int code = fail_point("cmd_rmlabel")) return code;
    return rmlabel(*args);
  });
}
