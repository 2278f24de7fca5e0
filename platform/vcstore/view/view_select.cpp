#include "platform/vcstore/view/view_select.h"

#include "platform/storecommon/snapshot_memo.h"
#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/view/view_handle.h"
#include "platform/vcstore/vob/tbs_pname.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

static_assert(offsetof(view_dirent_s, flags) == 8 && offsetof(view_dirent_s, rule) == 12 &&
                  offsetof(view_dirent_s, element) == 16 && offsetof(view_dirent_s, kind) == 32 &&
                  offsetof(view_dirent_s, version) == 36 && offsetof(view_dirent_s, name_length) == 56 &&
                  offsetof(view_dirent_s, name) == 58,
              "directory entry layout");
static_assert(offsetof(view_attr_s, size) == 88 && offsetof(view_attr_s, mtime) == 116 &&
                  offsetof(view_attr_s, time2) == 124 && offsetof(view_attr_s, object_type) == 136 &&
                  offsetof(view_attr_s, element) == 140 && offsetof(view_attr_s, version) == 156,
              "attribute record layout");

namespace vcstore {
namespace {

// What the stand-in's file handles hold behind the value callers see.
struct FileHandle : view_fhandle_s {
  FileHandle(std::string root_path, std::string rel_path)
      : view_fhandle_s{}, root(std::move(root_path)), rel(std::move(rel_path)) {}
  std::string root;  // the copy-area root
  std::string rel;   // the path below it ("" for the root)
};

// The handles view_get_fhandle and view_lookup handed out and nobody freed yet. Any other handle is a value
// its caller filled, read through its words (view_fhandle.h).
std::set<const view_fhandle_s*>& live_handles() {
  static auto* live = new std::set<const view_fhandle_s*>;
  return *live;
}

view_fhandle_t hand_out(FileHandle* handle) {
  live_handles().insert(handle);
  return handle;
}

// The repository object a file handle names: for a handle the view calls handed out, the name below its
// copy area; for a value, its replica uuid and dbid.
struct HandleObject {
  VobRecord vob;
  long long object = 0;   // the handle's object (a version, an element or a branch)
  long long element = 0;  // its element
  std::string rel;        // the element's path below the copy-area root ("sample/src")
};

std::string tag_folder(const std::string& tag) {
  std::string folder = slash_path(tag.c_str());
  while (!folder.empty() && folder[0] == '/') folder.erase(0, 1);
  return folder;
}

HandleObject handle_object(view_fhandle_t handle) {
  HandleObject h;
  if (live_handles().count(handle)) {
    h.rel = static_cast<const FileHandle*>(handle)->rel;
    if (!resolve_area_path(h.rel, h.vob, h.element)) throw VcsError(TBS_ST_NOT_FOUND, "no such name");
    h.object = h.element;
    return h;
  }
  char text[TBS_UUID_STR_SIZE];
  if (!find_vob_by_replica(tbs_uuid_to_str(&handle->vob_uuid, text), h.vob))
    throw VcsError(TBS_ST_NOT_FOUND, "no such repository");
  ObjectRow row;
  h.object = static_cast<long long>(handle->words[VIEW_FH_DBID]);
  if (!find_object_row(h.vob, h.object, row)) throw VcsError(TBS_ST_NOT_FOUND, "no such object");
  switch (row.mtype) {
    case kMtypeDirVersion:
    case kMtypeFileVersion: h.element = version_row(h.vob, h.object).element; break;
    case kMtypeDirElement:
    case kMtypeFileElement:
    case kMtypeSymlink: h.element = h.object; break;
    case kMtypeBranch: h.element = branch_element(h.vob, h.object); break;
    default: throw VcsError(TBS_ST_INVALID, "not a file-system object");
  }
  const std::string path = element_path(h.vob, h.element);
  h.rel = tag_folder(h.vob.tag) + (path.empty() ? "" : "/" + path);
  return h;
}

// What a view shows of one name.
struct NameState {
  std::string name;
  int kind = 0;  // 2, 5 or 7
  std::string element_oid, version_oid;
  int rule = -1;
  unsigned flags = 0;
  long long size = 0, mtime = 0;
  // The two oids read from their texts once (a kept folder's states), else read where they are used.
  bool ids = false;
  tbs_oid_t element_id{}, version_id{};
};

void ids_of(const NameState& s, tbs_oid_t* element, tbs_oid_t* version) {
  if (s.ids) {
    *element = s.element_id;
    *version = s.version_id;
    return;
  }
  oid_from_text(s.element_oid, element);
  oid_from_text(s.version_oid, version);
}

struct Loaded {
  bool found = false;
  int kind = 0;
  std::string element_oid, version_oid;
  int rule = -1;
  long long size = 0, mtime = 0;
};

Loaded loaded_row(storecommon::SqliteDb& area, const std::string& rel) {
  SqliteStmt q(area.handle(),
               "SELECT kind, element_oid, version_oid, rule, size, mtime FROM loaded WHERE path = ?1");
  q.bind_utf8(1, rel);
  Loaded l;
  if (!q.step()) return l;
  l.found = true;
  l.kind = q.int32(0);
  l.element_oid = q.utf8(1);
  l.version_oid = q.utf8(2);
  l.rule = q.int32(3);
  l.size = q.int64(4);
  l.mtime = q.int64(5);
  return l;
}

int dirent_kind(int mtype) {
  return mtype == kMtypeDirElement ? VIEW_KIND_DIRECTORY
         : mtype == kMtypeSymlink  ? VIEW_KIND_SYMLINK
                                   : VIEW_KIND_FILE;
}

// The state of the element `element` of `vob` at `rel` in the view, whose copy area has `l` loaded there.
NameState name_state(const ViewRecord& view, const ConfigSpec& spec, const Loaded& l, const VobRecord& vob,
                     long long element, const std::string& rel, bool unfrozen) {
  ObjectRow e = object_row(vob, element);
  NameState s;
  s.name = rel.substr(rel.rfind('/') == std::string::npos ? 0 : rel.rfind('/') + 1);
  s.kind = dirent_kind(e.mtype);
  s.element_oid = e.oid;
  s.flags |= l.found ? VIEW_NAME_FROZEN : VIEW_NAME_NOT_LOADED;
  for (const CheckoutRow& c : checkouts_of(vob, element))
    if (c.view_uuid == view.uuid) s.flags |= VIEW_NAME_CHECKED_OUT;
  if (e.mtype == kMtypeSymlink) return s;
  if (unfrozen) {
    Selection sel = select_version(vob, spec, rel, element, view.uuid);
    s.rule = sel.rule;
    if (sel.version) {
      VersionRow v = version_row(vob, sel.version);
      s.version_oid = object_oid(vob, sel.version);
      s.size = v.size;
      s.mtime = v.time;
    }
  } else if (l.found) {
    s.version_oid = l.version_oid;
    s.rule = l.rule;
    s.size = l.size;
    s.mtime = l.mtime;
  }
  return s;
}

NameState name_state(const ViewRecord& view, const ConfigSpec& spec, storecommon::SqliteDb& area,
                     const VobRecord& vob, long long element, const std::string& rel, bool unfrozen) {
  return name_state(view, spec, loaded_row(area, rel), vob, element, rel, unfrozen);
}

std::string strip_slashes(std::string rel) {
  rel = slash_path(rel.c_str());
  while (!rel.empty() && rel[0] == '/') rel.erase(0, 1);
  while (!rel.empty() && rel.back() == '/') rel.pop_back();
  return rel;
}

struct ViewContext {
  ViewRecord view;
  ConfigSpec spec;
  ws_handle_t area = nullptr;  // the copy area, kept open by open_area (below)
};

// The copy area opened last. A folder's reader opens its view once for every entry, and opening an area
// (its database, its schema, the renames a stopped load left) costs far more than reading one entry: the
// handle stays open for the next call while it is the same view's and its database is the same file
// (device, inode and change time), and is opened afresh otherwise.
struct OpenArea {
  std::string root;
  std::string view_uuid;
  struct stat file {};
  std::unique_ptr<ws_handle_s, void (*)(ws_handle_t)> handle{nullptr, ws_free_handle};
};

OpenArea& open_area_slot() {
  static auto* slot = new OpenArea;
  return *slot;
}

bool area_file(const std::string& root, struct stat& out) {
  return ::stat((root + "/" + kAreaFolder + "/area.db").c_str(), &out) == 0;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

ws_handle_t open_area(const ViewRecord& view) {
  OpenArea& slot = open_area_slot();
  const std::string root = absolute_path(view.storage);
  struct stat now {};
  // Inside a read snapshot scope the area's handles share the scope's connection: a handle kept from before
  // would read through another one, blind to the scope's changes while its snapshot lasts.
  if (slot.handle && slot.root == root && slot.view_uuid == view.uuid && area_file(root, now) &&
      same_file(now, slot.file) &&
      (site_read_snapshot_scope() == 0 || kept_in_scope(ws_area_db(slot.handle.get()))))
    return slot.handle.get();
  slot.handle.reset();
  ws_handle_t raw = nullptr;
  if (int code = ws_get_handle(root.c_str(), 0, &raw)) throw VcsError(code, "no copy area");
  slot.handle.reset(raw);
  slot.root = root;
  slot.view_uuid = view.uuid;
  if (!area_file(root, slot.file)) {
    slot.handle.reset();
    throw VcsError(TBS_ST_NOT_FOUND, "no copy area");
  }
  return raw;
}

// A view's record and its config spec as read: inside a read snapshot of the site, once for the snapshot
// (a listing asks for the view's rules at every entry); the kept pair, or `scratch` filled.
using ViewAndSpec = std::pair<ViewRecord, ConfigSpec>;
const ViewAndSpec& view_and_spec(const std::string& uuid, ViewAndSpec& scratch) {
  static auto* kept = new storecommon::SnapshotMemo<std::string, ViewAndSpec, 4>();
  storecommon::SqliteDb& db = site_db();
  if (const ViewAndSpec* found = kept->find(db, uuid)) return *found;
  if (!find_view_by_uuid(uuid, scratch.first)) throw VcsError(TBS_ST_NOT_FOUND, "no such view");
  scratch.second = view_config_spec(scratch.first);
  kept->keep(db, uuid, scratch);
  return scratch;
}

// The view of a handle with its config spec and copy area. Inside a read snapshot scope the copy area's
// connection reads in the scope's snapshot too.
void open_view(const std::string& uuid, ViewContext& ctx) {
  ViewAndSpec scratch;
  const ViewAndSpec& found = view_and_spec(uuid, scratch);
  ctx.view = found.first;
  ctx.spec = found.second;
  ctx.area = open_area(ctx.view);
  join_site_read_snapshot(ws_area_db(ctx.area));
}

// The entries of the folder read last, as of a generation of its repository's model: a reader that takes a
// folder a buffer at a time lists it once, not again at every buffer. Any change to the model raises the
// generation.
struct ListedFolder {
  std::string database;
  long long folder = 0;
  long long generation = -1;
  std::vector<long long> children;
};

const std::vector<long long>& folder_children(const VobRecord& vob, long long folder) {
  static auto* last = new ListedFolder;
  const std::string database = absolute_path(vob.storage);
  SqliteStmt q(vob_meta_db(vob.storage).handle(), "SELECT value FROM generation WHERE id = 1");
  const long long generation = q.step() ? q.int64(0) : 1;
  if (last->database != database || last->folder != folder || last->generation != generation) {
    last->generation = -1;
    last->children = visible_children(vob, folder);
    last->database = database;
    last->folder = folder;
    last->generation = generation;
  }
  return last->children;
}

// The entries of folder `rel` of the view, in their order, each one's state worked out only when asked for:
// a reader that takes the folder a buffer at a time pays for the entries it takes, not for the whole folder
// again at every buffer.
struct FolderEntries {
  VobRecord vob;
  std::string rel;
  std::vector<long long> children;
  long long folder = 0;

  explicit FolderEntries(const std::string& folder_rel) : rel(folder_rel) {
    if (!resolve_area_path(rel, vob, folder)) throw VcsError(TBS_ST_NOT_FOUND, "no such folder");
    if (object_row(vob, folder).mtype != kMtypeDirElement) throw VcsError(TBS_ST_INVALID, "not a folder");
    children = folder_children(vob, folder);
    // Inside a read snapshot the entries' rows come in one query per kind.
    keep_children_rows(vob, folder);
  }
  std::string name(size_t at) const { return object_row(vob, children[at]).name; }
  NameState state(ViewContext& ctx, size_t at, const std::string& leaf, bool unfrozen) const {
    return name_state(ctx.view, ctx.spec, ws_area_db(ctx.area), vob, children[at],
                      (rel.empty() ? "" : rel + "/") + leaf, unfrozen);
  }
};

// The copy area's records of a folder's entries read last, kept for the rest of the area connection's read
// snapshot (a listing reads them for the loaded and again for the selected versions).
struct KeptLoaded {
  const ws_handle_s* area = nullptr;
  unsigned long long serial = 0;  // 0: nothing kept
  std::string rel;
  std::map<std::string, Loaded> rows;
};

// The copy area's records of the folder's entries, by name: in `scratch`, or those kept.
const std::map<std::string, Loaded>& loaded_rows(ViewContext& ctx, const FolderEntries& entries,
                                                 std::map<std::string, Loaded>& scratch) {
  static auto* kept = new KeptLoaded();
  storecommon::SqliteDb& db = ws_area_db(ctx.area);
  if (kept->serial != 0 && kept->area == ctx.area && kept->rel == entries.rel && db.in_read_snapshot() &&
      db.read_snapshot_serial() == kept->serial)
    return kept->rows;
  const std::string prefix = entries.rel.empty() ? std::string() : entries.rel + "/";
  std::map<std::string, Loaded>& loaded = scratch;
  loaded.clear();
  // The paths below `rel/` sort before `rel0` ('0' follows '/').
  SqliteStmt q(db.handle(),
               prefix.empty() ? "SELECT path, kind, element_oid, version_oid, rule, size, mtime FROM loaded"
                              : "SELECT path, kind, element_oid, version_oid, rule, size, mtime FROM loaded "
                                "WHERE path >= ?1 AND path < ?2");
  if (!prefix.empty()) q.bind_utf8(1, prefix).bind_utf8(2, entries.rel + "0");
  while (q.step()) {
    const std::string path = q.utf8(0);
    if (path.size() <= prefix.size() || path.find('/', prefix.size()) != std::string::npos) continue;
    Loaded& l = loaded[path.substr(prefix.size())];
    l.found = true;
    l.kind = q.int32(1);
    l.element_oid = q.utf8(2);
    l.version_oid = q.utf8(3);
    l.rule = q.int32(4);
    l.size = q.int64(5);
    l.mtime = q.int64(6);
  }
  if (!db.in_read_snapshot()) return loaded;
  kept->serial = 0;
  kept->rows = std::move(loaded);
  kept->area = ctx.area;
  kept->rel = entries.rel;
  kept->serial = db.read_snapshot_serial();
  return kept->rows;
}

// The states of all of a folder's entries as the copy area has them (what name_state gives one by one for a
// frozen view): the entries' rows, their loaded records and the view's checkouts each read in one query, so
// that a large folder costs three queries rather than three per entry.
std::vector<NameState> frozen_states(ViewContext& ctx, const FolderEntries& entries) {
  struct Row {
    std::string name, oid;
    int mtype = 0;
  };
  std::map<long long, Row> rows;
  storecommon::SqliteDb& db = vob_meta_db(entries.vob.storage);
  if (db.in_read_snapshot()) {
    // Inside a snapshot the entries' rows were read with the folder's (keep_children_rows).
    for (long long child : entries.children) {
      const ObjectRow row = object_row(entries.vob, child);
      rows[child] = Row{row.name, row.oid, row.mtype};
    }
  } else {
    SqliteStmt q(db.handle(),
                 "SELECT e.dbid, o.name, o.oid, o.mtype FROM element e JOIN object o ON o.dbid = e.dbid "
                 "WHERE e.parent = ?1");
    q.bind(1, entries.folder);
    while (q.step()) rows[q.int64(0)] = Row{q.utf8(1), q.utf8(2), q.int32(3)};
  }
  std::map<std::string, Loaded> scratch;
  const std::map<std::string, Loaded>& loaded = loaded_rows(ctx, entries, scratch);
  std::set<long long> checked_out;
  {
    SqliteStmt q(vob_meta_db(entries.vob.storage).handle(),
                 "SELECT element FROM checkout WHERE view_uuid = ?1");
    q.bind_utf8(1, ctx.view.uuid);
    while (q.step()) checked_out.insert(q.int64(0));
  }
  std::vector<NameState> out;
  out.reserve(entries.children.size());
  for (long long child : entries.children) {
    auto row = rows.find(child);
    if (row == rows.end()) throw VcsError(TBS_ST_NOT_FOUND, "an entry went away");
    NameState s;
    s.name = row->second.name;
    s.element_oid = row->second.oid;
    s.kind = dirent_kind(row->second.mtype);
    auto l = loaded.find(s.name);
    s.flags |= l != loaded.end() ? VIEW_NAME_FROZEN : VIEW_NAME_NOT_LOADED;
    if (checked_out.count(child)) s.flags |= VIEW_NAME_CHECKED_OUT;
    if (row->second.mtype != kMtypeSymlink && l != loaded.end()) {
      s.version_oid = l->second.version_oid;
      s.rule = l->second.rule;
      s.size = l->second.size;
      s.mtime = l->second.mtime;
    }
    out.push_back(std::move(s));
  }
  return out;
}

// The states of all of a folder's entries as the rules select them now (what name_state gives one by one for
// an unfrozen view), the copy area's loaded records read in one query.
std::vector<NameState> unfrozen_states(ViewContext& ctx, const FolderEntries& entries) {
  std::map<std::string, Loaded> scratch;
  const std::map<std::string, Loaded>& loaded = loaded_rows(ctx, entries, scratch);
  const std::string prefix = entries.rel.empty() ? std::string() : entries.rel + "/";
  const Loaded none;
  std::vector<NameState> out;
  out.reserve(entries.children.size());
  for (size_t at = 0; at < entries.children.size(); ++at) {
    const std::string leaf = entries.name(at);
    auto l = loaded.find(leaf);
    out.push_back(name_state(ctx.view, ctx.spec, l != loaded.end() ? l->second : none, entries.vob,
                             entries.children[at], prefix + leaf, true));
  }
  return out;
}

// A whole folder's states, worked out in one go inside a read snapshot scope and kept for the rest of it:
// the reads of the folder and the look-ups of its names that follow are answered from them. They hold while
// the site's, the repository's and the copy area's connections are all in the snapshots they were read in
// (a change on any of them ends its snapshot, and with it what was kept). One folder a kind of view.
struct KeptFolder {
  std::string view_uuid;
  std::string rel;
  std::string storage;                // the folder's repository
  const ws_handle_s* area = nullptr;  // the copy area read (the one open_area keeps)
  std::string area_root;
  unsigned long long site_serial = 0, vob_serial = 0, area_serial = 0;  // 0: nothing kept
  std::vector<NameState> states;
  std::unordered_map<std::string, size_t> by_name;
};

KeptFolder& kept_folder_slot(bool unfrozen) {
  static auto* slots = new KeptFolder[2];
  return slots[unfrozen ? 1 : 0];
}

bool in_snapshot_since(const storecommon::SqliteDb& db, unsigned long long serial) {
  return db.in_read_snapshot() && db.read_snapshot_serial() == serial;
}

// The kept states of folder `rel` of the view, when they still hold; null otherwise.
const KeptFolder* kept_folder(const std::string& uuid, bool unfrozen, const std::string& rel) {
  const KeptFolder& k = kept_folder_slot(unfrozen);
  if (k.site_serial == 0 || k.view_uuid != uuid || k.rel != rel) return nullptr;
  ws_handle_t area = open_area_slot().handle.get();
  if (area == nullptr || area != k.area || !in_snapshot_since(site_db(), k.site_serial) ||
      !in_snapshot_since(vob_meta_db(k.storage), k.vob_serial) ||
      !in_snapshot_since(ws_area_db(area), k.area_serial))
    return nullptr;
  return &k;
}

// Keeps a folder's states when every connection they were read through is in a snapshot: the kept
// states, or null (nothing kept).
const KeptFolder* keep_folder(const ViewContext& ctx, const FolderEntries& entries, bool unfrozen,
                              std::vector<NameState> states) {
  KeptFolder& k = kept_folder_slot(unfrozen);
  k = KeptFolder();
  storecommon::SqliteDb& site = site_db();
  storecommon::SqliteDb& vob = vob_meta_db(entries.vob.storage);
  storecommon::SqliteDb& area = ws_area_db(ctx.area);
  if (ctx.area != open_area_slot().handle.get() || !site.in_read_snapshot() || !vob.in_read_snapshot() ||
      !area.in_read_snapshot())
    return nullptr;
  k.view_uuid = ctx.view.uuid;
  k.rel = entries.rel;
  k.storage = entries.vob.storage;
  k.area = ctx.area;
  k.area_root = ws_get_pname(ctx.area);
  k.states = std::move(states);
  k.by_name.reserve(k.states.size());
  for (size_t at = 0; at < k.states.size(); ++at) {
    NameState& state = k.states[at];
    oid_from_text(state.element_oid, &state.element_id);
    oid_from_text(state.version_oid, &state.version_id);
    state.ids = true;
    k.by_name.emplace(state.name, at);
  }
  k.site_serial = site.read_snapshot_serial();
  k.vob_serial = vob.read_snapshot_serial();
  k.area_serial = area.read_snapshot_serial();
  return &k;
}

// A frozen view's directory read in progress (view_handle_s::listing): the folder, its entries' states and
// where the next call goes on. A read that goes on from where the last call stopped hands out the rest of
// the same listing; one that starts again (cookie 0) or elsewhere reads the folder afresh.
struct DirectoryListing {
  std::string rel;
  std::vector<NameState> states;
  long next = 0;
};

NameState path_state(ViewContext& ctx, const std::string& rel, bool unfrozen) {
  VobRecord vob;
  long long element = 0;
  if (!resolve_area_path(rel, vob, element)) throw VcsError(TBS_ST_NOT_FOUND, "no such name");
  return name_state(ctx.view, ctx.spec, ws_area_db(ctx.area), vob, element, rel, unfrozen);
}

void fill_attr(const NameState& s, view_attr_t* attr) {
  std::memset(attr, 0, sizeof *attr);
  attr->kind = s.kind == VIEW_KIND_DIRECTORY ? 2 : s.kind == VIEW_KIND_SYMLINK ? 3 : 1;
  attr->object_type = s.kind == VIEW_KIND_DIRECTORY ? 3 : s.kind == VIEW_KIND_SYMLINK ? 7 : 1;
  attr->size = s.size;
  attr->mtime = static_cast<int32_t>(s.mtime);
  attr->time2 = static_cast<int32_t>(s.mtime);
  ids_of(s, &attr->element, &attr->version);
}

}  // namespace
}  // namespace vcstore

using namespace vcstore;

int view_get_handle_by_tag(const char* tag, int, view_handle_t* handle) {
  if (!tag || !handle) return TBS_ST_INVALID;
  *handle = nullptr;
  return vcs_call("view_get_handle_by_tag", [&]() -> int {
    if (int code = fail_point("view_get_handle_by_tag")) return code;
    ViewRecord r;
    if (!find_view_by_tag(tag, r)) return TBS_ST_NOT_FOUND;
    *handle = new view_handle_s{r.uuid, false};
    return 0;
  });
}

int ws_get_unfrozen_viewh(view_handle_t frozen, view_handle_t* unfrozen) {
  if (!frozen || !unfrozen) return TBS_ST_INVALID;
  *unfrozen = new view_handle_s{frozen->uuid, true};
  return 0;
}

void ws_free_unfrozen_viewh(view_handle_t unfrozen) { delete unfrozen; }

int view_get_fhandle(const char* path, int, view_fhandle_t* handle) {
  if (!path || !handle) return TBS_ST_INVALID;
  *handle = nullptr;
  return vcs_call("view_get_fhandle", [&]() -> int {
    AreaPath at;
    open_area_path(path, at, AreaUse::read);
    *handle = hand_out(new FileHandle(at.root, at.rel));
    return 0;
  });
}

void view_free_fhandle(view_fhandle_t handle) {
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  // Only handles the calls handed out are theirs to free; a caller's value is the caller's.
  if (live_handles().erase(handle)) delete static_cast<FileHandle*>(handle);
}

int view_readdir_ext(view_handle_t view, view_fhandle_t dir, long cookie, const char*, int, size_t size,
                     long* next_cookie, size_t* bytes, int* eof, void* buffer) {
  if (!view || !dir || cookie < 0 || !next_cookie || !bytes || !eof || !buffer) return TBS_ST_INVALID;
  *bytes = 0;
  *eof = 0;
  *next_cookie = cookie;
  return vcs_call("view_readdir_ext", [&]() -> int {
    if (int code = fail_point("view_readdir_ext")) return code;
    const std::string rel = handle_object(dir).rel;
    // A frozen view's folder is listed whole at the read's first call and handed out from that listing; an
    // unfrozen view's entries are worked out one by one as the read takes them.
    // Inside a read snapshot scope either kind of view lists the folder whole, once for the scope.
    ViewContext ctx;
    std::unique_ptr<FolderEntries> entries;
    const std::vector<NameState>* whole = nullptr;
    if (const KeptFolder* kept = kept_folder(view->uuid, view->unfrozen, rel)) {
      whole = &kept->states;
    } else if (site_db().in_read_snapshot()) {
      open_view(view->uuid, ctx);
      entries = std::make_unique<FolderEntries>(rel);
      const KeptFolder* made =
          keep_folder(ctx, *entries, view->unfrozen,
                      view->unfrozen ? unfrozen_states(ctx, *entries) : frozen_states(ctx, *entries));
      if (made != nullptr) whole = &made->states;
    }
    std::shared_ptr<DirectoryListing> listing;
    if (!view->unfrozen) {
      listing = std::static_pointer_cast<DirectoryListing>(view->listing);
      view->listing.reset();
      if (whole != nullptr) listing.reset();
    }
    if (whole == nullptr &&
        (view->unfrozen || cookie == 0 || !listing || listing->rel != rel || listing->next != cookie)) {
      if (!entries) {
        open_view(view->uuid, ctx);
        entries = std::make_unique<FolderEntries>(rel);
      }
      if (!view->unfrozen) {
        listing = std::make_shared<DirectoryListing>();
        listing->rel = rel;
        listing->states = frozen_states(ctx, *entries);
      }
    }
    if (listing) whole = &listing->states;
    const size_t total = whole ? whole->size() : entries->children.size();
    auto* out = static_cast<char*>(buffer);
    size_t used = 0;
    size_t at = static_cast<size_t>(cookie);
    for (; at < total; ++at) {
      const std::string leaf = whole ? (*whole)[at].name : entries->name(at);
      size_t length = (leaf.size() + 62) & ~static_cast<size_t>(3);
      if (leaf.size() > 0xffff) return TBS_ST_INVALID;
      if (used + length > size) {
        if (used == 0) return TBS_ST_INVALID;
        break;
      }
      NameState worked_out;
      const NameState& s =
          whole ? (*whole)[at] : (worked_out = entries->state(ctx, at, leaf, view->unfrozen));
      auto* entry = reinterpret_cast<view_dirent_t*>(out + used);
      std::memset(entry, 0, length);
      entry->length = static_cast<uint32_t>(length);
      entry->flags = s.flags;
      entry->rule = s.rule;
      ids_of(s, &entry->element, &entry->version);
      entry->kind = s.kind;
      entry->name_length = static_cast<uint16_t>(s.name.size());
      std::memcpy(entry->name, s.name.c_str(), s.name.size() + 1);
      used += length;
    }
    *bytes = used;
    *next_cookie = static_cast<long>(at);
    *eof = at >= total ? 1 : 0;
    if (listing) {
      listing->next = *next_cookie;
      if (!*eof) view->listing = listing;
    }
    return 0;
  });
}

int view_lookup(view_handle_t view, view_fhandle_t dir, const char* name, int, const char*,
                view_fhandle_t* found, view_attr_t* attr) {
  if (!view || !dir || !name || !attr) return TBS_ST_INVALID;
  if (found) *found = nullptr;
  return vcs_call("view_lookup", [&]() -> int {
    if (int code = fail_point("view_lookup")) return code;
    std::string leaf = name;
    if (leaf.empty() || leaf == "." || leaf == ".." || leaf.find_first_of("/\\") != std::string::npos)
      return TBS_ST_INVALID;
    // A name of a folder listed whole in this snapshot (a listing looks up each of its entries).
    if (live_handles().count(dir)) {
      const std::string& in = static_cast<const FileHandle*>(dir)->rel;
      if (const KeptFolder* kept = kept_folder(view->uuid, view->unfrozen, in)) {
        auto state = kept->by_name.find(leaf);
        if (state != kept->by_name.end()) {
          fill_attr(kept->states[state->second], attr);
          if (found) *found = hand_out(new FileHandle(kept->area_root, in.empty() ? leaf : in + "/" + leaf));
          return 0;
        }
      }
    }
    ViewContext ctx;
    open_view(view->uuid, ctx);
    const std::string in = handle_object(dir).rel;
    std::string rel = in.empty() ? leaf : in + "/" + leaf;
    fill_attr(path_state(ctx, rel, view->unfrozen), attr);
    if (found) *found = hand_out(new FileHandle(ws_get_pname(ctx.area), rel));
    return 0;
  });
}

int view_clnt_cache_name_lookup_ext(view_handle_t view, view_fhandle_t dir, const char* name,
                                    view_fhandle_t found, size_t text_size, char* text, view_attr_t* attr) {
  if (!view || !dir || !name || !found) return TBS_ST_INVALID;
  if (text && text_size) *text = '\0';
  return vcs_call("view_clnt_cache_name_lookup_ext", [&]() -> int {
    if (int code = fail_point("view_clnt_cache_name_lookup_ext")) return code;
    const std::string leaf = name;
    if (leaf.empty() || leaf == "." || leaf == ".." || leaf.find_first_of("/\\") != std::string::npos)
      return TBS_ST_INVALID;
    ViewContext ctx;
    open_view(view->uuid, ctx);
    const HandleObject in = handle_object(dir);
    const std::string rel = in.rel.empty() ? leaf : in.rel + "/" + leaf;
    const NameState state = path_state(ctx, rel, view->unfrozen);
    VobRecord vob;
    long long element = 0;
    if (!resolve_area_path(rel, vob, element)) return TBS_ST_NOT_FOUND;
    long long object = state.kind == VIEW_KIND_SYMLINK ? element : dbid_of_oid(vob, state.version_oid);
    // The view's own checkout of the element comes first, as its "checkedout" rule does.
    for (const CheckoutRow& c : checkouts_of(vob, element))
      if (c.view_uuid == ctx.view.uuid) object = c.version;
    if (!object) return TBS_ST_NOT_FOUND;
    std::memset(found, 0, sizeof *found);
    if (tbs_str_to_uuid(vob.replica_uuid.c_str(), &found->vob_uuid) != 0) return TBS_ST_ERROR;
    found->words[VIEW_FH_DBID] = static_cast<uint32_t>(object);
    found->words[VIEW_FH_ELEMENT] = static_cast<uint32_t>(element);
    found->words[VIEW_FH_GENERATION] = 1;
    if (attr) fill_attr(state, attr);
    return text && text_size ? copy_text_out(leaf, text_size, text, TBS_ST_PATH_TOO_LONG) : 0;
  });
}

int view_gpath(view_handle_t view, view_fhandle_t handle, int, size_t size, char* path, size_t ext_size,
               char* ext_path) {
  if (!view || !handle || !path || !size) return TBS_ST_INVALID;
  *path = '\0';
  if (ext_path && ext_size) *ext_path = '\0';
  return vcs_call("view_gpath", [&]() -> int {
    if (int code = fail_point("view_gpath")) return code;
    ViewRecord r;
    if (!find_view_by_uuid(view->uuid, r)) return TBS_ST_NOT_FOUND;
    const HandleObject h = handle_object(handle);
    const std::string element = element_path(h.vob, h.element);
    const std::string vob_path = element.empty() ? std::string() : "/" + element;
    if (int code = copy_text_out(vob_path, size, path, TBS_ST_PATH_TOO_LONG)) return code;
    if (!ext_path || !ext_size) return 0;
    const int mtype = object_row(h.vob, h.object).mtype;
    std::string extended = vob_path;
    if (mtype == kMtypeFileVersion || mtype == kMtypeDirVersion)
      extended += std::string(TBS_VERSION_EXT) + version_id(h.vob, h.object);
    else if (mtype == kMtypeBranch)
      extended += std::string(TBS_VERSION_EXT) + branch_path(h.vob, h.object);
    return copy_text_out(extended, ext_size, ext_path, TBS_ST_PATH_TOO_LONG);
  });
}

int ws_lookup_ext(ws_handle_t area, const char* rel, int follow, int, int unfrozen, view_attr_t* attr,
                  unsigned* flag_word, int* rule) {
  if (!area || !rel) return TBS_ST_INVALID;
  return vcs_call("ws_lookup_ext", [&]() -> int {
    if (int code = fail_point("ws_lookup_ext")) return code;
    std::string path = strip_slashes(rel);
    if (path == ".." || path.rfind("../", 0) == 0 || path.find("/../") != std::string::npos)
      return TBS_ST_INVALID;
    char text[TBS_UUID_STR_SIZE];
    ViewContext ctx;
    open_view(tbs_uuid_to_str(ws_get_view_uuid(area), text), ctx);
    NameState s = path_state(ctx, path, unfrozen != 0);
    if (follow && s.kind == VIEW_KIND_SYMLINK) {
      VobRecord vob;
      long long element = 0;
      std::string target;
      if (int code = follow_area_link(absolute_path(ctx.view.storage), path, vob, element, target))
        return code;
      s = path_state(ctx, target, unfrozen != 0);
    }
    if (attr) fill_attr(s, attr);
    if (flag_word) *flag_word = s.flags;
    if (rule) *rule = s.rule;
    return 0;
  });
}

int view_spec_rule_format(view_handle_t view, int rule, int, int, size_t size, void*, char* buffer) {
  if (!view || !buffer || size == 0) return TBS_ST_INVALID;
  return vcs_call("view_spec_rule_format", [&]() -> int {
    ViewAndSpec scratch;
    const ConfigSpec& spec = view_and_spec(view->uuid, scratch).second;
    if (rule < 0 || static_cast<size_t>(rule) >= spec.rules.size()) return TBS_ST_NOT_FOUND;
    std::string text = format_config_rule(spec.rules[rule]);
    if (text.size() >= size) return TBS_ST_PATH_TOO_LONG;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
  });
}

int view_get_xstat(const char* path, int, view_attr_t* attr, void*, void*, void*, void*) {
  if (!path || !attr) return TBS_ST_INVALID;
  return vcs_call("view_get_xstat", [&]() -> int {
    if (int code = fail_point("view_get_xstat")) return code;
    AreaPath at;
    open_area_path(path, at, AreaUse::read);
    ViewContext ctx;
    open_view(at.view.uuid, ctx);
    fill_attr(path_state(ctx, at.rel, false), attr);
    return 0;
  });
}
