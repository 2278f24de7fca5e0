#include "platform/vcstore/view/view_ws_commit.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/view/area_session.h"
#include "platform/vcstore/view/config_spec.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/copy_area_confine.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/view/copy_area_name.h"
#include "platform/vcstore/view/copy_area_rename.h"
#include "platform/vcstore/view/copy_area_write.h"
#include "platform/vcstore/view/view_handle.h"
#include "platform/vcstore/view/view_ws_session.h"
#include "platform/vcstore/view/ws_reported_element.h"
#include "platform/vcstore/vob/content/content_store.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

struct view_obj_s {
  std::string root, rel;  // the element's name in the copy area
  std::string storage;    // its repository
  std::string content;    // the version's content hash (files)
  int mtype = 0;
  bool in_view = false;  // checked out in the view: its file in the copy area holds the contents
};

namespace vcstore {
namespace {

// A path below the copy-area root as the commit takes it: "/" separators, no leading, trailing or repeated
// ones; 1072 for "..", an absolute path or the metadata folder (and, unless `may_be_empty`, for an empty
// one).
std::string area_path(const char* path, bool may_be_empty) {
  std::string s = path ? path : "";
  for (char& c : s)
    if (c == '\\') c = '/';
  if (!s.empty() && s[0] == '/') throw VcsError(TBS_ST_INVALID, "an absolute path");
  std::string out, name;
  for (char c : s + "/") {
    if (c != '/') {
      name += c;
      continue;
    }
    if (name == ".." || name == kAreaFolder) throw VcsError(TBS_ST_INVALID, "a path leaving the copy area");
    if (!name.empty() && name != ".") out += (out.empty() ? "" : "/") + name;
    name.clear();
  }
  if (out.empty() && !may_be_empty) throw VcsError(TBS_ST_INVALID, "an empty path");
  return out;
}

// `dir`/`leaf`, the leaf one name.
std::string item_path(const char* dir, const char* leaf) {
  std::string name = leaf ? leaf : "";
  if (name.empty() || name == "." || name == ".." || name == kAreaFolder ||
      name.find_first_of("/\\") != std::string::npos)
    throw VcsError(TBS_ST_INVALID, "a leaf that is not one name");
  std::string folder = area_path(dir, true);
  return folder.empty() ? name : folder + "/" + name;
}

bool within(const std::string& path, const std::string& scope) {
  return path == scope || (path.size() > scope.size() && path.compare(0, scope.size(), scope) == 0 &&
                           path[scope.size()] == '/');
}

// What a call does in the copy area of its view handle.
enum class Use { read, change };

// The copy area of a view handle with its view; for a change, refused (1006) before anything changes unless
// the identity may change the view.
struct Place {
  Place(view_handle_t view, Use use) : area(view_area(view)), db(ws_area_db(area)), root(ws_area_root(area)) {
    if (!find_view_by_uuid(view->uuid, record)) throw VcsError(TBS_ST_NOT_FOUND, "no such view");
    if (use == Use::change) {
      ws_area_for_change(area);
      forget_reported_look();
    }
  }
  ws_handle_s* area;
  SqliteDb& db;
  std::string root;
  ViewRecord record;
};

bool checked_out_here(const VobRecord& vob, long long element, const std::string& view_uuid) {
  for (const CheckoutRow& c : checkouts_of(vob, element))
    if (c.view_uuid == view_uuid) return true;
  return false;
}

// The commit's load session must be the handle's, and no other live update may hold the area.
int session_code(view_handle_t view, Place& at, int conflict_code) {
  if (!view->load_session) return TBS_ST_INVALID;
  return another_update_holds(at.db, view->load_session) ? conflict_code : 0;
}

struct LoadedRow {
  bool found = false;
  std::string version_oid;
};

LoadedRow loaded_row(SqliteDb& db, const std::string& rel) {
  SqliteStmt q(db.handle(), "SELECT version_oid FROM loaded WHERE path = ?1");
  q.bind_utf8(1, rel);
  LoadedRow row;
  if (q.step()) {
    row.found = true;
    row.version_oid = q.utf8(0);
  }
  return row;
}

void record_client(SqliteDb& db, const std::string& rel, int kind, const std::string& element_oid,
                   const std::string& version_oid) {
  SqliteStmt q(db.handle(),
               "INSERT INTO synced (path, kind, element_oid, version_oid) VALUES (?1, ?2, ?3, ?4) "
               "ON CONFLICT (path) DO UPDATE SET kind = excluded.kind, element_oid = excluded.element_oid, "
               "version_oid = excluded.version_oid");
  q.bind_utf8(1, rel).bind(2, kind).bind_utf8(3, element_oid).bind_utf8(4, version_oid).run();
}

// Makes the copy area's link at `rel` with the repository's text.
void write_area_link(const std::string& root, const std::string& rel, const std::string& text) {
  size_t slash = rel.rfind('/');
  if (slash != std::string::npos) make_area_folders(root, rel.substr(0, slash));
  std::string path = root + "/" + rel;
  struct stat st;
  forget_confined_paths();
  forget_reported_look();
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw VcsError(TBS_ST_AREA_MISMATCH, "a folder is in the way");
    if (::unlink(path.c_str()) != 0) throw VcsError(tbs_errno2status(errno), "old name not removed");
  }
  if (::symlink(text.c_str(), path.c_str()) != 0) throw VcsError(tbs_errno2status(errno), "link not made");
}

// The view's checkout of an element another user renamed: the record still holds the element at its old
// name, with the user's file there. The record and the file take the name the clients now load, the user's
// text with them, as a move through the view takes them (a note of the move first, so that a process ending
// part way is settled by the next opening). A name the disk holds already keeps both where they are.
void follow_renamed_checkout(Place& at, const std::string& element_oid, const std::string& rel) {
  std::string was;
  {
    SqliteStmt q(at.db.handle(), "SELECT path FROM loaded WHERE element_oid = ?1");
    q.bind_utf8(1, element_oid);
    if (q.step()) was = q.utf8(0);
  }
  if (was.empty() || was == rel || path_leaves_copy_area(at.root + "/" + was, at.root)) return;
  const size_t slash = rel.rfind('/');
  if (slash != std::string::npos) make_area_folders(at.root, rel.substr(0, slash));
  const long long note = note_area_move(at.db, was, rel, element_oid);
  HeldAreaNote held(at.root, kMoveNotes, note);
  rename_in_area(at.db, at.root, was, rel, nullptr);
  forget_area_move(at.db, note);
}

int load_one(view_handle_t view, const view_fhandle_s* version_fh, const char* dir, const char* leaf,
             bool link, const tbs_oid_t* oid, int* flags, int* state) {
  if (flags) *flags = 0;
  if (state) *state = 0;
  Place at(view, Use::change);
  if (int code = session_code(view, at, TBS_ST_OBJECT_LOCKED)) return code;
  std::string rel = item_path(dir, leaf);
  VobRecord vob;
  long long element = 0;
  if (!resolve_area_path(rel, vob, element)) return TBS_ST_NOT_FOUND;
  ObjectRow e = object_row(vob, element);
  if (link != (e.mtype == kMtypeSymlink)) return TBS_ST_INVALID;
  char text[TBS_UUID_STR_SIZE];
  if (vob.replica_uuid != tbs_uuid_to_str(&version_fh->vob_uuid, text) ||
      version_fh->words[0] != static_cast<uint32_t>(element))
    return TBS_ST_INVALID;
  std::string oid_text = tbs_oid_to_str(oid, text);
  VersionRow v;
  if (link) {
    if (oid_text != e.oid) return TBS_ST_INVALID;
  } else {
    long long version = dbid_of_oid(vob, oid_text);
    if (!version || !find_version_row(vob, version, v) || v.element != element) return TBS_ST_INVALID;
  }
  const bool checked_out = checked_out_here(vob, element, at.record.uuid);
  if (checked_out) follow_renamed_checkout(at, e.oid, rel);
  // A file's new text is staged with a note in the record's transaction and takes its name once that
  // committed: whatever point the process ends at, the file holds the version the record names.
  std::unique_ptr<StagedAreaFile> staged;
  SqliteDb::Transaction t(at.db);
  if (!checked_out) {
    LoadedRow loaded = loaded_row(at.db, rel);
    if (link && !loaded.found) {
      SqliteStmt q(vob_meta_db(vob.storage).handle(), "SELECT link_text FROM element WHERE dbid = ?1");
      q.bind(1, element);
      write_area_link(at.root, rel, q.step() ? q.utf8(0) : std::string());
      record_loaded_in_area(at.db, rel, kMtypeSymlink, e.oid, "", -1, 0, site_now(), "");
    } else if (!link && (!loaded.found || loaded.version_oid != oid_text)) {
      int rule = select_version(vob, view_config_spec(at.record), rel, element, at.record.uuid).rule;
      if (e.mtype == kMtypeDirElement) {
        make_area_folders(at.root, rel);
        record_loaded_in_area(at.db, rel, kMtypeDirElement, e.oid, oid_text, rule, 0, v.time, "");
      } else {
        staged.reset(new StagedAreaFile(at.db, at.root, rel, vob.storage, v.content, 0444, e.oid,
                                        AfterChange::recorded));
        record_loaded_in_area(at.db, rel, kMtypeFileElement, e.oid, oid_text, rule, v.size, v.time,
                              v.content);
      }
    }
  }
  record_client(at.db, rel, e.mtype, e.oid, oid_text);
  t.commit();
  if (staged) staged->place();
  if (flags && checked_out) *flags = WS_UPD_CHECKED_OUT;
  if (state) *state = checked_out ? VIEW_WS_KEPT_CHECKOUT : VIEW_WS_LOADED;
  return 0;
}

// Whether any name the copy area has loaded at or below `rel` is checked out in the view. The element is the
// one the record names, found by its id: another user may have renamed or removed its name meanwhile, and the
// user's checked-out file is never taken for an unloaded name.
bool checkout_below(Place& at, const std::string& rel) {
  // The names from `rel` up to `rel` and "0" (the character after "/") hold it and all below it.
  SqliteStmt q(at.db.handle(), "SELECT path, element_oid FROM loaded WHERE path >= ?1 AND path < ?1 || '0'");
  q.bind_utf8(1, rel);
  std::vector<std::pair<std::string, std::string>> rows;
  while (q.step()) {
    std::string path = q.utf8(0);
    if (within(path, rel)) rows.push_back({path, q.utf8(1)});
  }
  for (const auto& row : rows) {
    VobRecord vob;
    long long element = 0;
    resolve_area_path(row.first, vob, element);
    if (vob.storage.empty()) continue;
    const long long recorded = dbid_of_oid(vob, row.second);
    if (recorded && checked_out_here(vob, recorded, at.record.uuid)) return true;
  }
  return false;
}

uint32_t random_id() {
  static std::random_device source;
  return std::uniform_int_distribution<uint32_t>(1, 0x7fffffffu)(source);
}

std::set<uint32_t>& build_sessions() {
  static std::set<uint32_t> open;
  return open;
}

template <class Body>
int with_view(const char* name, view_handle_t view, Body&& body) {
  if (!view) return TBS_ST_INVALID;
  return vcs_call(name, [&]() -> int {
    if (int code = fail_point(name)) return code;
    return body();
  });
}

}  // namespace
}  // namespace vcstore

