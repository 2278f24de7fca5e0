#include "platform/vcstore/cmd/cmd_mkelem.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/cmd/cmd_change_batch.h"
#include "platform/vcstore/oxa/oxa_config.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/view/copy_area_make.h"
#include "platform/vcstore/view/copy_area_write.h"
#include "platform/vcstore/vob/meta_change.h"
#include "platform/vcstore/vob/name_in_hold.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_namespace.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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

bool is_kind(const std::string& path, mode_t kind) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw VcsError(TBS_ST_IO_ERROR, "file unreadable");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The folder element of `rel` (below the copy-area root); with `make_path` a missing one that is a folder on
// the disk becomes a folder element first (and the ones above it).
long long folder_element(const AreaPath& at, const std::string& rel, bool make_path, VobRecord& vob) {
  long long folder = 0;
  if (resolve_area_path(rel, vob, folder)) {
    if (object_row(vob, folder).mtype != kMtypeDirElement) throw VcsError(TBS_ST_INVALID, "not a folder");
    return folder;
  }
  if (!make_path || rel.find('/') == std::string::npos || !is_kind(at.root + "/" + rel, S_IFDIR))
    throw VcsError(TBS_ST_NOT_FOUND, "the folder is no element");
  long long above = folder_element(at, parent_of(rel), true, vob);
  require_write(object_row(vob, above).owner, object_row(vob, above).group, object_row(vob, above).mode);
  Identity me = current_identity();
  MetaChange change(vob);
  folder = make_element(vob, above, leaf_of(rel), kMtypeDirElement, me.login, me.primary_group, 0775);
  record_folder_change(vob, above, at.view, parent_of(rel), nullptr);
  change.commit();
  return folder;
}

bool tell(const cmd_utl_mkelem_args_t* args, int event, const char* path) {
  return args->observer == nullptr || args->observer(event, path, args->observer_data) != 0;
}

// The steps of one element's making once its file or folder is on the disk: made (version 0, recorded in
// the copy area), checked out with the caller's contents, checked in. The caller holds the transactions;
// `made_alone` when the making lands by itself (no transaction of the caller holds it).
int make_steps(cmd_utl_mkelem_args_t* args, cmd_co_action_proc_t co_proc, void* co_data, const AreaPath& at,
               VobRecord& vob, bool made_alone, bool& stopped) {
  const char* path = args->paths[0];
  const std::string file = at.root + "/" + at.rel;
  const bool directory = args->directory != 0;
  const long long folder = folder_element(at, parent_of(at.rel), args->make_path != 0, vob);
  if (args->eltype != nullptr && *args->eltype != '\0' && !find_type(vob, kMtypeElementType, args->eltype))
    throw VcsError(TBS_ST_NOT_FOUND, "no such element type");
  ObjectRow f = object_row(vob, folder);
  require_write(f.owner, f.group, f.mode);
  const std::string contents = directory ? std::string() : read_bytes(file);
  struct stat times {};
  if (!directory) ::lstat(file.c_str(), &times);
  Identity me = current_identity();
  const int mtype = directory ? kMtypeDirElement : kMtypeFileElement;
  long long element = 0;
  {
    MetaChange change(vob);
    confirm_area_name(parent_of(at.rel), vob, folder);
    element = make_element(vob, folder, leaf_of(at.rel), mtype, me.known ? me.login : f.owner,
                           me.known ? me.primary_group : f.group, directory ? 0775 : 0664);
    record_folder_change(vob, folder, at.view, parent_of(at.rel), nullptr);
    change.commit();
  }
  // The copy area holds the new name as the element's version 0 (a checkout keeps that record, a check-in
  // replaces it), so that the clients' next fetch of it finds it. Once the making landed by itself, the call
  // answers so whatever this step meets (after_change; the note of the making settles the record).
  auto record = [&] {
    const Selection sel = select_version(vob, view_config_spec(at.view), at.rel, element, at.view.uuid);
    if (sel.version != 0) {
      const VersionRow v = version_row(vob, sel.version);
      record_loaded_in_area(ws_area_db(at.area.get()), at.rel, mtype, object_row(vob, element).oid,
                            object_row(vob, sel.version).oid, sel.rule, v.size, site_now(), v.content);
    }
  };
  if (made_alone) {
    after_change("cmd_utl_mkelem", record);
  } else {
    record();
  }
  stopped = true;
  if (!tell(args, CMD_MKELEM_MADE, path)) return TBS_ST_ERROR;
  stopped = false;
  if (args->no_checkout) return 0;
  cmd_checkout_args_t co{};
  co.kind = CMD_CHECKOUT_KIND;
  co.area = args->area;
  co.path = path;
  co.comment = args->comment_mode == CMD_MKELEM_COMMENT_GIVEN ? args->comment : nullptr;
  co.reserved = 1;
  co.unloaded_ok = 1;
  co.proc = co_proc;
  co.proc_data = co_data;
  co.no_callback = co_proc == nullptr ? 1 : 0;
  if (int code = cmd_checkout(&co)) return code;
  // The checkout wrote version 0 into the copy area: the file the caller made, with its times, is what goes
  // under control.
  if (!directory) {
    ::chmod(file.c_str(), 0644);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << contents;
    const struct timespec kept[2] = {times.st_atim, times.st_mtim};
    ::utimensat(AT_FDCWD, file.c_str(), kept, AT_SYMLINK_NOFOLLOW);
  }
  stopped = true;
  if (!tell(args, CMD_MKELEM_CHECKED_OUT, path)) return TBS_ST_ERROR;
  stopped = false;
  if (!args->checkin) return 0;
  cmd_checkin_args_t ci{};
  ci.kind = CMD_CHECKIN_KIND;
  ci.area = args->area;
  ci.path = path;
  ci.comment = co.comment;
  // The caller set the file's times: its first version keeps them, as a check-in that preserves them does.
  ci.flags = args->preserve_time ? CMD_CHECKIN_PTIME : 0;
  return cmd_checkin(&ci);
}

