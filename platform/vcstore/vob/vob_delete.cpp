#include "platform/vcstore/vob/vob_delete.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/cmd/cmd_change_batch.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/store_hold.h"
#include "platform/vcstore/vob/meta_change.h"
#include "platform/vcstore/vob/types/vob_trigger.h"
#include "platform/vcstore/vob/types/vob_type.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_obj_change.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace vcstore {
namespace {

constexpr int kMaxMerges = 4096;

std::vector<long long> ids_of(const VobRecord& r, const char* sql, long long id) {
  SqliteStmt q(vob_meta_db(r.storage).handle(), sql);
  q.bind(1, id);
  std::vector<long long> out;
  while (q.step()) out.push_back(q.int64(0));
  return out;
}

void run_sql(const VobRecord& r, const char* sql, long long id) {
  SqliteStmt q(vob_meta_db(r.storage).handle(), sql);
  q.bind(1, id).run();
}

bool has_far_links(const VobRecord& r) {
  SqliteStmt q(vob_meta_db(r.storage).handle(),
               "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'hyperlink_far'");
  return q.step();
}

// Removes one object of the element (the element, a branch or a version) and what hangs on it.
void remove_object(const VobRecord& r, long long object, bool far_links) {
  for (long long link : ids_of(r, "SELECT dbid FROM hyperlink WHERE from_obj = ?1 OR to_obj = ?1", object)) {
    if (far_links) run_sql(r, "DELETE FROM hyperlink_far WHERE dbid = ?1", link);
    run_sql(r, "DELETE FROM hyperlink WHERE dbid = ?1", link);
    run_sql(r, "DELETE FROM event WHERE object = ?1", link);
    run_sql(r, "DELETE FROM attribute WHERE object = ?1", link);
    run_sql(r, "DELETE FROM object WHERE dbid = ?1", link);
  }
  for (const char* sql : {"DELETE FROM attribute WHERE object = ?1", "DELETE FROM lock WHERE object = ?1",
                          "DELETE FROM event WHERE object = ?1", "DELETE FROM label WHERE version = ?1",
                          "DELETE FROM version WHERE dbid = ?1", "DELETE FROM branch WHERE dbid = ?1",
                          "DELETE FROM element WHERE dbid = ?1", "DELETE FROM object WHERE dbid = ?1"})
    run_sql(r, sql, object);
}

long long merge_type(const VobRecord& r) {
  SqliteStmt q(vob_meta_db(r.storage).handle(), "SELECT dbid FROM object WHERE wk = ?1");
  q.bind(1, static_cast<long long>(kWkMergeType));
  if (!q.step()) throw VcsError(TBS_ST_NOT_FOUND, "the repository has no merge arrow type");
  return q.int64(0);
}

}  // namespace
}  // namespace vcstore

using namespace vcstore;