using namespace vcstore;

int view_ws_load_one_object(view_handle_t view, const view_fhandle_s* version_fh, const char* dir,
                            const char* leaf, int, int, int, int, const tbs_oid_t* oid, int* flags,
                            int* state) {
  if (!version_fh || !oid) return TBS_ST_INVALID;
  return with_view("view_ws_load_one_object", view,
                   [&] { return load_one(view, version_fh, dir, leaf, false, oid, flags, state); });
}

int view_ws_load_one_slink(view_handle_t view, const view_fhandle_s* version_fh, const char* dir,
                           const char* leaf, const view_fhandle_s*, const char*, int, int, int, int,
                           const tbs_oid_t* oid, int* flags, int* state) {
  if (!version_fh || !oid) return TBS_ST_INVALID;
  return with_view("view_ws_load_one_slink", view,
                   [&] { return load_one(view, version_fh, dir, leaf, true, oid, flags, state); });
}

int view_ws_unload_one_object_ext(view_handle_t view, int, int, const char* path) {
  return with_view("view_ws_unload_one_object_ext", view, [&]() -> int {
    Place at(view, Use::change);
    if (int code = session_code(view, at, TBS_ST_NOT_FOUND)) return code;
    std::string rel = area_path(path, false);
    bool keep_names = checkout_below(at, rel);
    // The record forgets the names with a note of them, and the disk follows once that committed: whatever
    // point the process ends at, the next opening removes what the record no longer holds.
    const bool unload =
        !keep_names && loaded_row(at.db, rel).found && !path_leaves_copy_area(at.root + "/" + rel, at.root);
    std::unique_ptr<HeldAreaNote> held;
    long long note = 0;
    {
      SqliteDb::Transaction t(at.db);
      const char* const forget[] = {
          "DELETE FROM synced WHERE path >= ?1 AND path < ?1 || '0' AND (path = ?1 OR substr(path, 1, ?2) = "
          "?1 || '/')",
          "DELETE FROM loaded WHERE path >= ?1 AND path < ?1 || '0' AND (path = ?1 OR substr(path, 1, ?2) = "
          "?1 || '/')"};
      for (int i = 0; i < (keep_names ? 1 : 2); ++i) {
        SqliteStmt q(at.db.handle(), forget[i]);
        q.bind_utf8(1, rel).bind(2, static_cast<long long>(rel.size()) + 1).run();
      }
      if (unload) {
        note = note_area_name(at.db, rel, NameChange::unloaded, "");
        held.reset(new HeldAreaNote(at.root, kNameNotes, note));
      }
      t.commit();
    }
    if (unload) {
      if (!remove_area_name(at.root, rel)) throw VcsError(TBS_ST_IO_ERROR, "name not removed");
      forget_area_name(at.db, note);
    }
    return 0;
  });
}

