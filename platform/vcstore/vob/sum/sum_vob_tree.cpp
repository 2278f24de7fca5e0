// The SUM_ object model's questions of the version tree: existence, creation time, locks, obsolete marks and
// mastership of objects; merge arrows and other hyperlinks; branch types, version numbers, activities and
// the version a view selects.
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/view/config_spec.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/sum/sum_type_objects.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "platform/vcstore/vob/vob_admin.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_resolve.h"

#include <memory>
#include <string>
#include <vector>

using namespace vcstore;

namespace {

// The hyperlinks of the type that is well-known object `wk`, from (direction 1) or to (0) the object.
std::vector<HyperlinkRow> links_of(const VobRecord& r, long long object, int wk, int direction) {
  SqliteDb& db = vob_meta_db(r.storage);
  // A well-known type is made with the model and never removed: its id is looked up once per connection.
  const std::string key = "well-known " + std::to_string(wk);
  long long type = 0;
  if (!db.recall(key, type)) {
    SqliteStmt t(db.handle(), "SELECT dbid FROM object WHERE wk = ?1");
    t.bind(1, wk);
    type = t.step() ? t.int64(0) : 0;
    // A zero is not remembered, so a type that is missing now is asked for again at the next call.
    if (type) db.remember(key, type);
  }
  std::vector<HyperlinkRow> out;
  if (type) {
    // hyperlinks_of takes 1 for the links that leave the object and 2 for those that reach it, so
    // direction 0 is passed on as 2. It yields links of mixed types, hence the test on h.type.
    for (const HyperlinkRow& h : hyperlinks_of(r, object, direction == 1 ? 1 : 2))
      if (h.type == type) out.push_back(h);
  }
  return out;
}

// The path of a repository's root below a copy-area root: "\sample" is "sample".
std::string tag_path(const std::string& tag) {
  std::string path;
  // Inner separators turn too: "\group\sample" becomes "/group/sample", and the loop below drops
  // the leading slash to give "group/sample".
  for (char c : tag) path += c == '\\' ? '/' : c;
  while (!path.empty() && path[0] == '/') path.erase(0, 1);
  return path;
}

}  // namespace

int SUM_VobObject::exists(bool* answer) const {
  if (is_null() || !answer) return TBS_ST_INVALID;
  int found = 0;
  // A failing call returns here, before the answer is written, so the caller's value stays as it
  // was.
  if (int code = vob_obj_exists(vob(), dbid(), &found)) return code;
  *answer = found != 0;
  return 0;
}

int SUM_VobObject::is_locked(int* answer) const {
  if (is_null() || !answer) return TBS_ST_INVALID;
  return with_record("SUM_VobObject::is_locked", vob(), [&](const VobRecord& r) -> int {
    object_row(r, static_cast<long long>(dbid()));
    // The lock's obsolete field is not looked at: a lock that marks the object obsolete counts
    // like any other.
    LockRow lock;
    *answer = find_lock(r, static_cast<long long>(dbid()), lock) ? 1 : 0;
    return 0;
  });
}

int SUM_VobObject::is_obsolete(int* answer) const {
  if (is_null() || !answer) return TBS_ST_INVALID;
  return vob_obj_get_obsolete(vob(), dbid(), 0, answer);
}

// Compares the id of the replica that masters the object with the id of this replica, both taken
// from the object's own repository. The two replicas are handed out when they differ; when the
// object is mastered here, both come back as null objects.
int SUM_VobObject::has_local_mastership(bool* local, SUM_VobObject& master, SUM_VobObject& here) const {
  if (is_null() || !local) return TBS_ST_INVALID;
  vob_dbid_t master_id = 0, here_id = 0;
  // Both ids are read before an output is touched, so an error code leaves local, master and here
  // unchanged.
  if (int code = vob_obj_get_master(vob(), dbid(), 0, &master_id)) return code;
  if (int code = vob_ob_get_wk_obj(vob(), VOB_WK_THIS_REPLICA, &here_id)) return code;
  *local = master_id == here_id;
  master = *local ? SUM_VobObject() : SUM_VobObject(vob(), master_id);
  here = *local ? SUM_VobObject() : SUM_VobObject(vob(), here_id);
  return 0;
}

