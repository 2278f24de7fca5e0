#include "platform/vcstore/view/copy_area_rename.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/site/site_db.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace vcstore {
namespace {

bool on_disk(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool runs_elsewhere(long long pid) {
  return pid > 0 && pid != ::getpid() && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

void forget_note(storecommon::SqliteDb& area, long long note) {
  SqliteStmt(area.handle(), "DELETE FROM pending_rename WHERE id = ?1").bind(1, note).run();
}

// Test aid: a fail point of this name ends the rename where it stands, as if the process had ended there.
void interruption_point(const char* name) {
  if (int code = fail_point(name)) throw VcsError(code, name);
}

}  // namespace

void rename_loaded_in_area(storecommon::SqliteDb& area, const std::string& from, const std::string& to) {
  SqliteStmt q(area.handle(),
               "UPDATE loaded SET path = ?2 || substr(path, ?3) WHERE path >= ?1 AND path < ?1 || '0' AND "
               "(path = ?1 OR substr(path, 1, ?3) = ?1 || '/')");
  q.bind_utf8(1, from).bind_utf8(2, to).bind(3, static_cast<long long>(from.size()) + 1).run();
}

bool rename_in_area(storecommon::SqliteDb& area, const std::string& root, const std::string& from,
                    const std::string& to) {
  long long note = 0;
  {
    storecommon::SqliteDb::Transaction t(area);
    rename_loaded_in_area(area, from, to);
    SqliteStmt add(area.handle(), "INSERT INTO pending_rename (from_path, to_path, pid) VALUES (?1, ?2, ?3)");
    add.bind_utf8(1, from).bind_utf8(2, to).bind(3, static_cast<long long>(::getpid())).run();
    note = area.last_insert_id();
    t.commit();
  }
  interruption_point("rename_in_area:before");
  if (::rename((root + "/" + from).c_str(), (root + "/" + to).c_str()) != 0) {
    storecommon::SqliteDb::Transaction t(area);
    rename_loaded_in_area(area, to, from);
    forget_note(area, note);
    t.commit();
    return false;
  }
  interruption_point("rename_in_area:after");
  forget_note(area, note);
  return true;
}

void settle_area_renames(storecommon::SqliteDb& area, const std::string& root) {
  struct Note {
    long long id;
    std::string from, to;
    long long pid;
  };
  std::vector<Note> notes;
  {
    SqliteStmt q(area.handle(), "SELECT id, from_path, to_path, pid FROM pending_rename ORDER BY id DESC");
    while (q.step()) notes.push_back({q.int64(0), q.utf8(1), q.utf8(2), q.int64(3)});
  }
  if (notes.empty()) return;
  storecommon::SqliteDb::Transaction t(area);
  // The latest first, so that a name renamed twice goes back step by step.
  for (const Note& n : notes) {
    if (runs_elsewhere(n.pid)) continue;
    if (!on_disk(root + "/" + n.to) && on_disk(root + "/" + n.from))
      rename_loaded_in_area(area, n.to, n.from);
    forget_note(area, n.id);
  }
  t.commit();
}

}  // namespace vcstore