int view_ws_is_frozen_object(view_handle_t view, const char* dir, const char* leaf, int* result) {
  if (!result) return TBS_ST_INVALID;
  *result = 1;
  return with_view("view_ws_is_frozen_object", view, [&]() -> int {
    Place at(view, Use::read);
    std::string rel = item_path(dir, leaf);
    VobRecord vob;
    long long element = 0;
    if (!resolve_area_path(rel, vob, element)) return TBS_ST_NOT_FOUND;
    if (!checked_out_here(vob, element, at.record.uuid)) return 0;
    // The walk that reports the element may have looked at its name for another call already.
    struct stat st;
    bool writable = area_name_stat(at.root, rel, st) && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR);
    *result = writable ? 0 : 1;
    return 0;
  });
}

int view_ws_invalidate_object(view_handle_t view, const char* path, int) {
  return with_view("view_ws_invalidate_object", view, [&]() -> int {
    Place at(view, Use::change);
    std::string rel = area_path(path, false);
    SqliteStmt q(at.db.handle(), "UPDATE synced SET version_oid = '' WHERE path = ?1");
    q.bind_utf8(1, rel).run();
    return 0;
  });
}

int view_find_oid(view_handle_t view, const view_fhandle_s* element_fh, const tbs_oid_t* oid,
                  view_obj_t* object, ws_attr_t* attr) {
  if (!element_fh || !oid || !object) return TBS_ST_INVALID;
  *object = nullptr;
  return with_view("view_find_oid", view, [&]() -> int {
    Place at(view, Use::read);
    char text[TBS_UUID_STR_SIZE];
    VobRecord vob;
    if (!find_vob_by_replica(tbs_uuid_to_str(&element_fh->vob_uuid, text), vob)) return TBS_ST_NOT_FOUND;
    long long element = element_fh->words[0];
    ObjectRow e;
    if (!find_object_row(vob, element, e) ||
        (e.mtype != kMtypeFileElement && e.mtype != kMtypeDirElement && e.mtype != kMtypeSymlink))
      return TBS_ST_NOT_FOUND;
    long long version = dbid_of_oid(vob, tbs_oid_to_str(oid, text));
    VersionRow v;
    if (e.mtype != kMtypeSymlink && (!version || !find_version_row(vob, version, v) || v.element != element))
      return TBS_ST_NOT_FOUND;
    SqliteStmt q(at.db.handle(), "SELECT path FROM loaded WHERE element_oid = ?1");
    q.bind_utf8(1, e.oid);
    if (!q.step()) return TBS_ST_NOT_FOUND;
    auto made = std::make_unique<view_obj_s>();
    made->root = at.root;
    made->rel = q.utf8(0);
    made->storage = vob.storage;
    made->content = v.content;
    made->mtype = e.mtype;
    made->in_view = checked_out_here(vob, element, at.record.uuid);
    if (attr) {
      std::memset(attr, 0, sizeof *attr);
      attr->ftype = e.mtype == kMtypeDirElement ? WS_FTYPE_DIRECTORY
                    : e.mtype == kMtypeSymlink  ? WS_FTYPE_SLINK
                                                : WS_FTYPE_FILE;
      attr->mode = e.mtype == kMtypeDirElement ? 0775 : 0444;
      attr->size = e.mtype == kMtypeFileElement ? v.size : 0;
      attr->mtime = static_cast<int32_t>(v.time);
      struct stat st;
      if (made->in_view && area_name_stat(made->root, made->rel, st)) {
        attr->mode = st.st_mode & 07777;
        attr->size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
        attr->mtime = static_cast<int32_t>(st.st_mtime);
      }
    }
    *object = made.release();
    return 0;
  });
}

