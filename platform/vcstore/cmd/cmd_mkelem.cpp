#include "platform/vcstore/cmd/cmd_mkelem.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/cmd/checkout_in_change.h"
#include "platform/vcstore/cmd/cmd_change_batch.h"
#include "platform/vcstore/oxa/oxa_config.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/view/copy_area_make.h"
#include "platform/vcstore/view/copy_area_write.h"
#include "platform/vcstore/vob/meta_change.h"
#include "platform/vcstore/vob/types/vob_trigger.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_namespace.h"
#include "platform/vcstore/vob/vob_read_snapshot.h"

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

// The file whose text a making puts under control: the caller's contents, or the copy area's file.
std::string text_source(const cmd_utl_mkelem_args_t* args, const std::string& file) {
  return args->contents != nullptr ? slash_path(args->contents) : file;
}

// A file's text with the times it had when read.
struct TimedText {
  explicit TimedText(const std::string& path)
      : timed(::lstat(path.c_str(), &times) == 0), text(read_bytes(path)) {}
  struct stat times {};
  bool timed;
  std::string text;
};

// Replaces the copy area's file `rel` whole (never through a link) by the text with the mode and its times.
void write_file_as(const std::string& root, const std::string& rel, const TimedText& text, int mode) {
  write_area_text(root, rel, text.text, mode);
  if (!text.timed) return;
  const std::string file = root + "/" + rel;
  const struct timespec kept[2] = {text.times.st_atim, text.times.st_mtim};
  ::utimensat(AT_FDCWD, file.c_str(), kept, AT_SYMLINK_NOFOLLOW);
}

bool tell(const cmd_utl_mkelem_args_t* args, int event, const char* path) {
  return args->observer == nullptr || args->observer(event, path, args->observer_data) != 0;
}

// The making inside the caller's hold of the copy area's record and the repository: the folders made
// elements where `make_path` asks for them, the element with its version 0, and the copy area's record of
// the new name as that version (a checkout keeps that record, a check-in replaces it), so that the clients'
// next fetch finds it. Everything is decided here from what the held stores hold now.
void make_in_hold(const cmd_utl_mkelem_args_t* args, const AreaPath& at, VobRecord& vob) {
  const bool directory = args->directory != 0;
  long long existing = 0;
  // Another client of the view may have made the name meanwhile.
  if (resolve_area_path(at.rel, vob, existing)) throw VcsError(TBS_ST_INVALID, "already an element");
  const long long folder = folder_element(at, parent_of(at.rel), args->make_path != 0, vob);
  if (args->eltype != nullptr && *args->eltype != '\0' && !find_type(vob, kMtypeElementType, args->eltype))
    throw VcsError(TBS_ST_NOT_FOUND, "no such element type");
  ObjectRow f = object_row(vob, folder);
  require_write(f.owner, f.group, f.mode);
  Identity me = current_identity();
  const int mtype = directory ? kMtypeDirElement : kMtypeFileElement;
  MetaChange change(vob);
  const long long element = make_element(vob, folder, leaf_of(at.rel), mtype, me.known ? me.login : f.owner,
                                         me.known ? me.primary_group : f.group, directory ? 0775 : 0664);
  record_folder_change(vob, folder, at.view, parent_of(at.rel), nullptr);
  change.commit();
  const Selection sel = select_version(vob, view_config_spec(at.view), at.rel, element, at.view.uuid);
  if (sel.version != 0) {
    const VersionRow v = version_row(vob, sel.version);
    record_loaded_in_area(ws_area_db(at.area.get()), at.rel, mtype, object_row(vob, element).oid,
                          object_row(vob, sel.version).oid, sel.rule, v.size, site_now(), v.content);
  }
}

cmd_checkout_args_t checkout_record(const cmd_utl_mkelem_args_t* args, cmd_co_action_proc_t co_proc,
                                    void* co_data) {
  cmd_checkout_args_t co{};
  co.kind = CMD_CHECKOUT_KIND;
  co.area = args->area;
  co.path = args->paths[0];
  co.comment = args->comment_mode == CMD_MKELEM_COMMENT_GIVEN ? args->comment : nullptr;
  co.reserved = 1;
  co.unloaded_ok = 1;
  co.proc = co_proc;
  co.proc_data = co_data;
  co.no_callback = co_proc == nullptr ? 1 : 0;
  return co;
}

