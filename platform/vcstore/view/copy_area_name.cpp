#include "platform/vcstore/view/copy_area_name.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/copy_area_confine.h"
#include "platform/vcstore/view/copy_area_make.h"
#include "platform/vcstore/view/copy_area_record.h"
#include "platform/vcstore/vob/vob_model.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

namespace vcstore {

const char* const kNameNotes = "pending_name";

namespace {

bool runs_elsewhere(long long pid) {
  return pid > 0 && pid != ::getpid() && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

bool on_disk(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string parent_of(const std::string& rel) {
  const size_t slash = rel.rfind('/');
  return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

// The element oid the record has loaded at `rel`; empty when none.
std::string loaded_oid(storecommon::SqliteDb& area, const std::string& rel) {
  SqliteStmt q(area.handle(), "SELECT element_oid FROM loaded WHERE path = ?1");
  q.bind_utf8(1, rel);
  return q.step() ? q.utf8(0) : std::string();
}

void forget_loaded(storecommon::SqliteDb& area, const std::string& rel) {
  SqliteStmt q(area.handle(),
               "DELETE FROM loaded WHERE path >= ?1 AND path < ?1 || '0' AND (path = ?1 OR substr(path, 1, "
               "?2) = ?1 || '/')");
  q.bind_utf8(1, rel).bind(2, static_cast<long long>(rel.size()) + 1).run();
}

// The folder holding `rel` recorded at the version the view selects now, when the repository has it.
void record_folder(storecommon::SqliteDb& area, const std::string& rel) {
  VobRecord vob;
  long long folder = 0;
  const std::string parent = parent_of(rel);
  if (!parent.empty() && !loaded_oid(area, parent).empty() && resolve_area_path(parent, vob, folder))
    record_as_in_repository(area, parent);
}

// The name removed from the disk for a settling, which leaves the note for a later opening when the disk
// refused.
void remove_or_wait(const std::string& root, const std::string& rel) {
  if (!remove_area_name(root, rel)) throw VcsError(TBS_ST_IO_ERROR, "name not removed");
}

// Finishes a removal the repository took: the disk and the record lose the name, unless the record no
// longer holds the element there (the disk lost it first).
void finish_removal(storecommon::SqliteDb& area, const std::string& root, const std::string& rel,
                    const std::string& element_oid) {
  if (loaded_oid(area, rel) != element_oid) return;
  remove_or_wait(root, rel);
  forget_loaded(area, rel);
  record_folder(area, rel);
}

// The text of the link at `path`; false when no link is there.
bool link_on_disk(const std::string& path, std::string& text) {
  std::vector<char> buffer(4096);
  const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
  if (n < 0 || static_cast<size_t>(n) == buffer.size()) return false;
  text.assign(buffer.data(), static_cast<size_t>(n));
  return true;
}

// Finishes a link the repository made: the disk gets the link (unless it has it already) and the record
// its name, unless the record already has the name or something else of the user's is on the disk there.
void finish_link(storecommon::SqliteDb& area, const std::string& root, const std::string& rel) {
  VobRecord vob;
  long long link = 0;
  if (!resolve_area_path(rel, vob, link) || !loaded_oid(area, rel).empty()) return;
  const ObjectRow e = object_row(vob, link);
  if (e.mtype != kMtypeSymlink) return;
  const std::string path = root + "/" + rel;
  if (path_leaves_copy_area(parent_of(path), root)) return;
  SqliteStmt q(vob_meta_db(vob.storage).handle(), "SELECT link_text FROM element WHERE dbid = ?1");
  q.bind(1, link);
  const std::string text = q.step() ? q.utf8(0) : std::string();
  std::string there;
  if (on_disk(path) && !(link_on_disk(path, there) && there == text)) return;
  forget_confined_paths();
  if (!on_disk(path) && ::symlink(text.c_str(), path.c_str()) != 0)
    throw VcsError(tbs_errno2status(errno), "link not made");
  record_loaded_in_area(area, rel, kMtypeSymlink, e.oid, "", -1, 0, site_now(), "");
  record_folder(area, rel);
}

// Whether the repository still holds the element of that oid at `rel`: a removal it never took.
bool still_named(const std::string& rel, const std::string& element_oid) {
  VobRecord vob;
  long long element = 0;
  return resolve_area_path(rel, vob, element) && object_row(vob, element).oid == element_oid;
}

}  // namespace

long long note_area_name(storecommon::SqliteDb& area, const std::string& rel, NameChange change,
                         const std::string& element_oid) {
  SqliteStmt add(area.handle(),
                 "INSERT INTO pending_name (path, change, element_oid, pid) VALUES (?1, ?2, ?3, ?4)");
  add.bind_utf8(1, rel).bind(2, static_cast<int>(change)).bind_utf8(3, element_oid);
  add.bind(4, static_cast<long long>(::getpid())).run();
  return area.last_insert_id();
}

void forget_area_name(storecommon::SqliteDb& area, long long note) {
  SqliteStmt(area.handle(), "DELETE FROM pending_name WHERE id = ?1").bind(1, note).run();
}

bool remove_area_name(const std::string& root, const std::string& rel) {
  const std::string path = root + "/" + rel;
  if (!on_disk(path) || path_leaves_copy_area(parent_of(path), root)) return true;
  std::error_code ec;
  forget_confined_paths();
  std::filesystem::remove_all(path, ec);
  return !ec;
}

bool settle_area_names(storecommon::SqliteDb& area, const std::string& root) {
  struct Note {
    long long id;
    std::string path;
    NameChange change;
    std::string element_oid;
  };
  std::vector<Note> notes;
  bool none = true;
  {
    SqliteStmt q(area.handle(), "SELECT id, path, change, element_oid, pid FROM pending_name ORDER BY id");
    const HeldAreaNote::Held held(root, kNameNotes);
    while (q.step()) {
      none = false;
      const long long change = q.int64(2);
      if (!runs_elsewhere(q.int64(4)) && !held.count(q.int64(0)))
        notes.push_back({q.int64(0), q.utf8(1),
                         change == 1   ? NameChange::linked
                         : change == 2 ? NameChange::unloaded
                                       : NameChange::removed,
                         q.utf8(3)});
    }
  }
  if (notes.empty()) return none;
  storecommon::SqliteDb::Transaction t(area);
  for (const Note& n : notes) {
    try {
      switch (n.change) {
        case NameChange::removed:
          if (!still_named(n.path, n.element_oid)) finish_removal(area, root, n.path, n.element_oid);
          break;
        case NameChange::linked: finish_link(area, root, n.path); break;
        case NameChange::unloaded:
          if (loaded_oid(area, n.path).empty()) remove_or_wait(root, n.path);
          break;
      }
    } catch (const VcsError&) {
      continue;  // the repository or the disk cannot be used now: the note waits for a later opening
    } catch (const storecommon::StoreError&) {
      continue;
    }
    forget_area_name(area, n.id);
  }
  t.commit();
  return false;
}

}  // namespace vcstore