int mkelem(cmd_utl_mkelem_args_t* args, cmd_co_action_proc_t co_proc, void* co_data) {
  if (args->count != 1 || args->paths == nullptr || args->paths[0] == nullptr)
    throw VcsError(TBS_ST_INVALID, "one path");
  const char* path = args->paths[0];
  AreaPath at;
  open_area_path(path, at, AreaUse::change);
  if (at.rel.find('/') == std::string::npos) throw VcsError(TBS_ST_INVALID, "no repository folder");
  const std::string file = at.root + "/" + at.rel;
  VobRecord vob;
  long long existing = 0;
  if (resolve_area_path(at.rel, vob, existing)) throw VcsError(TBS_ST_INVALID, "already an element");
  if (args->directory) {
    make_area_folders(at.root, at.rel);
  } else if (!is_kind(file, S_IFREG)) {
    throw VcsError(TBS_ST_INVALID, "no file to put under version control");
  }
  if (vob.storage.empty()) throw VcsError(TBS_ST_NOT_FOUND, "the folder is no element");
  // An element made, checked out and checked in is one change of the repository (and of the project
  // repository keeping the view's change set): it lands whole or not at all. The note in the copy area's
  // record lets the next opening of the area bring the record in step whatever point the process ends at.
  storecommon::SqliteDb& area = ws_area_db(at.area.get());
  const long long note = note_area_make(area, at.rel);
  HeldAreaNote held(at.root, kMakeNotes, note);
  int code = 0;
  bool stopped = false;
  try {
    // The repositories are held in the fixed order (cmd_change_batch.h) and commit as one change of
    // several repositories (site_multi_commit.h); the checkout and check-in inside join their transactions.
    std::unique_ptr<HeldStores> whole;
    if (!args->no_checkout && args->checkin) {
      std::vector<std::string> storages{vob.storage};
      VobRecord pvob;
      if (change_set_repository(at.view.activity, pvob) && pvob.storage != vob.storage)
        storages.push_back(pvob.storage);
      whole = std::make_unique<HeldStores>(nullptr, storages);
    }
    code = make_steps(args, co_proc, co_data, at, vob, whole == nullptr, stopped);
    // An observer that stops the call keeps the steps before it.
    if (whole && (code == 0 || stopped)) whole->release();
  } catch (...) {
    record_as_in_repository(area, at.rel);
    forget_area_make(area, note);
    throw;
  }
  if (code != 0 && !stopped) record_as_in_repository(area, at.rel);
  forget_area_make(area, note);
  if (code == 0 && args->checkin && !args->no_checkout && !tell(args, CMD_MKELEM_CHECKED_IN, path))
    return TBS_ST_ERROR;
  return code;
}

}  // namespace
}  // namespace vcstore

int cmd_utl_mkelem(cmd_utl_mkelem_args_t* args, cmd_co_action_proc_t co_proc, void* co_data) {
  if (!args || args->kind != CMD_MKELEM_KIND) return TBS_ST_INVALID;
  return vcstore::vcs_call("cmd_utl_mkelem", [&]() -> int {
    if (int code = vcstore::fail_point("cmd_utl_mkelem")) return code;
    return vcstore::mkelem(args, co_proc, co_data);
  });
}
