#include "platform/vcstore/view/copy_area_rename.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/view/config_spec.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/copy_area_confine.h"
#include "platform/vcstore/view/copy_area_record.h"
#include "platform/vcstore/vob/vob_model.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace vcstore {

const char* const kMoveNotes = "pending_rename";

namespace {

bool on_disk(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool runs_elsewhere(long long pid) {
  return pid > 0 && pid != ::getpid() && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

bool loaded_at(storecommon::SqliteDb& area, const std::string& path) {
  SqliteStmt q(area.handle(), "SELECT 1 FROM loaded WHERE path = ?1");
  q.bind_utf8(1, path);
  return q.step();
}

// Whether the repository holds the element of that oid at `to`: the move landed there.
bool repository_took(const std::string& to, const std::string& element_oid) {
  try {
    VobRecord vob;
    long long element = 0;
    return resolve_area_path(to, vob, element) && object_row(vob, element).oid == element_oid;
  } catch (const VcsError&) {
    return false;
  } catch (const storecommon::StoreError&) {
    return false;
  }
}

// The record's names `from` and below take the name `to`. Whatever the record still had at `to` goes first:
// the repository has just given that name to the element moved, so rows there are left from an element that
// moved away while its file was not on the disk (as a web view's file after its check-in).
void follow_move_in_record(storecommon::SqliteDb& area, const std::string& from, const std::string& to) {
  forget_loaded_in_area(area, to);
  rename_loaded_in_area(area, from, to);
}

// Test aid: a fail point of this name ends the rename where it stands, as if the process had ended there.
void interruption_point(const char* name) {
  if (int code = fail_point(name)) throw VcsBrokenOff(code, name);
}

}  // namespace

void forget_loaded_in_area(storecommon::SqliteDb& area, const std::string& rel) {
  SqliteStmt q(area.handle(),
               "DELETE FROM loaded WHERE path >= ?1 AND path < ?1 || '0' AND (path = ?1 OR substr(path, 1, "
               "?2) = ?1 || '/')");
  q.bind_utf8(1, rel).bind(2, static_cast<long long>(rel.size()) + 1).run();
}

void rename_loaded_in_area(storecommon::SqliteDb& area, const std::string& from, const std::string& to) {
  SqliteStmt q(area.handle(),
               "UPDATE loaded SET path = ?2 || substr(path, ?3) WHERE path >= ?1 AND path < ?1 || '0' AND "
               "(path = ?1 OR substr(path, 1, ?3) = ?1 || '/')");
  q.bind_utf8(1, from).bind_utf8(2, to).bind(3, static_cast<long long>(from.size()) + 1).run();
}

bool rename_scope_paths(std::vector<std::string>& scopes, const std::string& from, const std::string& to) {
  bool renamed = false;
  for (std::string& scope : scopes) {
    if (scope != from && scope.compare(0, from.size() + 1, from + "/") != 0) continue;
    scope = to + scope.substr(from.size());
    renamed = true;
  }
  return renamed;
}

void rename_scopes_in_area(storecommon::SqliteDb& area, const std::string& from, const std::string& to) {
  std::string uuid;
  {
    SqliteStmt q(area.handle(), "SELECT value FROM area WHERE name = 'view_uuid'");
    if (q.step()) uuid = q.utf8(0);
  }
  ViewRecord view;
  if (uuid.empty() || !find_view_by_uuid(uuid, view)) return;
  try {
    std::vector<std::string> scopes = config_spec_load_scopes(view.config_spec);
    if (rename_scope_paths(scopes, from, to))
      update_view_config_spec(view.id, config_spec_with_load_rules(view.config_spec, scopes, true));
  } catch (const VcsError&) {
    // A spec whose load rules cannot be read keeps them: it is what the view shows.
  }
}

long long note_area_move(storecommon::SqliteDb& area, const std::string& from, const std::string& to,
                         const std::string& element_oid) {
  SqliteStmt add(area.handle(),
                 "INSERT INTO pending_rename (from_path, to_path, pid, element_oid) VALUES (?1, ?2, ?3, ?4)");
  add.bind_utf8(1, from).bind_utf8(2, to).bind(3, static_cast<long long>(::getpid()));
  add.bind_utf8(4, element_oid).run();
  return area.last_insert_id();
}

void forget_area_move(storecommon::SqliteDb& area, long long note) {
  SqliteStmt(area.handle(), "DELETE FROM pending_rename WHERE id = ?1").bind(1, note).run();
}

bool rename_in_area(storecommon::SqliteDb& area, const std::string& root, const std::string& from,
                    const std::string& to, const std::function<void()>& record) {
  const bool file_there = on_disk(root + "/" + from);
  const bool blocked = file_there && on_disk(root + "/" + to);
  {
    storecommon::SqliteDb::Transaction t(area);
    if (record) record();
    if (!blocked) follow_move_in_record(area, from, to);
    t.commit();
  }
  if (!file_there || blocked) return false;
  interruption_point("rename_in_area:before");
  forget_confined_paths();
  if (::rename((root + "/" + from).c_str(), (root + "/" + to).c_str()) != 0) {
    storecommon::SqliteDb::Transaction t(area);
    rename_loaded_in_area(area, to, from);
    t.commit();
    return false;
  }
  interruption_point("rename_in_area:after");
  return true;
}

bool settle_area_renames(storecommon::SqliteDb& area, const std::string& root) {
  struct Note {
    long long id;
    std::string from, to;
    long long pid;
    std::string element_oid;
  };
  std::vector<Note> notes;
  bool none = true;
  {
    SqliteStmt q(area.handle(),
                 "SELECT id, from_path, to_path, pid, element_oid FROM pending_rename ORDER BY id DESC");
    const HeldAreaNote::Held held(root, kMoveNotes);
    while (q.step()) {
      none = false;
      if (!runs_elsewhere(q.int64(3)) && !held.count(q.int64(0)))
        notes.push_back({q.int64(0), q.utf8(1), q.utf8(2), q.int64(3), q.utf8(4)});
    }
  }
  if (notes.empty()) return none;
  storecommon::SqliteDb::Transaction t(area);
  // The latest first, so that a name moved twice is settled step by step.
  for (const Note& n : notes) {
    const std::string from = root + "/" + n.from, to = root + "/" + n.to;
    if (n.element_oid.empty()) {
      // A note without its element (made before notes named it): the record follows the disk.
      if (!on_disk(to) && on_disk(from)) rename_loaded_in_area(area, n.to, n.from);
    } else if (repository_took(n.to, n.element_oid)) {
      // The repository took the move: the disk, the record and the scopes finish it. A move the
      // repository never took had not reached the record or the disk: nothing to take back.
      // The record follows as a move does (rename_in_area), unless it followed already.
      forget_confined_paths();
      if (on_disk(from) && !on_disk(to)) (void)::rename(from.c_str(), to.c_str());
      if (!on_disk(from) && loaded_at(area, n.from)) follow_move_in_record(area, n.from, n.to);
      rename_scopes_in_area(area, n.from, n.to);
    }
    forget_area_move(area, n.id);
  }
  t.commit();
  return false;
}

}  // namespace vcstore