// Made, checked out and checked in as one change of the repository (and of the project repository keeping
// the view's change set), or made alone when the call goes no further: held in the fixed order, the copy
// area's record first (cmd_change_batch.h), and committed as one change of several repositories
// (site_multi_commit.h), the checkout and the check-in joining its transactions. The note of the making in
// the copy area's record lands with it, before the repositories commit, so that the next opening of the area
// brings the record in step whatever point the process ends at. What follows the change (the checked-in text
// in the file, the triggers after the steps) waits in `later`. `at` gets the copy area, opened inside the
// read snapshot scope the caller holds: every handle the checkout and the check-in open of it shares this
// connection, whose transaction the hold is. The note's id.
long long make_as_one_change(cmd_utl_mkelem_args_t* args, cmd_co_action_proc_t co_proc, void* co_data,
                             bool whole, AreaPath& at, LaterSteps& later,
                             std::unique_ptr<HeldAreaNote>& noted) {
  open_area_path(args->paths[0], at, AreaUse::change);
  VobRecord vob;
  long long existing = 0;
  resolve_area_path(at.rel, vob, existing);
  if (vob.storage.empty()) throw VcsError(TBS_ST_NOT_FOUND, "the folder is no element");
  std::vector<std::string> storages{vob.storage};
  VobRecord pvob;
  if (whole && change_set_repository(at.view.activity, pvob) && pvob.storage != vob.storage)
    storages.push_back(pvob.storage);
  storecommon::SqliteDb& area = ws_area_db(at.area.get());
  HeldStores held(&area, storages);
  const long long note = note_area_make(area, at.rel);
  noted = std::make_unique<HeldAreaNote>(at.root, kMakeNotes, note);
  make_in_hold(args, at, vob);
  if (whole) {
    cmd_checkout_args_t co = checkout_record(args, co_proc, co_data);
    if (int code = checkout_in_change(&co, later)) throw VcsError(code, "not checked out");
    cmd_checkin_args_t ci{};
    ci.kind = CMD_CHECKIN_KIND;
    ci.area = args->area;
    ci.path = args->paths[0];
    ci.comment = co.comment;
    const char* const contents[1] = {args->contents};
    if (args->contents != nullptr) ci.contents = contents;
    // The caller set the file's times: its first version keeps them, as a check-in that preserves them does.
    ci.flags = args->preserve_time ? CMD_CHECKIN_PTIME : 0;
    if (int code = checkin_in_change(&ci, later)) throw VcsError(code, "not checked in");
  }
  held.release();
  return note;
}

int mkelem(cmd_utl_mkelem_args_t* args, cmd_co_action_proc_t co_proc, void* co_data) {
  if (args->count != 1 || args->paths == nullptr || args->paths[0] == nullptr)
    throw VcsError(TBS_ST_INVALID, "one path");
  const char* path = args->paths[0];
  const bool whole = !args->no_checkout && args->checkin;
  std::string root, rel;
  {
    AreaPath at;
    open_area_path(path, at, AreaUse::change);
    if (at.rel.find('/') == std::string::npos) throw VcsError(TBS_ST_INVALID, "no repository folder");
    VobRecord vob;
    long long existing = 0;
    if (resolve_area_path(at.rel, vob, existing)) throw VcsError(TBS_ST_INVALID, "already an element");
    if (args->directory) {
      make_area_folders(at.root, at.rel);
    } else if (!is_kind(text_source(args, at.root + "/" + at.rel), S_IFREG)) {
      throw VcsError(TBS_ST_INVALID, "no file to put under version control");
    }
    if (vob.storage.empty()) throw VcsError(TBS_ST_NOT_FOUND, "the folder is no element");
    // The triggers before the checkout and the check-in that may refuse or ask a question run before
    // anything is held, as a plain checkout's do: a question waits for its answer with no store held. Those
    // that act on the element run inside the change, once it is made.
    if (whole) {
      run_triggers(vob, VOB_TRTYPE_ON_CHECKOUT, VOB_TRTYPE_PRE, 0, std::string(), TriggerPart::decide);
      run_triggers(vob, VOB_TRTYPE_ON_CHECKIN, VOB_TRTYPE_PRE, 0, std::string(), TriggerPart::decide);
    }
    root = at.root;
    rel = at.rel;
  }
  AreaPath at;
  LaterSteps later;
  std::unique_ptr<HeldAreaNote> noted;
  long long note = 0;
  {
    const VobReadSnapshot scope;
    note = make_as_one_change(args, co_proc, co_data, whole, at, later, noted);
  }
  // The change landed: the call answers its success whatever the steps that bring the copy area in step
  // meet. The observer hears of each step once nothing is held, so that what it sends the clients (the
  // element's state, read from the copy area) waits for no one holding the copy area.
  storecommon::SqliteDb& area = ws_area_db(at.area.get());
  try {
    later.run("cmd_utl_mkelem");
  } catch (...) {
    after_change("cmd_utl_mkelem", [&] { forget_area_make(area, note); });
    throw;
  }
  after_change("cmd_utl_mkelem", [&] { forget_area_make(area, note); });
  noted.reset();
  const std::string file = root + "/" + rel;
  // A making that goes no further takes the caller's contents as the user's file of the new element now that
  // it landed, its text and times.
  if (args->contents != nullptr && !args->directory && args->no_checkout)
    after_change("cmd_utl_mkelem",
                 [&] { write_file_as(root, rel, TimedText(text_source(args, file)), 0644); });
  if (!tell(args, CMD_MKELEM_MADE, path)) return TBS_ST_ERROR;
  if (args->no_checkout) return 0;
  if (whole) {
    if (!tell(args, CMD_MKELEM_CHECKED_OUT, path)) return TBS_ST_ERROR;
    return tell(args, CMD_MKELEM_CHECKED_IN, path) ? 0 : TBS_ST_ERROR;
  }
  // Checked out, not in: the checkout is a command of its own once the making landed, its triggers run as
  // a plain checkout runs them.
  std::unique_ptr<TimedText> contents;
  if (!args->directory) contents.reset(new TimedText(text_source(args, file)));
  cmd_checkout_args_t co = checkout_record(args, co_proc, co_data);
  if (int code = cmd_checkout(&co)) return code;
  // The file the caller made (or its contents), with its times, is what goes under control, whatever the
  // checkout wrote.
  if (contents) write_file_as(root, rel, *contents, 0644);
  return tell(args, CMD_MKELEM_CHECKED_OUT, path) ? 0 : TBS_ST_ERROR;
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