void view_free_obj(view_obj_t object) { delete object; }

int view_cltxt(view_handle_t view, view_obj_t object, size_t size, char* path, int* in_view) {
  if (!object || !path || size == 0) return TBS_ST_INVALID;
  path[0] = '\0';
  if (in_view) *in_view = 0;
  return with_view("view_cltxt", view, [&]() -> int {
    if (object->mtype == kMtypeDirElement) return TBS_ST_NO_CLEARTEXT;
    std::string found;
    if (object->in_view) {
      found = object->root + "/" + object->rel;
      if (path_leaves_copy_area(found, object->root)) return TBS_ST_INVALID;
    } else {
      if (object->mtype != kMtypeFileElement) return TBS_ST_INVALID;
      found = content_path(object->storage, object->content);
    }
    if (in_view) *in_view = object->in_view ? 1 : 0;
    return copy_text_out(found, size, path, TBS_ST_PATH_TOO_LONG);
  });
}

int view_bld_session_flags(view_handle_t view, const view_bhandle_t*, int, uint32_t* session) {
  if (!session) return TBS_ST_INVALID;
  *session = 0;
  return with_view("view_bld_session_flags", view, [&]() -> int {
    uint32_t id = 0;
    do id = random_id();
    while (!build_sessions().insert(id).second);
    *session = id;
    return 0;
  });
}

int view_bld_session_free(uint32_t session) {
  return vcs_call("view_bld_session_free", [&]() -> int {
    if (int code = fail_point("view_bld_session_free")) return code;
    return build_sessions().erase(session) ? 0 : TBS_ST_NOT_FOUND;
  });
}

int view_set_bhandle(view_handle_t view, view_bhandle_t handle) {
  return with_view("view_set_bhandle", view, [&]() -> int {
    if (handle.session && !build_sessions().count(handle.session)) return TBS_ST_NOT_FOUND;
    view->build_session = handle.session;
    return 0;
  });
}
