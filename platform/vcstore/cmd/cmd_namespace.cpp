#include "platform/vcstore/cmd/cmd_namespace.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/copy_area_confine.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/view/copy_area_name.h"
#include "platform/vcstore/view/copy_area_rename.h"
#include "platform/vcstore/view/ws_vob_op.h"
#include "platform/vcstore/vob/meta_change.h"
#include "platform/vcstore/vob/name_in_hold.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_namespace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace vcstore {
namespace {

std::string parent_of(const std::string& rel) {
  size_t slash = rel.rfind('/');
  return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}
std::string leaf_of(const std::string& rel) {
  size_t slash = rel.rfind('/');
  return slash == std::string::npos ? rel : rel.substr(slash + 1);
}

// A path in a copy area with the folder element that holds its name.
struct NamePlace : AreaPath {
  VobRecord vob;
  long long folder = 0;
  std::string leaf;
};

void find_place(const char* path, NamePlace& p) {
  open_area_path(path, p, AreaUse::change);
  if (p.rel.empty()) throw VcsError(TBS_ST_INVALID, "the copy-area root has no name to change");
  long long folder = 0;
  if (!resolve_area_path(parent_of(p.rel), p.vob, folder)) throw VcsError(TBS_ST_NOT_FOUND, "no such folder");
  if (object_row(p.vob, folder).mtype != kMtypeDirElement) throw VcsError(TBS_ST_INVALID, "not a folder");
  p.folder = folder;
  p.leaf = leaf_of(p.rel);
}

bool on_disk(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

int mv(cmd_mv_args_t* args) {
  NamePlace from, to;
  find_place(args->from, from);
  long long element = 0;
  if (!resolve_area_path(from.rel, from.vob, element)) throw VcsError(TBS_ST_NOT_FOUND, "no such element");
  open_area_path(args->to, to, AreaUse::change);
  if (to.root != from.root) throw VcsError(TBS_ST_INVALID, "a move stays in its copy area");
  VobRecord target_vob;
  long long target = 0;
  if (resolve_area_path(to.rel, target_vob, target) &&
      object_row(target_vob, target).mtype == kMtypeDirElement && target != element) {
    to.rel += "/" + from.leaf;
  }
  find_place((to.root + "/" + to.rel).c_str(), to);
  if (to.vob.storage != from.vob.storage) throw VcsError(TBS_ST_INVALID, "a move stays in its repository");
  if (path_leaves_copy_area(to.root + "/" + to.rel, to.root))
    throw VcsError(TBS_ST_INVALID, "path leaves the copy area");
  const VobRecord& r = from.vob;
  const ObjectRow moved = object_row(r, element);
  storecommon::SqliteDb& area = ws_area_db(from.area.get());
  // The note comes first: whatever point the process ends at, the next opening of the area finishes the
  // move the repository took (see copy_area_rename.h).
  const long long note = note_area_move(area, from.rel, to.rel, moved.oid);
  HeldAreaNote held(from.root, kMoveNotes, note);
  long long from_version = 0, to_version = 0;
  try {
    MetaChange change(r);
    // Both names are looked up again inside the hold: another user may have moved or removed the element,
    // or the folder it goes to, since they were found.
    confirm_area_name(from.rel, r, element);
    confirm_area_name(parent_of(to.rel), r, to.folder);
    rename_element(r, element, to.folder, to.leaf);
    from_version = record_folder_change(r, from.folder, from.view, parent_of(from.rel), nullptr);
    if (to.folder != from.folder)
      to_version = record_folder_change(r, to.folder, to.view, parent_of(to.rel), nullptr);
    change.commit();
  } catch (...) {
    forget_area_move(area, note);
    throw;
  }
  // The repository took the move: the call answers so, whatever follows (after_change).
  after_change("cmd_mv", [&] {
    // The disk and the area's record of loaded names change together, the folders' new versions recorded
    // with the names.
    if (rename_in_area(area, from.root, from.rel, to.rel, [&] {
          record_folder_version(area, r, from.folder, from.view, parent_of(from.rel), from_version);
          record_folder_version(area, r, to.folder, to.view, parent_of(to.rel), to_version);
        })) {
      notify_renamed(from.root, from.rel, to.rel);
    }
    if (int code = update_scopes(from.area.get(), from.rel, to.rel))
      throw VcsError(code, "the load scopes did not follow");
    forget_area_move(area, note);
    if (int code = update_name(WS_NAME_RENAMED, from.area.get(), from.rel, to.rel, moved.mtype))
      throw VcsError(code, "the clients' record did not follow");
  });
  return 0;
}

int rmname(cmd_rmname_args_t* args) {
  NamePlace p;
  find_place(args->path, p);
  long long element = find_child(p.vob, p.folder, p.leaf);
  if (!element) throw VcsError(TBS_ST_NOT_FOUND, "no such element");
  const VobRecord& r = p.vob;
  const ObjectRow removed = object_row(r, element);
  storecommon::SqliteDb& area = ws_area_db(p.area.get());
  // The note comes first: whatever point the process ends at, the next opening of the area finishes the
  // removal the repository took (see copy_area_name.h). The folder's new version is recorded once it landed.
  const long long note = note_area_name(area, p.rel, NameChange::removed, removed.oid);
  HeldAreaNote held(p.root, kNameNotes, note);
  long long version = 0;
  try {
    MetaChange change(r);
    confirm_area_name(p.rel, r, element);
    orphan_element(r, element);
    version = record_folder_change(r, p.folder, p.view, parent_of(p.rel), nullptr);
    change.commit();
  } catch (...) {
    forget_area_name(area, note);
    throw;
  }
  // The repository took the removal: the call answers so, whatever follows (after_change).
  after_change("cmd_rmname", [&] {
    (void)remove_area_name(p.root, p.rel);
    {
      storecommon::SqliteDb::Transaction t(area);
      forget_loaded_in_area(area, p.rel);
      record_folder_version(area, r, p.folder, p.view, parent_of(p.rel), version);
      forget_area_name(area, note);
      t.commit();
    }
    notify_removed(p.root, p.rel);
    if (int code = update_name(WS_NAME_REMOVED, p.area.get(), p.rel, "", removed.mtype))
      throw VcsError(code, "the clients' record did not follow");
  });
  return 0;
}

int ln(cmd_ln_args_t* args) {
  if (!args->symbolic) throw VcsError(TBS_ST_INVALID, "an element has one name: no hard links");
  std::string text = args->target ? args->target : "";
  // A link made in an existing folder takes the last name of its text.
  std::string link_path = args->link ? args->link : "";
  {
    AreaPath at;
    open_area_path(link_path.c_str(), at, AreaUse::change);
    VobRecord vob;
    long long existing = 0;
    if (resolve_area_path(at.rel, vob, existing) && object_row(vob, existing).mtype == kMtypeDirElement) {
      std::string leaf = leaf_of(slash_path(text.c_str()));
      if (leaf.empty() || leaf == "." || leaf == "..") throw VcsError(TBS_ST_INVALID, "no name for the link");
      link_path = at.root + "/" + at.rel + "/" + leaf;
    }
  }
  NamePlace p;
  find_place(link_path.c_str(), p);
  // The link's text is relative to its folder and must lead to a place inside the copy area.
  if (text.empty() || text[0] == '/' || text[0] == '\\')
    throw VcsError(TBS_ST_INVALID, "a link's text is relative to its folder");
  std::string folder = p.root + (parent_of(p.rel).empty() ? "" : "/" + parent_of(p.rel));
  std::string lands = std::filesystem::path(folder + "/" + text).lexically_normal().generic_string();
  if (lands != p.root && (lands.compare(0, p.root.size() + 1, p.root + "/") != 0 ||
                          names_area_metadata(lands.substr(p.root.size() + 1))))
    throw VcsError(TBS_ST_INVALID, "the link leads out of the copy area");
  const VobRecord& r = p.vob;
  ObjectRow f = object_row(r, p.folder);
  storecommon::SqliteDb& area = ws_area_db(p.area.get());
  Identity me = current_identity();
  long long link = 0, version = 0;
  // The note comes first: whatever point the process ends at, the next opening of the area finishes the
  // link the repository made (see copy_area_name.h). The folder's new version is recorded once it landed.
  const long long note = note_area_name(area, p.rel, NameChange::linked, "");
  HeldAreaNote held(p.root, kNameNotes, note);
  try {
    MetaChange change(r);
    confirm_area_name(parent_of(p.rel), r, p.folder);
    link = make_element(r, p.folder, p.leaf, kMtypeSymlink, me.known ? me.login : f.owner,
                        me.known ? me.primary_group : f.group, 0777, text);
    version = record_folder_change(r, p.folder, p.view, parent_of(p.rel), nullptr);
    change.commit();
  } catch (...) {
    forget_area_name(area, note);
    throw;
  }
  // The repository made the link: the call answers so, whatever follows (after_change).
  after_change("cmd_ln", [&] {
    std::string path = p.root + "/" + p.rel;
    forget_confined_paths();
    const bool made = !on_disk(path) && ::symlink(text.c_str(), path.c_str()) == 0;
    {
      storecommon::SqliteDb::Transaction t(area);
      if (made) {
        // Rows left at the name by an element that moved away while its file was not on the disk go.
        forget_loaded_in_area(area, p.rel);
        record_loaded_in_area(area, p.rel, kMtypeSymlink, object_row(r, link).oid, "", -1, 0, site_now(), "");
      }
      record_folder_version(area, r, p.folder, p.view, parent_of(p.rel), version);
      forget_area_name(area, note);
      t.commit();
    }
    if (made) notify_loaded(p.root, p.rel, kMtypeSymlink);
    if (int code = update_name(WS_NAME_MADE, p.area.get(), "", p.rel, kMtypeSymlink))
      throw VcsError(code, "the clients' record did not follow");
  });
  return 0;
}

template <class Args, class Body>
int run(const char* name, Args* args, int kind, Body body) {
  if (!args || args->kind != kind) return TBS_ST_INVALID;
  return vcs_call(name, [&]() -> int {
    if (int code = fail_point(name)) return code;
    return body(args);
  });
}

}  // namespace
}  // namespace vcstore

using namespace vcstore;

int cmd_mv(cmd_mv_args_t* args) { return run("cmd_mv", args, CMD_MV_KIND, mv); }
int cmd_rmname(cmd_rmname_args_t* args) { return run("cmd_rmname", args, CMD_RMNAME_KIND, rmname); }
int cmd_ln(cmd_ln_args_t* args) { return run("cmd_ln", args, CMD_LN_KIND, ln); }