// Fills the list aside and swaps it in at the end, so a failure leaves the caller's list alone. A
// repository without the link type gives an empty list and 0, not an error.
int SUM_VobObject::hyperlinks(int link_kind, int direction, std::vector<SUM_Hyperlink>& out) const {
  if (is_null() || (direction != 0 && direction != 1)) return TBS_ST_INVALID;
  return with_record("SUM_VobObject::hyperlinks", vob(), [&](const VobRecord& r) -> int {
    std::vector<SUM_Hyperlink> links;
    for (const HyperlinkRow& h : links_of(r, static_cast<long long>(dbid()), link_kind, direction))
      links.emplace_back(vob(), static_cast<vob_dbid_t>(h.dbid));
    out.swap(links);
    return 0;
  });
}

int SUM_VobObject::hyperlinked_objects(int link_kind, int direction, std::vector<SUM_VobObject>& out) const {
  if (is_null() || (direction != 0 && direction != 1)) return TBS_ST_INVALID;
  return with_record("SUM_VobObject::hyperlinked_objects", vob(), [&](const VobRecord& r) -> int {
    std::vector<SUM_VobObject> objects;
    // These links are not looked for in the repository's hyperlink rows, because each end is in a
    // repository of its own.
    if (link_kind == VOB_WK_ADMIN_VOB_HLTYPE) {
      // The AdminVOB links join repository objects of two repositories; the registry keeps them.
      if (object_row(r, static_cast<long long>(dbid())).mtype == kMtypeVob) {
        // Direction 0 collects the repositories that this one administers, direction 1 the one
        // that administers it, if there is one. For an object that is not a repository object the
        // list stays empty and the code is 0.
        std::vector<VobRecord> ends;
        VobRecord admin;
        if (direction == 0)
          ends = admin_vob_clients(r);
        else if (admin_vob_of(r, admin))
          ends.push_back(admin);
        for (const VobRecord& end : ends) {
          // The object's id is valid only with the handle of its own repository, so each end gets
          // its own handle and not vob().
          vob_vob_h_t handle = vob_handle_of(end);
          vob_dbid_t object = 0;
          // One end that fails ends the whole call, and out keeps its earlier contents because the
          // swap comes later.
          if (int code = vob_ob_get_wk_obj(handle, VOB_WK_VOB_OBJECT, &object)) return code;
          objects.emplace_back(handle, object);
        }
      }
      out.swap(objects);
      return 0;
    }
    // The answer is the far end of each link: its target for links that leave the object, its
    // source for links that reach it.
    for (const HyperlinkRow& h : links_of(r, static_cast<long long>(dbid()), link_kind, direction))
      objects.emplace_back(vob(), static_cast<vob_dbid_t>(direction == 1 ? h.to : h.from));
    out.swap(objects);
    return 0;
  });
}

// Here dbid() is the id of the link itself. Direction picks the column of its row: 1 gives the
// object the link goes to, 0 the one it comes from.
int SUM_Hyperlink::obj_util(int direction, SUM_VobObject& out) const {
  if (is_null() || (direction != 0 && direction != 1)) return TBS_ST_INVALID;
  return with_record("SUM_Hyperlink::obj_util", vob(), [&](const VobRecord& r) -> int {
    SqliteStmt q(vob_meta_db(r.storage).handle(), "SELECT from_obj, to_obj FROM hyperlink WHERE dbid = ?1");
    q.bind(1, static_cast<long long>(dbid()));
    if (!q.step()) return TBS_ST_NOT_FOUND;
    out = SUM_VobObject(vob(), static_cast<vob_dbid_t>(q.int64(direction == 1 ? 1 : 0)));
    return 0;
  });
}

