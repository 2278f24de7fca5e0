/*
 * Moves elements between folders and records the outcome as folder versions. A move rewrites only
 * the element's parent and its object's name; the folder's version history is written separately
 * by record_folder_change, which must run after the move because the new version lists the
 * children present at that moment. With a copy area given, its loaded record then follows,
 * provided the view's rules pick the new version.
 */
#include "platform/vcstore/vob/vob_namespace.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/config_spec.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/vob/meta_change.h"
#include "platform/vcstore/vob/vob_model.h"

namespace vcstore {

long long lost_found_folder(const VobRecord& r) {
  SqliteStmt q(vob_meta_db(r.storage).handle(), "SELECT dbid FROM object WHERE wk = ?1");
  q.bind(1, kWkLostFound);
  if (!q.step()) throw VcsError(TBS_ST_NOT_FOUND, "no lost+found");
  return q.int64(0);
}

void rename_element(const VobRecord& r, long long element, long long folder, const std::string& name) {
  // Both separators are barred because paths are split at either one, so such a name could not be
  // found again by its path.
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos ||
      name.find("^^") != std::string::npos)
    throw VcsError(TBS_ST_INVALID, "bad element name");
  // The name and the folder are looked at inside the change: nobody takes the name meanwhile.
  MetaChange t(r);
  if (object_row(r, folder).mtype != kMtypeDirElement) throw VcsError(TBS_ST_INVALID, "not a folder");
  long long taken = find_child(r, folder, name);
  // The element already has this name in this folder, so nothing has been written and there is
  // nothing to commit.
  if (taken == element) return;
  if (taken) throw VcsError(TBS_ST_INVALID, "name taken");
  SqliteDb& db = vob_meta_db(r.storage);
  // A folder never comes to hold itself.
  for (long long at = folder; at;) {
    // The climb goes from the target folder through its parents and ends at a parent of 0 or a
    // missing row. Moving folder a into a/b looks at b, then at a, which is the element itself,
    // and throws before a row is written.
    if (at == element) throw VcsError(TBS_ST_INVALID, "a folder cannot move below itself");
    SqliteStmt up(db.handle(), "SELECT parent FROM element WHERE dbid = ?1");
    up.bind(1, at);
    at = up.step() ? up.int64(0) : 0;
  }
  SqliteStmt p(db.handle(), "UPDATE element SET parent = ?2 WHERE dbid = ?1");
  p.bind(1, element).bind(2, folder).run();
  SqliteStmt n(db.handle(), "UPDATE object SET name = ?2 WHERE dbid = ?1");
  n.bind(1, element).bind_utf8(2, name).run();
  t.commit();
}

void orphan_element(const VobRecord& r, long long element) {
  long long lost = lost_found_folder(r);
  std::string name = object_row(r, element).name;
  long long taken = find_child(r, lost, name);
  // Element 120, whose name a.c another element holds there, becomes a.c.120. An element already
  // lying there finds itself, keeps its name, and rename_element returns without writing.
  if (taken && taken != element) name += "." + std::to_string(element);
  rename_element(r, element, lost, name);
}

std::vector<std::string> folder_names(const VobRecord& r, long long folder) {
  std::vector<std::string> names;
  for (long long child : visible_children(r, folder)) names.push_back(object_row(r, child).name);
  return names;
}

long long record_folder_change(const VobRecord& r, long long folder, const ViewRecord& view,
                               const std::string& folder_rel, storecommon::SqliteDb* area) {
  ObjectRow f = object_row(r, folder);
  require_write(f.owner, f.group, f.mode);
  for (const CheckoutRow& c : checkouts_of(r, folder))
    if (c.view_uuid == view.uuid) return 0;
  Selection sel = select_version(r, view_config_spec(view), folder_rel, folder, view.uuid);
  if (!sel.version) throw VcsError(TBS_ST_NOT_FOUND, "the view selects no version of the folder");
  // Asking about the version rather than the folder also covers the branch it is on and that
  // branch's type.
  check_changeable(r, sel.version);
  long long branch = version_row(r, sel.version).branch;
  long long version = add_version(r, branch, "", 0, folder_names(r, folder), site_now());
  add_event(r, version, kEventModify, "namespace change");
  if (area) record_folder_version(*area, r, folder, view, folder_rel, version);
  return version;
}

void record_folder_version(storecommon::SqliteDb& area, const VobRecord& r, long long folder,
                           const ViewRecord& view, const std::string& folder_rel, long long version) {
  if (!version) return;
  // The selection runs again now that the new version exists, since the rules may still pick
  // another one; the area's record then stays as it was.
  Selection now = select_version(r, view_config_spec(view), folder_rel, folder, view.uuid);
  if (now.version == version)
    record_loaded_in_area(area, folder_rel, kMtypeDirElement, object_row(r, folder).oid,
                          object_row(r, version).oid, now.rule, 0, site_now(), "");
}

}  // namespace vcstore
