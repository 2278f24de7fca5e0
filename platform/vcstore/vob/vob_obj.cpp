/*
 * Answers questions about single objects of a repository, such as their names, types, events,
 * locks, versions, checkouts and links, and steps through the history of elements. Most entry
 * points check their outputs and then run a lambda under with_record, which hands them the
 * repository's record for the row helpers and queries. Lists and texts of open length are put into
 * the caller's storage area. The history scan is the one state kept between calls: a heap object
 * held by the caller, freed by the call that reaches its end or by cmd_utl_end_scan.
 */
#include "platform/vcstore/vob/vob_obj.h"

#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/vob/tbs_pname.h"
#include "platform/vcstore/vob/types/vob_type.h"
#include "platform/vcstore/vob/vob_admin.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

// The complete result of a history request, gathered by the first call of cmd_lshistory_next_event
// and then handed out item by item. It owns the name strings whose pointers the callers get.
struct cmd_scan_s {
  struct Item {
    vob_vob_h_t vob;
    std::string name;
    long long event;
  };
  std::vector<Item> items;
  // Index of the item the next call hands out; equal to the number of items once all are out.
  size_t next = 0;
};

namespace vcstore {
namespace {

// User, group and host are copied into the record itself, while the comment is allocated from
// `area`, so the record's comment must not be used after the area is gone.
void fill_event(const EventRow& e, stg_area_t area, vob_event_info_t* out) {
  std::memset(out, 0, sizeof *out);
  out->id = e.id;
  out->time = e.time;
  out->kind = e.kind;
  out->object = static_cast<vob_dbid_t>(e.object);
  copy_text_out(e.user, sizeof out->user, out->user, TBS_ST_INVALID);
  copy_text_out(e.group, sizeof out->group, out->group, TBS_ST_INVALID);
  copy_text_out(e.host, sizeof out->host, out->host, TBS_ST_INVALID);
  out->comment = area_text(area, e.comment);
}

// The object's latest event of that kind. Some objects came into being with another one, whose creation
// event is theirs too: a checked-out version with its checkout, a branch's version 0 with its branch, an
// element's main branch and first version with the element.
bool find_object_event(const VobRecord& r, long long object, int kind, EventRow& out) {
  // An event recorded for the object itself goes first; the borrowed ones below are for creation
  // events only, so asking for another kind ends here.
  if (find_event(r, object, kind, out)) return true;
  if (kind != kEventCreate) return false;
  const ObjectRow row = object_row(r, object);
  if (row.mtype == kMtypeBranch) return find_event(r, branch_element(r, object), kEventCreate, out);
  if (row.mtype != kMtypeFileVersion && row.mtype != kMtypeDirVersion) return false;
  // A negative number marks a checked-out version, whose origin is its checkout event.
  const VersionRow v = version_row(r, object);
  if (v.number < 0) return find_event(r, object, kEventCheckout, out);
  // The branch is asked before the element: a version 0 on a side branch takes that branch's
  // creation, while on the main branch, which came with the element, the search falls through to
  // the element's. A version numbered 1 or higher must have a creation event of its own.
  return v.number == 0 &&
         (find_event(r, v.branch, kEventCreate, out) || find_event(r, v.element, kEventCreate, out));
}

// The repository and element a history name names: "\tag\path", "tag/path" or a path in a copy area.
bool resolve_history_name(const std::string& name, VobRecord& vob, long long& element) {
  std::string path = slash_path(name.c_str());
  // A version extension names one version of the element; the history asked for is the element's.
  const size_t extension = path.find(TBS_VERSION_EXT);
  // Cuts at the first extension mark, so everything from the mark to the end of the name is
  // dropped.
  if (extension != std::string::npos) path.erase(extension);
  // Only a name that begins with a slash is looked for in a copy area. If the root is
  // "/work/area", then "/work/area/sample/src" becomes "/sample/src", which is read like a
  // repository path from here on.
  std::string root = path.empty() || path[0] != '/' ? std::string() : find_copy_area_root(path, false);
  if (!root.empty()) path = path.substr(root.size());
  std::vector<std::string> names;
  std::string current;
  // The added slash closes the last name in the same way as the others. Empty names and "." are
  // dropped, so "/sample//./src" gives "sample" and "src"; ".." is kept as an ordinary name.
  for (char c : path + "/") {
    if (c == '/') {
      if (!current.empty() && current != ".") names.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  // Tries the longest tag first: for "a/b/c" these are "\a\b\c", "\a\b" and "\a". A repository
  // tagged "\a\b" is therefore found before one tagged "\a".
  for (size_t n = names.size(); n > 0; --n) {
    std::string tag;
    for (size_t i = 0; i < n; ++i) tag += "\\" + names[i];
    if (!find_vob_by_tag(tag, vob)) continue;
    std::string rest;
    for (size_t i = n; i < names.size(); ++i) rest += (rest.empty() ? "" : "/") + names[i];
    element = element_by_path(vob, rest);
    // The first tag that matches decides: when its repository has no such element, shorter tags
    // are not tried.
    return element != 0;
  }
  return false;
}

// Every event of an element, its branches and versions, newest first; then the elements below it.
void collect_history(const VobRecord& r, vob_vob_h_t vobh, long long element, bool recursive,
                     std::set<long long>& met, std::vector<cmd_scan_s::Item>& out) {
  // Keeps a directory tree that leads back into itself from recursing without end.
  if (!met.insert(element).second) throw VcsError(TBS_ST_ERROR, "the walk met an element twice");
  // The tag and the path are joined and then put into backslash form: "\sample" and "src/a.c" give
  // "\sample\src\a.c".
  std::string name = r.tag + "\\" + element_path(r, element);
  for (char& c : name)
    if (c == '/') c = '\\';
  // Being one query with OR, it returns an event once even if its object matches in several ways.
  // Newest first is taken from falling event ids and holds within one element only; in a recursive
  // walk the events of each child follow as a block after those of its parent.
  SqliteStmt q(vob_meta_db(r.storage).handle(),
               "SELECT e.id FROM event e WHERE e.object = ?1 OR e.object IN (SELECT dbid FROM branch WHERE "
               "element = ?1) "
               "OR e.object IN (SELECT dbid FROM version WHERE element = ?1) "
               "OR e.object IN (SELECT version FROM checkout WHERE element = ?1) ORDER BY e.id DESC");
  q.bind(1, element);
  while (q.step()) out.push_back({vobh, name, q.int64(0)});
  if (recursive)
    for (long long child : children(r, element)) collect_history(r, vobh, child, true, met, out);
}

}  // namespace

// Used for a checkout found by element and view as well as for one found by its version.
void fill_checkout(const CheckoutRow& c, vob_ckout_info_t* out) {
  std::memset(out, 0, sizeof *out);
  out->version = static_cast<vob_dbid_t>(c.version);
  out->element = static_cast<vob_dbid_t>(c.element);
  out->branch = static_cast<vob_dbid_t>(c.branch);
  out->predecessor = static_cast<vob_dbid_t>(c.pred);
  tbs_str_to_uuid(c.view_uuid.c_str(), &out->view);
  out->reserved = c.reserved ? 1 : 0;
  copy_text_out(c.activity, sizeof out->activity, out->activity, TBS_ST_INVALID);
  ViewRecord view;
  // When no view with this uuid is found, host and storage stay the empty texts left by the
  // memset, and the rest of the record is still good.
  if (find_view_by_uuid(c.view_uuid, view)) {
    copy_text_out(view.host, sizeof out->view_host, out->view_host, TBS_ST_INVALID);
    copy_text_out(absolute_path(view.storage), sizeof out->view_storage, out->view_storage, TBS_ST_INVALID);
  }
}

}  // namespace vcstore

using namespace vcstore;

const char* vob_utl_mtype_to_str(int mtype) { return mtype_text(mtype); }
const char* vob_utl_evkind_to_str(int kind) { return event_kind_text(kind); }

int vob_obj_get_name(vob_vob_h_t vobh, vob_dbid_t dbid, size_t size, char* name) {
  return with_record("vob_obj_get_name", vobh, [&](const VobRecord& r) -> int {
    return copy_text_out(object_row(r, dbid).name, size, name, TBS_ST_INVALID);
  });
}

int vob_obj_get_oid(vob_vob_h_t vobh, vob_dbid_t dbid, tbs_oid_t* oid) {
  if (!oid) return TBS_ST_INVALID;
  return with_record("vob_obj_get_oid", vobh, [&](const VobRecord& r) -> int {
    // The stored id is text; one that can't be parsed is reported as a plain error, not as a
    // missing object.
    return tbs_str_to_oid(object_row(r, dbid).oid.c_str(), oid) ? TBS_ST_ERROR : 0;
  });
}

int vob_obj_oid_to_dbid(vob_vob_h_t vobh, const tbs_oid_t* oid, vob_dbid_t* dbid) {
  if (!oid || !dbid) return TBS_ST_INVALID;
  *dbid = 0;
  return with_record("vob_obj_oid_to_dbid", vobh, [&](const VobRecord& r) -> int {
    // An answer of 0 means no such object; `dbid` then keeps the 0 set above.
    long long found = dbid_of_oid(r, *oid);
    if (!found) return TBS_ST_NOT_FOUND;
    *dbid = static_cast<vob_dbid_t>(found);
    return 0;
  });
}

int vob_obj_get_mtype(vob_vob_h_t vobh, vob_dbid_t dbid, int* mtype) {
  if (!mtype) return TBS_ST_INVALID;
  return with_record("vob_obj_get_mtype", vobh, [&](const VobRecord& r) -> int {
    *mtype = object_mtype(r, dbid);
    return 0;
  });
}

int vob_obj_get_type(vob_vob_h_t vobh, vob_dbid_t dbid, vob_dbid_t* type) {
  if (!type) return TBS_ST_INVALID;
  return with_record("vob_obj_get_type", vobh, [&](const VobRecord& r) -> int {
    ObjectRow row = object_row(r, dbid);
    // A version's type is its element's.
    VersionRow version;
    // Replaces the row by the element's before the type is read. A version without a row in the
    // version table keeps the type of its own object row.
    if ((row.mtype == kMtypeFileVersion || row.mtype == kMtypeDirVersion) &&
        find_version_row(r, static_cast<long long>(dbid), version))
      row = object_row(r, version.element);
    *type = static_cast<vob_dbid_t>(row.type);
    return 0;
  });
}

int vob_obj_find_wkobj(vob_vob_h_t vobh, vob_dbid_t type, int* wk) {
  if (!wk) return TBS_ST_INVALID;
  return with_record("vob_obj_find_wkobj", vobh, [&](const VobRecord& r) -> int {
    // This check needs only the id and no query, so it comes before the search in the object
    // table.
    const int kind = oxa_kind_of(kMtypeOxaObject, static_cast<long long>(type));
    if (kind != 0) {
      *wk = kind;
      return 0;
    }
    // The repository's own well-known types (the hyperlink types "Merge", "Change", "IncludeGuard", the
    // main branch type) are known by their well-known object.
    SqliteStmt q(vob_meta_db(r.storage).handle(), "SELECT wk FROM object WHERE dbid = ?1 AND wk IS NOT NULL");
    q.bind(1, static_cast<long long>(type));
    if (!q.step()) return TBS_ST_NOT_FOUND;
    *wk = q.int32(0);
    return 0;
  });
}

int vob_obj_is_dir(vob_vob_h_t vobh, vob_dbid_t dbid, int* answer) {
  if (!answer) return TBS_ST_INVALID;
  return with_record("vob_obj_is_dir", vobh, [&](const VobRecord& r) -> int {
    int m = object_row(r, dbid).mtype;
    *answer = m == kMtypeDirElement || m == kMtypeDirVersion;
    return 0;
  });
}

int vob_obj_get_master(vob_vob_h_t vobh, vob_dbid_t dbid, int, vob_dbid_t* master) {
  if (!master) return TBS_ST_INVALID;
  return with_record("vob_obj_get_master", vobh, [&](const VobRecord& r) -> int {
    ObjectRow row = object_row(r, dbid);
    vob_dbid_t here = 0;
    // An object without a recorded master belongs to this replica, the object with well-known
    // number 21 (VOB_WK_THIS_REPLICA). The answer is 0 if the repository has no such object.
    if (!row.master) {
      SqliteStmt q(vob_meta_db(r.storage).handle(), "SELECT dbid FROM object WHERE wk = 21");
      if (q.step()) here = static_cast<vob_dbid_t>(q.int64(0));
    }
    *master = row.master ? static_cast<vob_dbid_t>(row.master) : here;
    return 0;
  });
}

int vob_obj_get_obsolete(vob_vob_h_t vobh, vob_dbid_t dbid, int, int* obsolete) {
  if (!obsolete) return TBS_ST_INVALID;
  return with_record("vob_obj_get_obsolete", vobh, [&](const VobRecord& r) -> int {
    *obsolete = object_row(r, dbid).obsolete ? 1 : 0;
    return 0;
  });
}

int vob_obj_find_event(vob_vob_h_t vobh, vob_dbid_t dbid, int kind, stg_area_t area,
                       vob_event_info_t* event) {
  if (!event) return TBS_ST_INVALID;
  return with_record("vob_obj_find_event", vobh, [&](const VobRecord& r) -> int {
    EventRow e;
    // The event may be one recorded for another object, such as the element of a main branch, so
    // `event->object` can differ from `dbid`.
    if (!find_object_event(r, static_cast<long long>(dbid), kind, e)) return TBS_ST_NOT_FOUND;
    fill_event(e, area, event);
    return 0;
  });
}

int vob_obj_get_fstat_db(vob_vob_h_t vobh, vob_dbid_t dbid, int, vob_fstat_t* fstat) {
  if (!fstat) return TBS_ST_INVALID;
  return with_record("vob_obj_get_fstat_db", vobh, [&](const VobRecord& r) -> int {
    ObjectRow row = object_row(r, dbid);
    std::memset(fstat, 0, sizeof *fstat);
    copy_text_out(row.owner, sizeof fstat->owner, fstat->owner, TBS_ST_INVALID);
    copy_text_out(row.group, sizeof fstat->group, fstat->group, TBS_ST_INVALID);
    fstat->mode = static_cast<unsigned long>(row.mode);
    VersionRow v;
    // Only versions have a size and a time; for other objects both stay 0 from the memset, while
    // owner, group and mode are filled for all.
    if ((row.mtype == kMtypeFileVersion || row.mtype == kMtypeDirVersion) && find_version_row(r, dbid, v)) {
      fstat->size = v.size;
      fstat->mtime = v.time;
    }
    return 0;
  });
}

// The five outputs share one `size`, so each buffer must have room for that many characters.
int cmd_utl_format_fstat(const vob_fstat_t* fstat, size_t size, char* owner, char* group, char* mode,
                         char* bytes, char* time) {
  if (!fstat || !owner || !group || !mode || !bytes || !time || size == 0) return TBS_ST_INVALID;
  char mode_text[32], size_text[32], time_text[64] = "";
  // The mask keeps the permission, set-id and sticky bits and drops the file type: 0100644 is
  // shown as "0644".
  std::snprintf(mode_text, sizeof mode_text, "%04lo", fstat->mode & 07777);
  std::snprintf(size_text, sizeof size_text, "%lld", static_cast<long long>(fstat->size));
  std::time_t t = static_cast<std::time_t>(fstat->mtime);
  std::tm local{};
  // The time is shown in the local time zone of the process. If it can't be converted, the text
  // stays empty and the call goes on.
  if (localtime_r(&t, &local)) std::strftime(time_text, sizeof time_text, "%Y-%m-%d %H:%M:%S", &local);
  int code = 0;
  const char* texts[] = {fstat->owner, fstat->group, mode_text, size_text, time_text};
  char* outs[] = {owner, group, mode, bytes, time};
  // A text that does not fit does not stop the others from being copied; the failure is kept and
  // returned at the end.
  for (int i = 0; i < 5; ++i)
    if (int c = copy_text_out(texts[i], size, outs[i], TBS_ST_PATH_TOO_LONG)) code = c;
  return code;
}

namespace {
// The kinds of types form one unbroken range except for the label type, which lies outside it and
// is tested by itself.
bool is_type(int mtype) {
  return (mtype >= kMtypeElementType && mtype <= kMtypeTriggerType) || mtype == kMtypeLabelType;
}
}  // namespace

int vob_type_get_name(vob_vob_h_t vobh, vob_dbid_t type, size_t size, char* name) {
  return with_record("vob_type_get_name", vobh, [&](const VobRecord& r) -> int {
    ObjectRow row = object_row(r, type);
    if (!is_type(row.mtype)) return TBS_ST_INVALID;
    return copy_text_out(row.name, size, name, TBS_ST_INVALID);
  });
}

// Any type that is not a local copy is its own answer, with the handle the caller passed in. For a
// local copy the search moves to the administrative repository and goes by name and kind, since
// the ids of two repositories have nothing to do with each other.
int vob_type_find_gtype(vob_vob_h_t vobh, vob_dbid_t type, vob_vob_h_t* global_vob, vob_dbid_t* global_type) {
  if (!global_vob || !global_type) return TBS_ST_INVALID;
  return with_record("vob_type_find_gtype", vobh, [&](const VobRecord& r) -> int {
    const ObjectRow row = object_row(r, type);
    if (!is_type(row.mtype)) return TBS_ST_INVALID;
    if (type_globalness(r, static_cast<long long>(type)) == VOB_TYPE_SCOPE_LOCAL) {
      // A local copy stands for the global type of its name above the repository.
      VobRecord admin;
      // Without an administrative repository there is nowhere to look for the global type, so the
      // copy is answered with 1002 and not with itself.
      if (!admin_vob_of(r, admin)) return TBS_ST_NOT_FOUND;
      return vob_utl_find_global_type(row.name.c_str(), row.mtype, vob_handle_of(admin), 0, global_vob,
                                      global_type);
    }
    *global_vob = vobh;
    *global_type = type;
    return 0;
  });
}

// The handle is the event's id in this repository, which vob_event_get_info takes to read the
// whole event. The rules for borrowed creation events are those of vob_obj_find_event.
int vob_obj_find_eventh(vob_vob_h_t vobh, vob_dbid_t dbid, int kind, vob_event_h_t* event) {
  if (!event) return TBS_ST_INVALID;
  *event = 0;
  return with_record("vob_obj_find_eventh", vobh, [&](const VobRecord& r) -> int {
    EventRow e;
    if (!find_object_event(r, static_cast<long long>(dbid), kind, e)) return TBS_ST_NOT_FOUND;
    *event = e.id;
    return 0;
  });
}

int vob_obj_get_lock(vob_vob_h_t vobh, vob_dbid_t dbid, int, stg_area_t area, vob_lock_info_t** lock) {
  if (!lock) return TBS_ST_INVALID;
  *lock = nullptr;
  return with_record("vob_obj_get_lock", vobh, [&](const VobRecord& r) -> int {
    // The row is not used; the call stands here as the check of the id, ahead of the search for a
    // lock.
    object_row(r, dbid);
    LockRow row;
    if (!find_lock(r, dbid, row)) return TBS_ST_NOT_FOUND;
    // The record, its comment and the list of users all come from `area`, so the caller has no
    // single parts to free. `lock` is set only after everything is filled, so a failure on the way
    // leaves it NULL.
    auto* out = static_cast<vob_lock_info_t*>(stg_alloc(area, sizeof(vob_lock_info_t)));
    if (!out) return TBS_ST_OUT_OF_MEMORY;
    std::memset(out, 0, sizeof *out);
    copy_text_out(row.by, sizeof out->locked_by, out->locked_by, TBS_ST_INVALID);
    out->time = row.time;
    out->comment = area_text(area, row.comment);
    out->obsolete = row.obsolete ? 1 : 0;
    out->exempt_count = static_cast<int>(row.exempt.size());
    // With no exempt users the pointer stays NULL from the memset and the count is 0.
    if (!row.exempt.empty()) {
      out->exempt_users = static_cast<char**>(stg_alloc(area, sizeof(char*) * row.exempt.size()));
      if (!out->exempt_users) return TBS_ST_OUT_OF_MEMORY;
      for (size_t i = 0; i < row.exempt.size(); ++i) out->exempt_users[i] = area_text(area, row.exempt[i]);
    }
    *lock = out;
    return 0;
  });
}

int vob_elem_get_main_branch(vob_vob_h_t vobh, vob_dbid_t element, vob_dbid_t* branch) {
  if (!branch) return TBS_ST_INVALID;
  return with_record("vob_elem_get_main_branch", vobh, [&](const VobRecord& r) -> int {
    *branch = static_cast<vob_dbid_t>(main_branch(r, element));
    return 0;
  });
}

int vob_slink_get_text(vob_vob_h_t vobh, vob_dbid_t dbid, size_t size, char* text) {
  return with_record("vob_slink_get_text", vobh, [&](const VobRecord& r) -> int {
    // Checked first because the text is read from the element table, where other kinds of elements
    // have their rows too.
    if (object_row(r, dbid).mtype != kMtypeSymlink) return TBS_ST_INVALID;
    SqliteStmt q(vob_meta_db(r.storage).handle(), "SELECT link_text FROM element WHERE dbid = ?1");
    q.bind(1, static_cast<long long>(dbid));
    return q.step() ? copy_text_out(q.utf8(0), size, text, TBS_ST_INVALID) : TBS_ST_NOT_FOUND;
  });
}

int vob_ver_get_pred_ver(vob_vob_h_t vobh, vob_dbid_t version, vob_dbid_t* pred) {
  if (!pred) return TBS_ST_INVALID;
  return with_record("vob_ver_get_pred_ver", vobh, [&](const VobRecord& r) -> int {
    VersionRow v = version_row(r, version);
    // A predecessor of 0 means there is none, as for the first version of an element; `pred` is
    // then left as it was.
    if (!v.pred) return TBS_ST_NOT_FOUND;
    *pred = static_cast<vob_dbid_t>(v.pred);
    return 0;
  });
}

int vob_ver_get_branch(vob_vob_h_t vobh, vob_dbid_t version, vob_dbid_t* branch) {
  if (!branch) return TBS_ST_INVALID;
  return with_record("vob_ver_get_branch", vobh, [&](const VobRecord& r) -> int {
    long long on = 0, number = 0;
    // The version's number comes along with its branch and is not needed here.
    version_place(r, version, on, number);
    *branch = static_cast<vob_dbid_t>(on);
    return 0;
  });
}

int vob_ver_get_element(vob_vob_h_t vobh, vob_dbid_t version, vob_dbid_t* element) {
  if (!element) return TBS_ST_INVALID;
  return with_record("vob_ver_get_element", vobh, [&](const VobRecord& r) -> int {
    *element = static_cast<vob_dbid_t>(version_row(r, version).element);
    return 0;
  });
}

// Gives the same answer as vob_ver_get_element, by the same lookup.
int vob_ver_get_elem(vob_vob_h_t vobh, vob_dbid_t version, vob_dbid_t* element) {
  if (!element) return TBS_ST_INVALID;
  return with_record("vob_ver_get_elem", vobh, [&](const VobRecord& r) -> int {
    *element = static_cast<vob_dbid_t>(version_row(r, version).element);
    return 0;
  });
}

int vob_branch_get_latest_ver(vob_vob_h_t vobh, vob_dbid_t branch, vob_dbid_t* latest) {
  if (!latest) return TBS_ST_INVALID;
  return with_record("vob_branch_get_latest_ver", vobh, [&](const VobRecord& r) -> int {
    *latest = static_cast<vob_dbid_t>(latest_version(r, branch));
    return 0;
  });
}

int vob_ver_get_idstr(vob_vob_h_t vobh, vob_dbid_t version, size_t size, char* text) {
  return with_record("vob_ver_get_idstr", vobh, [&](const VobRecord& r) -> int {
    return copy_text_out(version_id(r, version), size, text, TBS_ST_INVALID);
  });
}

int vob_branch_get_pname(vob_vob_h_t vobh, vob_dbid_t branch, size_t size, char* text) {
  return with_record("vob_branch_get_pname", vobh, [&](const VobRecord& r) -> int {
    return copy_text_out(branch_path(r, branch), size, text, TBS_ST_INVALID);
  });
}

int vob_ver_find_anc_ver(vob_vob_h_t vobh, const vob_dbid_t* versions, int count, int, vob_dbid_t* ancestor) {
  if (!versions || !ancestor || count < 1) return TBS_ST_INVALID;
  return with_record("vob_ver_find_anc_ver", vobh, [&](const VobRecord& r) -> int {
    // Test aid: a search that succeeds without finding an ancestor.
    if (fail_point("vob_ver_find_anc_ver.none")) {
      *ancestor = 0;
      return 0;
    }
    long long found = static_cast<long long>(versions[0]);
    // Looks up the first version by itself, because with a `count` of 1 the loop below does not
    // run and nothing else would check the id.
    version_row(r, found);
    // Folds the list from the left: for versions a, b and c it takes the ancestor of a and b, then
    // the ancestor of that and c. A single version is its own answer.
    for (int i = 1; i < count; ++i) found = common_ancestor(r, found, static_cast<long long>(versions[i]));
    *ancestor = static_cast<vob_dbid_t>(found);
    return 0;
  });
}

int vob_ver_find_merge(vob_vob_h_t vobh, vob_dbid_t from, vob_dbid_t to, vob_dbid_t* merge) {
  if (!merge) return TBS_ST_INVALID;
  *merge = 0;
  return with_record("vob_ver_find_merge", vobh, [&](const VobRecord& r) -> int {
    // A hyperlink is an object too: `o` is its own object row and `t` the row of its type, which
    // is recognized by its well-known number and not by its name. The direction counts, so a link
    // from `to` to `from` is not found.
    SqliteStmt q(
        vob_meta_db(r.storage).handle(),
        "SELECT h.dbid FROM hyperlink h JOIN object o ON o.dbid = h.dbid JOIN object t ON t.dbid = o.type "
        "WHERE h.from_obj = ?1 AND h.to_obj = ?2 AND t.wk = 13");
    q.bind(1, static_cast<long long>(from)).bind(2, static_cast<long long>(to));
    if (!q.step()) return TBS_ST_NOT_FOUND;
    *merge = static_cast<vob_dbid_t>(q.int64(0));
    return 0;
  });
}

int vob_val_value_to_str(const vob_val_t* value, int, stg_area_t area, char** text) {
  if (!value || !text) return TBS_ST_INVALID;
  return vcs_call("vob_val_value_to_str", [&]() -> int {
    std::string shown = value->text ? value->text : "";
    // Values of kind 4 are put between double quotes, so an empty one shows as two quotes; other
    // kinds are shown as they are stored. A NULL text counts as empty.
    if (value->kind == 4) shown = "\"" + shown + "\"";
    *text = area_text(area, shown);
    return 0;
  });
}

int cmd_utl_get_labels(vob_vob_h_t vobh, vob_dbid_t version, int, stg_area_t area, vob_dbid_t** labels,
                       int* count) {
  if (!labels || !count) return TBS_ST_INVALID;
  *labels = nullptr;
  *count = 0;
  return with_record("cmd_utl_get_labels", vobh, [&](const VobRecord& r) -> int {
    std::vector<long long> found = labels_of(r, version);
    // Having no labels is a status of its own, with `labels` NULL and `count` 0, so callers must
    // tell it apart from a real failure. It also keeps an allocation of size zero from happening.
    if (found.empty()) return TBS_ST_LIST_NOT_FOUND;
    auto* out = static_cast<vob_dbid_t*>(stg_alloc(area, sizeof(vob_dbid_t) * found.size()));
    if (!out) return TBS_ST_OUT_OF_MEMORY;
    for (size_t i = 0; i < found.size(); ++i) out[i] = static_cast<vob_dbid_t>(found[i]);
    *labels = out;
    *count = static_cast<int>(found.size());
    return 0;
  });
}

int cmd_utl_get_attrs(vob_vob_h_t vobh, vob_dbid_t dbid, int, int type_filter, stg_area_t area,
                      cmd_utl_attr_t** records, int* count) {
  if (!records || !count) return TBS_ST_INVALID;
  *records = nullptr;
  *count = 0;
  return with_record("cmd_utl_get_attrs", vobh, [&](const VobRecord& r) -> int {
    object_row(r, dbid);
    std::vector<AttributeRow> found;
    // A negative `type_filter` takes every attribute; otherwise only those whose type has exactly
    // this id.
    for (const AttributeRow& a : attributes_of(r, dbid))
      if (type_filter < 0 || a.type == type_filter) found.push_back(a);
    if (found.empty()) return TBS_ST_LIST_NOT_FOUND;
    auto* out = static_cast<cmd_utl_attr_t*>(stg_alloc(area, sizeof(cmd_utl_attr_t) * found.size()));
    if (!out) return TBS_ST_OUT_OF_MEMORY;
    // Each value's text is copied into `area`, since `found` and its strings are gone when the
    // lambda returns.
    for (size_t i = 0; i < found.size(); ++i)
      out[i] = {static_cast<vob_dbid_t>(found[i].type), {found[i].kind, area_text(area, found[i].value)}};
    *records = out;
    *count = static_cast<int>(found.size());
    return 0;
  });
}

int cmd_utl_get_hlinks(vob_vob_h_t vobh, vob_dbid_t dbid, int, int direction, stg_area_t area,
                       cmd_utl_hlink_t** records, int* count) {
  // Only the directions 1 and 2 exist here; the value is passed on to hyperlinks_of as it is.
  if (!records || !count || (direction != 1 && direction != 2)) return TBS_ST_INVALID;
  *records = nullptr;
  *count = 0;
  return with_record("cmd_utl_get_hlinks", vobh, [&](const VobRecord& r) -> int {
    object_row(r, dbid);
    std::vector<HyperlinkRow> found = hyperlinks_of(r, dbid, direction);
    if (found.empty()) return TBS_ST_LIST_NOT_FOUND;
    auto* out = static_cast<cmd_utl_hlink_t*>(stg_alloc(area, sizeof(cmd_utl_hlink_t) * found.size()));
    if (!out) return TBS_ST_OUT_OF_MEMORY;
    for (size_t i = 0; i < found.size(); ++i) {
      const HyperlinkRow& h = found[i];
      vob_dbid_t type = static_cast<vob_dbid_t>(h.type);
      out[i].hlink = static_cast<vob_dbid_t>(h.dbid);
      // Both ends carry the caller's handle and the same type id, so cmd_print_fmt_hlink can work
      // from the record alone. An end without a text has NULL and not an empty string.
      out[i].from = {vobh, type, static_cast<vob_dbid_t>(h.from),
                     h.from_text.empty() ? nullptr : area_text(area, h.from_text)};
      out[i].to = {vobh, type, static_cast<vob_dbid_t>(h.to),
                   h.to_text.empty() ? nullptr : area_text(area, h.to_text)};
    }
    *records = out;
    *count = static_cast<int>(found.size());
    return 0;
  });
}

// `object_name` stands for the end the caller is looking from, and the name of the other end is
// worked out here. The type's name is read through the handle in `from`, so that one is needed
// with `reverse` as well.
int cmd_print_fmt_hlink(const cmd_utl_hlink_t* record, int reverse, const char* object_name, int,
                        stg_area_t area, char** text) {
  if (!record || !text) return TBS_ST_INVALID;
  return with_record("cmd_print_fmt_hlink", record->from.vob, [&](const VobRecord& r) -> int {
    const cmd_utl_hlink_end_t& other = reverse ? record->from : record->to;
    // A hyperlink without a to end, or one whose to end lies in another repository, shows none.
    std::string other_name;
    if (other.vob != nullptr && other.object != 0) {
      // The other end is read through its own handle, which need not be the one the call runs on.
      const VobRecord& other_vob = vob_handle_record(other.vob);
      ObjectRow o = object_row(other_vob, other.object);
      // A version is shown by tag, element path, "^^" and version id; other objects by their bare
      // name.
      other_name = o.mtype == kMtypeFileVersion || o.mtype == kMtypeDirVersion
                       ? other_vob.tag + "\\" +
                             element_path(other_vob, version_row(other_vob, o.dbid).element) + "^^" +
                             version_id(other_vob, o.dbid)
                       : o.name;
    }
    std::string self = object_name ? object_name : "";
    // The arrow points from the from end to the to end in both cases. For type "Merge", hyperlink
    // 412, own name X and other end Y this gives "Merge@412 X -> Y", and with `reverse` "Merge@412
    // Y -> X".
    std::string shown = object_row(r, record->from.type).name + "@" + std::to_string(record->hlink) + " " +
                        (reverse ? other_name + " -> " + self : self + " -> " + other_name);
    *text = area_text(area, shown);
    return 0;
  });
}

int vob_elem_get_ckout(vob_vob_h_t vobh, vob_dbid_t element, const tbs_uuid_t* view, vob_ckout_info_t* info) {
  if (!view || !info) return TBS_ST_INVALID;
  return with_record("vob_elem_get_ckout", vobh, [&](const VobRecord& r) -> int {
    char text[TBS_UUID_STR_SIZE];
    // Checkout rows hold the view's uuid as text, so the wanted one is converted once and compared
    // as a string.
    std::string wanted = tbs_uuid_to_str(view, text);
    for (const CheckoutRow& c : checkouts_of(r, element))
      if (c.view_uuid == wanted) {
        fill_checkout(c, info);
        return 0;
      }
    return TBS_ST_NOT_FOUND;
  });
}

int vob_ver_get_ckout_info(vob_vob_h_t vobh, vob_dbid_t version, vob_ckout_info_t* info) {
  if (!info) return TBS_ST_INVALID;
  return with_record("vob_ver_get_ckout_info", vobh, [&](const VobRecord& r) -> int {
    CheckoutRow c;
    if (!find_checkout(r, version, c)) return TBS_ST_NOT_FOUND;
    fill_checkout(c, info);
    return 0;
  });
}

int vob_ver_is_checked_out(vob_vob_h_t vobh, vob_dbid_t version, int* answer) {
  if (!answer) return TBS_ST_INVALID;
  return with_record("vob_ver_is_checked_out", vobh, [&](const VobRecord& r) -> int {
    // Decided by the version's number alone: checked-out versions have a negative one, and the
    // checkout table is not read.
    VersionRow v = version_row(r, version);
    *answer = v.number < 0 ? 1 : 0;
    return 0;
  });
}

// The first call, with `*scan` NULL, gathers all the events; later calls only move on, so a change
// of `args` or a new event no longer affects a scan under way. The end is a return of 0 with
// `*event` 0, and callers must test the event and not just the status.
int cmd_lshistory_next_event(cmd_lshistory_args_t* args, cmd_scan_t** scan, const char** name,
                             vob_vob_h_t* vob, vob_event_h_t* event, int) {
  if (!args || args->kind != CMD_LSHISTORY_KIND || !scan || !event) return TBS_ST_INVALID;
  *event = 0;
  return vcs_call("cmd_lshistory_next_event", [&]() -> int {
    if (int code = fail_point("cmd_lshistory_next_event")) return code;
    if (!*scan) {
      // Held by a smart pointer until complete, so that a bad name or an exception halfway frees
      // what was gathered and leaves `*scan` NULL.
      auto made = std::make_unique<cmd_scan_s>();
      std::set<long long> met;
      for (int i = 0; i < args->name_count; ++i) {
        if (!args->names || !args->names[i]) return TBS_ST_INVALID;
        VobRecord r;
        long long element = 0;
        if (!resolve_history_name(args->names[i], r, element)) return TBS_ST_NOT_FOUND;
        ensure_model(r);
        // The name then only selects the repository, though it must still name an element that
        // exists. `object_only` overrides both this and `recursive` in the call below, so with it
        // just the one element's events are gathered.
        if (args->whole_vob) element = root_element(r);
        collect_history(r, vob_handle_of(r), element,
                        (args->recursive || args->whole_vob) && !args->object_only, met, made->items);
      }
      *scan = made.release();
    }
    cmd_scan_s* s = *scan;
    if (s->next >= s->items.size()) {
      // The names handed out earlier go with the scan, so a caller that wants to keep one must
      // copy it before this call.
      delete s;
      *scan = nullptr;
      return 0;
    }
    const cmd_scan_s::Item& item = s->items[s->next++];
    // Points into the scan's own item and is valid only as long as the scan. `name` and `vob` may
    // be NULL when the caller has no use for them.
    if (name) *name = item.name.c_str();
    if (vob) *vob = item.vob;
    *event = item.event;
    return 0;
  });
}

void cmd_utl_end_scan(cmd_scan_t** scan) {
  if (!scan) return;
  // Meant for a scan given up before its end. After a complete walk `*scan` is already NULL and
  // the delete does nothing.
  delete *scan;
  *scan = nullptr;
}

int vob_event_get_info(vob_vob_h_t vobh, vob_event_h_t event, stg_area_t area, vob_event_info_t* info) {
  if (!info) return TBS_ST_INVALID;
  return with_record("vob_event_get_info", vobh, [&](const VobRecord& r) -> int {
    SqliteStmt q(vob_meta_db(r.storage).handle(),
                 "SELECT id, object, kind, time, user, grp, host, comment FROM event WHERE id = ?1");
    q.bind(1, event);
    if (!q.step()) return TBS_ST_NOT_FOUND;
    // Filled by position, so the columns of the query must stay in the order of the fields of
    // EventRow.
    EventRow e{q.int64(0), q.int64(1), q.int32(2), q.int64(3), q.utf8(4), q.utf8(5), q.utf8(6), q.utf8(7)};
    fill_event(e, area, info);
    return 0;
  });
}
