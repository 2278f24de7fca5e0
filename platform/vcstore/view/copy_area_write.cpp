#include "platform/vcstore/view/copy_area_write.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/area_staging.h"
#include "platform/vcstore/base/file_io.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_multi_commit.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/copy_area_confine.h"
#include "platform/vcstore/view/copy_area_make.h"
#include "platform/vcstore/view/copy_area_record.h"
#include "platform/vcstore/vob/content/content_store.h"
#include "platform/vcstore/vob/vob_model.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vcstore {

const char* const kWriteNotes = "pending_write";

namespace {

bool runs_elsewhere(long long pid) {
  return pid > 0 && pid != process_id() && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// Where the staged file of that name is: in its process's staging folder. A name of another form (a file
// staged before staging folders) lies in the metadata folder itself.
std::string staged_path(const std::string& root, const std::string& name) {
  const long long pid = staged_pid(name.c_str());
  return (pid != 0 ? staging_folder(root, pid) : root + "/" + kAreaFolder) + "/" + name;
}

// Checks the place of the file (its folders made, no folder at its name, unless the caller found none) before
// anything is staged.
void prepare_place(const std::string& root, const std::string& rel, AreaFolders* folders = nullptr,
                   bool name_checked = false) {
  const size_t slash = rel.rfind('/');
  if (slash != std::string::npos) {
    if (folders != nullptr)
      folders->make(root, rel.substr(0, slash));
    else
      make_area_folders(root, rel.substr(0, slash));
  }
  if (name_checked) return;
  struct stat st;
  if (::lstat((root + "/" + rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw VcsError(TBS_ST_AREA_MISMATCH, "a folder is in the way");
}

// Makes a new file at `path` (never through a link, never over a name taken) holding `bytes` whole, of its
// final mode: 0, or the error of the making (EEXIST for a name taken); a failure to write removes what was
// made.
int make_whole_file(const std::string& path, const std::string& bytes, int mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  bool ok = write_all(fd, bytes.data(), bytes.size()) && ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(path.c_str());
    throw VcsError(TBS_ST_IO_ERROR, "copy not written");
  }
  return 0;
}

// Writes the staged file whole, of its final mode; a failure removes what was made.
void write_staged(const std::string& path, const std::string& bytes, int mode) {
  if (const int error = make_whole_file(path, bytes, mode))
    throw VcsError(tbs_errno2status(error), "copy not made");
}

// The staged file takes the name: a rename, which replaces a file or link there and never writes through it.
void rename_staged(const std::string& staged, const std::string& root, const std::string& rel) {
  forget_confined_paths();
  if (::rename(staged.c_str(), (root + "/" + rel).c_str()) != 0) {
    const int error = errno;
    ::unlink(staged.c_str());
    throw VcsError(tbs_errno2status(error), "copy not put in place");
  }
}

// Writes the file at `rel` below the copy-area root, where nothing was as the note was taken, under its own
// name; something that took the name since is replaced whole through the staged name instead.
void write_in_place(const std::string& staged, const std::string& root, const std::string& rel,
                    const std::string& text, int mode) {
  forget_confined_paths();
  const int error = make_whole_file(root + "/" + rel, text, mode);
  if (error == EEXIST) {
    const StagingUse use(root);
    write_staged(staged, text, mode);
    rename_staged(staged, root, rel);
  } else if (error != 0) {
    throw VcsError(tbs_errno2status(error), "copy not made");
  }
}

// Removes a file of the copy area whose folders were checked; one already gone is no failure.
void unlink_area_file(const std::string& file) {
  forget_confined_paths();
  if (::unlink(file.c_str()) != 0 && errno != ENOENT)
    throw VcsError(tbs_errno2status(errno), "file not removed");
}

// Removes the file at `rel` below the copy-area root, never through a link or file in the place of one of its
// folders (1007) and never a folder; a file whose folder is missing is gone already.
void remove_area_file(const std::string& root, const std::string& rel) {
  const std::vector<std::string> names = split_path(rel);
  std::string at = root;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == "..") throw VcsError(TBS_ST_INVALID, "path leaves the copy area");
    at += "/" + names[i];
    if (i + 1 == names.size()) break;
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) throw VcsError(TBS_ST_AREA_MISMATCH, "not a real folder in the copy area");
  }
  unlink_area_file(at);
}

// Whether the repository took the change a note follows: the view holds what the change leaves. `vob` gets
// the element's repository.
bool change_landed(storecommon::SqliteDb& area, const std::string& rel, const std::string& element_oid,
                   AfterChange after, VobRecord& vob) {
  long long element = 0;
  if (after == AfterChange::recorded) {
    // The record took the change with the note; only the repository that stores the text is looked up.
    return resolve_area_path(rel, vob, element) && object_row(vob, element).oid == element_oid;
  }
  // An element no longer at the path (or another one there) leaves the path to the walks that follow it.
  if (!resolve_area_path(rel, vob, element) || object_row(vob, element).oid != element_oid) return false;
  // A change of several repositories that its process ended in the middle of is finished before the note is
  // judged by it (site_multi_commit.h).
  settle_multi_commits(vob.storage, vob_meta_db(vob.storage), site_db());
  const std::string view = area_view_uuid(area);
  bool checked_out = false;
  for (const CheckoutRow& c : checkouts_of(vob, element))
    if (c.view_uuid == view) checked_out = true;
  return checked_out == (after == AfterChange::checkout);
}

AfterChange after_change(long long stored) {
  return stored == 1   ? AfterChange::checkout
         : stored == 2 ? AfterChange::recorded
         : stored == 3 ? AfterChange::checked_in
                       : AfterChange::no_checkout;
}

long long note_write(storecommon::SqliteDb& area, const std::string& rel, const std::string& staged,
                     const std::string& hash, int mode, const std::string& element_oid, AfterChange after) {
  SqliteStmt add(area.handle(),
                 "INSERT INTO pending_write (path, staged, hash, mode, pid, element_oid, after) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  add.bind_utf8(1, rel).bind_utf8(2, staged).bind_utf8(3, hash).bind(4, mode);
  add.bind(5, process_id()).bind_utf8(6, element_oid);
  add.bind(7, static_cast<int>(after)).run();
  return area.last_insert_id();
}

void forget_write(storecommon::SqliteDb& area, long long note) {
  SqliteStmt(area.handle(), "DELETE FROM pending_write WHERE id = ?1").bind(1, note).run();
}

// Whether the area's staged files were swept in the read snapshot scope in hand. A staged file of an ended
// process is litter that nothing reads (a note names it only to remove it: its text is written afresh from
// the store), so one sweep of an area per scope (one request) is enough: a process that ends meanwhile leaves
// its litter to the next scope, instead of every opening of the area, several for each item of a long list,
// listing the metadata folder again.
bool swept_in_scope(const std::string& root) {
  struct Swept {
    unsigned long long scope = 0;
    std::set<std::string> roots;
  };
  static auto* swept = new Swept;
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  const unsigned long long scope = site_read_snapshot_scope();
  if (scope == 0) return false;
  if (swept->scope != scope) *swept = Swept{scope, {}};
  return !swept->roots.insert(root).second;
}

// Removes the staging folder `name` of the metadata folder `meta` with the files an ended process left in it.
void remove_staging_folder(int meta, const char* name) {
  const int fd = ::openat(meta, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> files;
  while (dirent* e = ::readdir(dir))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) files.push_back(e->d_name);
  for (const std::string& file : files) ::unlinkat(fd, file.c_str(), 0);
  ::closedir(dir);
  ::unlinkat(meta, name, AT_REMOVEDIR);
}

// Removes the staged files of ended processes, with their staging folders; true when the metadata folder held
// none at all (no staged file, no staging folder of another process), or was swept already in the read
// snapshot scope. The staged files of a process that runs are in its folder, which is not listed.
bool sweep_staged(const std::string& root) {
  if (swept_in_scope(root)) return true;
  DIR* dir = ::opendir((root + "/" + kAreaFolder).c_str());
  if (dir == nullptr) return true;
  bool none = true;
  std::vector<std::string> stale, stale_folders;
  while (dirent* e = ::readdir(dir)) {
    const long long file_pid = staged_pid(e->d_name);
    const long long pid = file_pid != 0 ? file_pid : staging_pid(e->d_name);
    // This process's own staged files belong to its operations under way, which place or remove them.
    if (pid == 0 || pid == process_id()) continue;
    none = false;
    if (runs_elsewhere(pid)) continue;
    (file_pid != 0 ? stale : stale_folders).push_back(e->d_name);
  }
  for (const std::string& name : stale) ::unlinkat(::dirfd(dir), name.c_str(), 0);
  for (const std::string& name : stale_folders) remove_staging_folder(::dirfd(dir), name.c_str());
  ::closedir(dir);
  return none;
}

}  // namespace

void make_area_folders(const std::string& root, const std::string& rel) {
  std::string at = root;
  for (const std::string& name : split_path(rel)) {
    if (name == "..") throw VcsError(TBS_ST_INVALID, "path leaves the copy area");
    at += "/" + name;
    struct stat st;
    if (::lstat(at.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) throw VcsError(TBS_ST_AREA_MISMATCH, "not a real folder in the copy area");
      continue;
    }
    forget_confined_paths();
    if (::mkdir(at.c_str(), 0775) != 0) throw VcsError(tbs_errno2status(errno), "folder not made");
  }
}

void AreaFolders::make(const std::string& root, const std::string& rel) {
  const std::string key = root + "/" + rel;
  if (known_.count(key) != 0) return;
  make_area_folders(root, rel);
  known_.insert(key);
}

void write_area_file(const std::string& root, const std::string& rel, const std::string& storage,
                     const std::string& hash, int mode) {
  write_area_text(root, rel, hash.empty() ? std::string() : read_content(storage, hash), mode);
}

void write_area_text(const std::string& root, const std::string& rel, const std::string& text, int mode) {
  prepare_place(root, rel);
  const StagingUse use(root);
  const std::string staged = use.new_path();
  write_staged(staged, text, mode);
  rename_staged(staged, root, rel);
}

bool HeldTexts::hold(size_t bytes) {
  if (bytes > kBound - held_) return false;
  held_ += bytes;
  return true;
}

struct StagedAreaFile::Held {
  storecommon::SqliteDb& area;
  std::string root, rel, staged;
  long long note;
  HeldAreaNote hold;
  bool placed = false;
  // The text written in place under the file's name when placed, where the name held nothing (no staged file
  // is made then; the note names one all the same, so that an opening after the process ended writes the
  // text afresh).
  std::optional<std::string> in_place;
  int mode = 0;
  // The use of the staging folder while a staged file is there.
  std::unique_ptr<StagingUse> staging;
};

StagedAreaFile::StagedAreaFile(storecommon::SqliteDb& area, const std::string& root, const std::string& rel,
                               const std::string& storage, const std::string& hash, int mode,
                               const std::string& element_oid, AfterChange after, const std::string* text,
                               AreaFolders* folders, NameSeen seen, HeldTexts* texts) {
  prepare_place(root, rel, folders, seen != NameSeen::unseen);
  const std::string name = staged_file_name();
  const long long note = note_write(area, rel, name, hash, mode, element_oid, after);
  held_.reset(new Held{area,
                       root,
                       rel,
                       staged_path(root, name),
                       note,
                       {root, kWriteNotes, note},
                       false,
                       std::nullopt,
                       0,
                       nullptr});
  try {
    // Read now even where it is held for writing in place: a text the store cannot give refuses the change
    // before it is made.
    std::string read;
    if (text == nullptr && !hash.empty()) read = read_content(storage, hash);
    const std::string& bytes = text != nullptr ? *text : read;
    if (seen == NameSeen::nothing && (texts == nullptr || texts->hold(bytes.size()))) {
      held_->in_place = text != nullptr ? *text : std::move(read);
      held_->mode = mode;
    } else {
      held_->staging.reset(new StagingUse(root));
      write_staged(held_->staged, bytes, mode);
    }
  } catch (...) {
    forget_write(area, note);
    throw;
  }
}

StagedAreaFile::StagedAreaFile(storecommon::SqliteDb& area, const std::string& root, const std::string& rel,
                               const std::string& element_oid, AfterChange after, AreaFolders* folders) {
  prepare_place(root, rel, folders);
  const long long note = note_write(area, rel, std::string(), std::string(), 0, element_oid, after);
  held_.reset(new Held{
      area, root, rel, std::string(), note, {root, kWriteNotes, note}, false, std::nullopt, 0, nullptr});
}

StagedAreaFile::~StagedAreaFile() {
  if (!held_ || held_->placed) return;
  if (!held_->staged.empty() && !held_->in_place) ::unlink(held_->staged.c_str());
  try {
    forget_write(held_->area, held_->note);
  } catch (...) {
    // The note stays for the next opening, which finds that the change never landed.
  }
}

void StagedAreaFile::place() {
  // From here on the change has landed: a rename that fails leaves the note to the next opening.
  held_->placed = true;
  if (held_->staged.empty()) {
    // The folders were checked as the note was taken, as a rename's are not looked at again either.
    unlink_area_file(held_->root + "/" + held_->rel);
  } else if (held_->in_place) {
    write_in_place(held_->staged, held_->root, held_->rel, *held_->in_place, held_->mode);
    held_->in_place.reset();
  } else {
    rename_staged(held_->staged, held_->root, held_->rel);
    held_->staging.reset();
  }
  forget_write(held_->area, held_->note);
}

bool settle_area_writes(storecommon::SqliteDb& area, const std::string& root) {
  struct Note {
    long long id;
    std::string path, staged, hash;
    int mode;
    std::string element_oid;
    AfterChange after;
  };
  std::vector<Note> notes;
  bool none = true;
  {
    SqliteStmt q(
        area.handle(),
        "SELECT id, path, staged, hash, mode, pid, element_oid, after FROM pending_write ORDER BY id");
    // Asked once: a batch's notes, this process's own and held, are all read at an opening of the area.
    const long long me = process_id();
    const HeldAreaNote::Held held(root, kWriteNotes);
    while (q.step()) {
      // A note an operation of this process holds is that operation's to place or drop, not left behind.
      const bool mine = q.int64(5) == me;
      if (mine && held.count(q.int64(0))) continue;
      none = false;
      if (!runs_elsewhere(q.int64(5)))
        notes.push_back({q.int64(0), q.utf8(1), q.utf8(2), q.utf8(3), static_cast<int>(q.int64(4)), q.utf8(6),
                         after_change(q.int64(7))});
    }
  }
  if (!notes.empty()) {
    // A savepoint: an area opened again inside a batch of commands (cmd_change_batch.h) holds its notes'
    // transaction open.
    storecommon::SqliteDb::Savepoint t(area);
    for (const Note& n : notes) {
      try {
        // A change the repository took gets the noted text, written afresh: the staged copy may be cut
        // short, or already renamed over the file; a note that names no staged file removes the file. One it
        // never took had not touched the file.
        if (staged_pid(n.staged.c_str()) != 0 && n.staged.find('/') == std::string::npos)
          ::unlink(staged_path(root, n.staged).c_str());
        VobRecord vob;
        if (change_landed(area, n.path, n.element_oid, n.after, vob)) {
          if (n.staged.empty())
            remove_area_file(root, n.path);
          else
            write_area_file(root, n.path, vob.storage, n.hash, n.mode);
          if (n.after == AfterChange::checked_in) record_as_in_repository(area, n.path);
        }
      } catch (const VcsError&) {
        continue;  // the repository or the disk cannot be used now: the note waits for a later opening
      } catch (const storecommon::StoreError&) {
        continue;
      }
      forget_write(area, n.id);
    }
    t.release();
  }
  return sweep_staged(root) && none;
}

}  // namespace vcstore