int vob_elem_delete(vob_vob_h_t vobh, vob_dbid_t element, int, const vob_event_info_t* event) {
  if (!event) return TBS_ST_INVALID;
  return with_record("vob_elem_delete", vobh, [&](const VobRecord& r) -> int {
    const long long object = static_cast<long long>(element);
    // What refuses the removal: looked at before the triggers, so that a removal refused anyway asks nobody,
    // and again once everything it depends on is held, after the triggers.
    auto refusal = [&]() -> int {
      ObjectRow row;
      if (!find_object_row(r, object, row)) return TBS_ST_NOT_FOUND;
      if (row.mtype != kMtypeDirElement && row.mtype != kMtypeFileElement && row.mtype != kMtypeSymlink)
        return TBS_ST_INVALID;
      if (object == root_element(r) ||
          !ids_of(r, "SELECT 1 FROM object WHERE dbid = ?1 AND wk IS NOT NULL", object).empty())
        return TBS_ST_INVALID;
      require_object_owner(r, object);
      check_changeable(r, object);
      if (!checkouts_of(r, object).empty() || !children(r, object).empty())
        return TBS_ST_CHECKOUTS_IN_THE_WAY;
      // The activities and baselines are records of other repositories: the element stays while one of them
      // names a version of it.
      if (versions_recorded(r, ids_of(r, "SELECT dbid FROM version WHERE element = ?1", object)))
        return TBS_ST_CHECKOUTS_IN_THE_WAY;
      return 0;
    };
    if (int code = refusal()) return code;
    // The triggers first: a question they ask waits with nothing held.
    run_triggers(r, VOB_TRTYPE_ON_RMELEM, VOB_TRTYPE_PRE, object, std::string());
    // Then the element's repository and every repository whose change sets or baselines may name its
    // versions are held, in the fixed order (cmd_change_batch.h), and the removal decided again: a checkout,
    // a name made in the folder, a change set or a baseline another user made while the triggers waited
    // refuses it with nothing changed.
    std::vector<std::string> storages{r.storage};
    for (const VobRecord& recording : recording_repositories()) storages.push_back(recording.storage);
    storecommon::SqliteDb& elements = vob_meta_db(r.storage);
    std::unique_ptr<storecommon::SqliteDb::Savepoint> change;
    std::vector<std::unique_ptr<storecommon::SqliteDb::Savepoint>> others;
    for (storecommon::SqliteDb* db : stores_in_order(nullptr, storages)) {
      if (db == &elements)
        change = hold_store(*db);
      else
        others.push_back(hold_store(*db));
    }
    if (int code = refusal()) return code;
    const bool far_links = has_far_links(r);
    for (long long version : ids_of(r, "SELECT dbid FROM version WHERE element = ?1", object))
      remove_object(r, version, far_links);
    for (long long branch : ids_of(r, "SELECT dbid FROM branch WHERE element = ?1", object))
      remove_object(r, branch, far_links);
    run_sql(r, "DELETE FROM label WHERE element = ?1", object);
    remove_object(r, object, far_links);
    change->release();
    // The other repositories are let go only once the removal landed: a baseline made in one of them next
    // selects its versions from the element's repository as the removal left it.
    for (auto& held : others) held->release();
    return 0;
  });
}

int vob_hltype_delete(vob_vob_h_t vobh, vob_dbid_t type, int all, int, const vob_event_info_t* event) {
  return delete_type_of_kind("vob_hltype_delete", vobh, type, kMtypeHyperlinkType, all, event);
}

int vob_ver_create_merges(vob_vob_h_t vobh, vob_dbid_t to, const vob_dbid_t* from, int count, int,
                          const char*, const vob_event_info_t* event) {
  if (!event || !from || count < 1 || count > kMaxMerges) return TBS_ST_INVALID;
  return with_record("vob_ver_create_merges", vobh, [&](const VobRecord& r) -> int {
    const long long target = static_cast<long long>(to);
    ObjectRow row;
    if (!find_object_row(r, target, row)) return TBS_ST_NOT_FOUND;
    VersionRow to_version;
    if (!find_version_row(r, target, to_version)) return TBS_ST_INVALID;
    std::vector<long long> sources;
    for (int i = 0; i < count; ++i) {
      const long long source = static_cast<long long>(from[i]);
      ObjectRow source_row;
      if (!find_object_row(r, source, source_row)) return TBS_ST_NOT_FOUND;
      VersionRow v;
      if (!find_version_row(r, source, v) || source == target) return TBS_ST_INVALID;
      if (std::find(sources.begin(), sources.end(), source) == sources.end()) sources.push_back(source);
    }
    check_changeable(r, target);
    const long long type = merge_type(r);
    run_triggers(r, VOB_TRTYPE_ON_MKMERGE, VOB_TRTYPE_PRE, to_version.element, std::string());
    const std::string comment = event->comment ? event->comment : "";
    MetaChange change(r);
    // Looked at again inside the change, after the triggers' wait: every end is still there (a checkout
    // cancelled meanwhile takes its version with it) and the destination may still change.
    for (long long version : sources) {
      VersionRow v;
      if (!find_version_row(r, version, v)) return TBS_ST_NOT_FOUND;
    }
    if (!find_version_row(r, target, to_version)) return TBS_ST_NOT_FOUND;
    check_changeable(r, target);
    for (long long source : sources) {
      bool present = false;
      for (const HyperlinkRow& link : hyperlinks_of(r, source, 1))
        present = present || (link.type == type && link.to == target);
      if (present) continue;
      const long long link = add_hyperlink(r, type, source, target, std::string(), std::string());
      add_event(r, link, kEventCreate, comment);
    }
    change.commit();
    return 0;
  });
}
