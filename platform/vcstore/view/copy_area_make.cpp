/*
 * Keeps notes, in the area's own database, of names being made, and settles those left behind by a
 * process that ended midway. note_area_make returns the id that forget_area_make later takes to
 * drop the note. settle_area_makes picks the notes nobody is still working on and has
 * record_as_in_repository bring each name's loaded record in line with the repository.
 */
#include "platform/vcstore/view/copy_area_make.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/view/config_spec.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/copy_area_record.h"
#include "platform/vcstore/vob/vob_model.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace vcstore {

const char* const kMakeNotes = "pending_make";

namespace {

// Signal 0 delivers nothing and only tests that the process exists; EPERM means it does, under
// another user. The caller's own pid gives false, so its notes are told apart by the held set
// instead.
bool runs_elsewhere(long long pid) {
  return pid > 0 && pid != ::getpid() && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

void forget_records(storecommon::SqliteDb& area, const std::string& rel) {
  SqliteStmt q(area.handle(), "DELETE FROM loaded WHERE path = ?1 OR substr(path, 1, ?2) = ?1 || '/'");
  q.bind_utf8(1, rel).bind(2, static_cast<long long>(rel.size()) + 1).run();
}

}  // namespace

long long note_area_make(storecommon::SqliteDb& area, const std::string& rel) {
  SqliteStmt add(area.handle(), "INSERT INTO pending_make (path, pid) VALUES (?1, ?2)");
  add.bind_utf8(1, rel).bind(2, static_cast<long long>(::getpid())).run();
  return area.last_insert_id();
}

void forget_area_make(storecommon::SqliteDb& area, long long note) {
  SqliteStmt(area.handle(), "DELETE FROM pending_make WHERE id = ?1").bind(1, note).run();
}

void record_as_in_repository(storecommon::SqliteDb& area, const std::string& rel) {
  VobRecord vob;
  long long element = 0;
  ViewRecord view;
  if (!resolve_area_path(rel, vob, element) || !find_view_by_uuid(area_view_uuid(area), view)) {
    forget_records(area, rel);
    return;
  }
  const ObjectRow e = object_row(vob, element);
  // Other kinds, such as links, keep whatever record they have.
  if (e.mtype != kMtypeFileElement && e.mtype != kMtypeDirElement) return;
  long long version = 0;
  int rule = -1;
  // A checkout in this view goes before the config spec: the record takes the version it was made
  // from, and rule stays -1.
  for (const CheckoutRow& c : checkouts_of(vob, element))
    if (c.view_uuid == view.uuid) version = c.pred;
  if (!version) {
    const Selection sel = select_version(vob, view_config_spec(view), rel, element, view.uuid);
    version = sel.version;
    rule = sel.rule;
  }
  if (!version) {
    forget_records(area, rel);
    return;
  }
  const VersionRow v = version_row(vob, version);
  record_loaded_in_area(area, rel, e.mtype, e.oid, object_row(vob, version).oid, rule, v.size, v.time,
                        v.content);
}

bool settle_area_makes(storecommon::SqliteDb& area, const std::string& root) {
  struct Note {
    long long id;
    std::string path;
    long long pid;
  };
  std::vector<Note> notes;
  bool none = true;
  {
    SqliteStmt q(area.handle(), "SELECT id, path, pid FROM pending_make ORDER BY id");
    // The notes are gathered first, and the query and the held set end with this block, before the
    // transaction starts changing the table.
    const HeldAreaNote::Held held(root, kMakeNotes);
    while (q.step()) {
      none = false;
      if (!runs_elsewhere(q.int64(2)) && !held.count(q.int64(0)))
        notes.push_back({q.int64(0), q.utf8(1), q.int64(2)});
    }
  }
  // True only when the table had no note at all; notes still in work elsewhere or held here give
  // false.
  if (notes.empty()) return none;
  storecommon::SqliteDb::Transaction t(area);
  for (const Note& n : notes) {
    try {
      record_as_in_repository(area, n.path);
    } catch (const VcsError&) {
      continue;  // the repository cannot be read now: the note waits for a later opening
    } catch (const storecommon::StoreError&) {
      continue;
    }
    // Reached only when the record was brought up to date, so both changes commit together.
    forget_area_make(area, n.id);
  }
  t.commit();
  return false;
}

}  // namespace vcstore
