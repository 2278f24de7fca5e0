/*
 * Puts a label of one type on versions in two passes. The first turns the names into targets,
 * checks each one against its repository and builds a plan; a failure there ends the command
 * before a trigger has run or a label is written. The second runs the triggers for the whole plan,
 * then labels target by target, each in a change of its own. Other processes can act between the
 * passes, so names, label type and the label's present place are read again before a label is
 * written.
 */
#include "platform/vcstore/cmd/cmd_mklabel.h"

#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/cmd/meta_targets.h"
#include "platform/vcstore/vob/meta_change.h"
#include "platform/vcstore/vob/types/vob_trigger.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"

#include <string>
#include <vector>

namespace vcstore {
namespace {

// One version to label: the label type of its repository and the version that carries the label now.
struct Planned {
  MetaTarget target;
  // Stays 0 when the repository has no such type itself and a global one is to be used; previous
  // then stays 0 too, as no version can carry the label yet.
  long long label_type = 0;
  long long previous = 0;
};

// The text goes in as an argument, not as the format, so a percent sign in a path prints as it
// stands.
void note(const std::string& text) { imsg_print(IMSG_KIND_PLAIN, "%s\n", IMSG_NO_CATALOGUE, text.c_str()); }

int mklabel(const cmd_mklabel_args_t& args) {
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
    if (v.number < 0) {
      failures.push_back({TBS_ST_INVALID, "Cannot label the checked-out version of " + where});
      continue;
    }
    Planned p;
    p.target = t;
    p.label_type = find_named_type(t.vob, kMtypeLabelType, type_name);
    // A global type of the administration repositories above is used through a copy made with the label.
    VobRecord global_vob;
    long long global_type = 0;
    if (!p.label_type &&
        !find_named_global_type(t.vob, kMtypeLabelType, type_name, global_vob, global_type)) {
      failures.push_back(
          {TBS_ST_NOT_FOUND, "Label type \"" + type_name + "\" not found in \"" + t.vob.tag + "\""});
      continue;
    }
    // A refusal becomes one more entry in the failures, so the remaining names are still checked
    // and reported in the same run. For a global type, the repository that holds it must allow the
    // change.
    try {
      check_changeable(t.vob, t.object);
      if (p.label_type)
        check_changeable(t.vob, p.label_type);
      else
        check_changeable(global_vob, global_type);
    } catch (const VcsError& e) {
      failures.push_back({e.code(), "Unable to label " + where + ": " + tbs_strerror(e.code())});
      continue;
    }
    if (p.label_type) p.previous = labelled_version(t.vob, v.element, p.label_type);
    // With the label on /trunk/2, a request for /trunk/1 fails here unless replace is set; a
    // request for /trunk/2 enters the plan and ends in a note.
    if (p.previous && p.previous != t.object && !args.replace) {
      failures.push_back({TBS_ST_ERROR, "Label \"" + type_name + "\" is already on " + where + " version \"" +
                                            version_id(t.vob, p.previous) + "\""});
      continue;
    }
    plan.push_back(p);
  }
  if (int code = print_failures(failures)) return code;
  // The triggers first: a question they ask waits with no change open.
  for (const Planned& p : plan)
    if (p.previous != p.target.object)
      run_triggers(p.target.vob, VOB_TRTYPE_ON_MKLABEL, VOB_TRTYPE_PRE,
                   version_row(p.target.vob, p.target.object).element, std::string());
  for (Planned& p : plan) {
    const std::string where = "\"" + p.target.name + "\"";
    const std::string id = version_id(p.target.vob, p.target.object);
    if (p.previous == p.target.object) {
      note("Label \"" + type_name + "\" is already on " + where + " version \"" + id + "\".");
      continue;
    }
    // Each continue below leaves this change uncommitted, while labels committed for earlier
    // targets stay.
    MetaChange change(p.target.vob);
    // The name and where the label is now are read again inside the change: another process may have moved
    // the name, or put the label on a version, while the triggers waited.
    if (!target_still_named(p.target, failures)) continue;
    const long long type = use_named_type(p.target.vob, kMtypeLabelType, type_name);
    // Replaces the planned value. If the plan holds two versions of one element, the second target
    // finds here the label the first has just committed, and needs replace to move it.
    p.previous = labelled_version(p.target.vob, version_row(p.target.vob, p.target.object).element, type);
    if (p.previous == p.target.object) {
      note("Label \"" + type_name + "\" is already on " + where + " version \"" + id + "\".");
      continue;
    }
    if (p.previous && !args.replace) {
      failures.push_back({TBS_ST_ERROR, "Label \"" + type_name + "\" is already on " + where + " version \"" +
                                            version_id(p.target.vob, p.previous) + "\""});
      continue;
    }
    set_label(p.target.vob, p.target.object, type);
    change.commit();
    if (p.previous)
      note("Moved label \"" + type_name + "\" on " + where + " from version \"" +
           version_id(p.target.vob, p.previous) + "\" to \"" + id + "\".");
    else
      note("Created label \"" + type_name + "\" on " + where + " version \"" + id + "\".");
  }
  // Reports what the second pass found; failures of the first pass have already returned above.
  return print_failures(failures);
}

}  // namespace
}  // namespace vcstore

using namespace vcstore;

int cmd_mklabel(cmd_mklabel_args_t* args) {
  if (!args || args->kind != CMD_MKLABEL_KIND) return TBS_ST_INVALID;
  return vcs_call("cmd_mklabel", [&]() -> int {
    // A code from the fail point ends the command before its names are looked at.
    if (int code = fail_point("cmd_mklabel")) return code;
    return mklabel(*args);
  });
}
