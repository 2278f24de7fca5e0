#include "platform/vcstore/cmd/cmd_rmattr.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/cmd/cmd_change_batch.h"
#include "platform/vcstore/cmd/meta_targets.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_obj_change.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <string>
#include <vector>

namespace vcstore {
namespace {

struct Planned {
  MetaTarget target;
  long long type = 0;
};

int rmattr(const cmd_rmattr_args_t& args) {
  if (!args.attr_type || !*args.attr_type) return TBS_ST_INVALID;
  const std::string type_name = args.attr_type;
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
  // Whether the object carries the attribute and the identity may take it away now; notes the failure if not.
  auto removable = [&](const MetaTarget& t, long long type) {
    const std::string where = "\"" + t.name + "\"";
    bool has = false;
    for (const AttributeRow& a : attributes_of(t.vob, t.object)) has = has || a.type == type;
    if (!has) {
      // Below a folder an object without the attribute is passed over; a named one is a failure.
      if (!args.recurse || targets.size() == 1)
        failures.push_back({TBS_ST_NOT_FOUND, "Attribute \"" + type_name + "\" is not on " + where});
      return false;
    }
    try {
      require_object_owner(t.vob, t.object);
      check_changeable(t.vob, t.object);
    } catch (const VcsError& e) {
      failures.push_back({e.code(), "Unable to change " + where + ": " + tbs_strerror(e.code())});
      return false;
    }
    return true;
  };
  std::vector<Planned> plan;
  for (const MetaTarget& t : targets) {
    Planned p;
    p.target = t;
    p.type = find_named_type(t.vob, kMtypeAttributeType, type_name);
    if (!p.type) {
      failures.push_back(
          {TBS_ST_NOT_FOUND, "Attribute type \"" + type_name + "\" not found in \"" + t.vob.tag + "\""});
      continue;
    }
    if (removable(t, p.type)) plan.push_back(p);
  }
  if (int code = print_failures(failures)) return code;
  // Every repository is held, in the fixed order, and every name decided again from what it stores now:
  // another process may have moved a name, removed the attribute, or locked the object meanwhile. One that
  // fails then still changes nothing; the repositories commit as one change.
  std::vector<std::string> storages;
  for (const Planned& p : plan) storages.push_back(p.target.vob.storage);
  HeldStores held(nullptr, storages);
  std::vector<const Planned*> removing;
  for (const Planned& p : plan)
    if (target_still_named(p.target, failures) && removable(p.target, p.type)) removing.push_back(&p);
  if (int code = print_failures(failures)) return code;
  for (const Planned* p : removing) {
    SqliteStmt q(vob_meta_db(p->target.vob.storage).handle(),
                 "DELETE FROM attribute WHERE object = ?1 AND type = ?2");
    q.bind(1, p->target.object).bind(2, p->type).run();
  }
  held.release();
  for (const Planned* p : removing)
    imsg_print(IMSG_KIND_PLAIN, "%s\n", IMSG_NO_CATALOGUE,
               ("Removed attribute \"" + type_name + "\" from \"" + p->target.name + "\".").c_str());
  return 0;
}

}  // namespace
}  // namespace vcstore

int cmd_rmattr(cmd_rmattr_args_t* args) {
  if (!args || args->kind != CMD_RMATTR_KIND) return TBS_ST_INVALID;
  return vcstore::vcs_call("cmd_rmattr", [&] { return vcstore::rmattr(*args); });
}