int SUM_Branch::branch_type(SUM_BranchType& out) const {
  if (is_null()) return TBS_ST_INVALID;
  return with_record("SUM_Branch::branch_type", vob(), [&](const VobRecord& r) -> int {
    const ObjectRow row = object_row(r, static_cast<long long>(dbid()));
    // The type column is taken as a branch type's id only after the row has proved to be a branch;
    // an object of another kind is refused.
    if (row.mtype != kMtypeBranch) return TBS_ST_INVALID;
    out = SUM_BranchType(vob(), static_cast<vob_dbid_t>(row.type));
    return 0;
  });
}

int SUM_Version::version_number(long* out) const {
  if (is_null() || !out) return TBS_ST_INVALID;
  return with_record("SUM_Version::version_number", vob(), [&](const VobRecord& r) -> int {
    long long branch = 0, number = 0;
    // version_place gives both the branch and the number on it; the branch is dropped here.
    version_place(r, static_cast<long long>(dbid()), branch, number);
    *out = static_cast<long>(number);
    return 0;
  });
}

// Tries three sources in turn, and the first that answers wins: the element's checkout in the
// view, the version loaded in the view's copy area, and the version that the view's config spec
// selects.
int SUM_Version::construct_from_element(const SUM_Element& element, const SUM_String& view_tag,
                                        SUM_Version& out) {
  // Reset first, so that every failure leaves a null version and not the caller's old one.
  out = SUM_Version();
  if (element.is_null()) return TBS_ST_INVALID;
  return with_record("SUM_Version::construct_from_element", element.vob(), [&](const VobRecord& r) -> int {
    ViewRecord view;
    if (!find_view_by_tag(view_tag.string(), view)) return TBS_ST_NOT_FOUND;
    const long long e = static_cast<long long>(element.dbid());
    const ObjectRow row = object_row(r, e);
    if (row.mtype != kMtypeFileElement && row.mtype != kMtypeDirElement) return TBS_ST_INVALID;
    // A checkout must come before the loaded version and the config spec, since it is what the
    // view is working on. Checkouts of the same element in other views are passed over by the
    // uuid.
    for (const CheckoutRow& c : checkouts_of(r, e))
      if (c.view_uuid == view.uuid) {
        out = SUM_Version(element.vob(), static_cast<vob_dbid_t>(c.version));
        return 0;
      }
    const std::string below = element_path(r, e);
    // The repository's root element has an empty path, so for the tag "\sample" it gives "sample",
    // while src/main.c below it gives "sample/src/main.c". The loaded table and the config spec
    // are both asked with this form.
    const std::string rel = tag_path(r.tag) + (below.empty() ? "" : "/" + below);
    ws_handle_t raw = nullptr;
    const std::string root = view.storage.empty() ? std::string() : absolute_path(view.storage);
    // The view's storage must itself be the root of a copy area, not a directory inside one. The
    // handle is opened last, so nothing needs freeing when an earlier test fails.
    if (!root.empty() && find_copy_area_root(root, true) == root &&
        ws_get_handle(root.c_str(), 0, &raw) == 0) {
      // Frees the handle on each way out of this block. The statement is declared after it and is
      // therefore destroyed before the handle is freed.
      std::unique_ptr<ws_handle_s, void (*)(ws_handle_t)> area(raw, ws_free_handle);
      SqliteStmt q(ws_area_db(area.get()).handle(), "SELECT version_oid FROM loaded WHERE path = ?1");
      q.bind_utf8(1, rel);
      if (q.step() && !q.utf8(0).empty()) {
        // A loaded oid that the repository cannot turn into an id is no error: control falls
        // through to the config spec.
        if (const long long loaded = dbid_of_oid(r, q.utf8(0))) {
          out = SUM_Version(element.vob(), static_cast<vob_dbid_t>(loaded));
          return 0;
        }
      }
    }
    const Selection chosen = select_version(r, view_config_spec(view), rel, e, view.uuid);
    if (!chosen.version) return TBS_ST_NOT_FOUND;
    out = SUM_Version(element.vob(), static_cast<vob_dbid_t>(chosen.version));
    return 0;
  });
}
