#include "platform/vcstore/view/area_session.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <set>
#include <string>

namespace vcstore {
namespace {

// The sessions this process holds now.
std::set<uint32_t>& held_here() {
  static std::set<uint32_t> held;
  return held;
}

bool process_runs(long long pid) {
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// A random id that no session of the area has: 31 bits, never 0, so that an id cannot be guessed from
// the ones before it.
uint32_t fresh_id(SqliteDb& area) {
  static std::random_device source;
  std::uniform_int_distribution<uint32_t> pick(1, 0x7fffffffu);
  SqliteStmt taken(area.handle(), "SELECT 1 FROM load_session WHERE id = ?1");
  while (true) {
    uint32_t id = pick(source);
    taken.reset();
    taken.bind(1, static_cast<long long>(id));
    if (!taken.step()) return id;
  }
}

void mark(SqliteDb& area, uint32_t id, long long now, const std::string& who) {
  SqliteStmt q(area.handle(),
               "INSERT OR REPLACE INTO update_in_progress (id, session, started, who, pid) "
               "VALUES (1, ?1, ?2, ?3, ?4)");
  q.bind(1, static_cast<long long>(id)).bind(2, now).bind_utf8(3, who).bind(4, ::getpid()).run();
  held_here().insert(id);
}

}  // namespace

bool another_update_holds(SqliteDb& area, uint32_t id) {
  SqliteStmt q(area.handle(), "SELECT session, pid FROM update_in_progress");
  if (!q.step()) return false;
  uint32_t holder = static_cast<uint32_t>(q.int64(0));
  long long pid = q.int64(1);
  if (holder == id) return false;
  if (pid == ::getpid()) return held_here().count(holder) != 0;
  return process_runs(pid);
}

uint32_t open_load_session(SqliteDb& area, bool take_over) {
  SqliteDb::Transaction t(area);
  if (!take_over && another_update_holds(area, 0)) return 0;
  uint32_t id = fresh_id(area);
  std::string who = current_identity().login;
  long long now = site_now();
  SqliteStmt add(area.handle(), "INSERT INTO load_session (id, started, who, pid) VALUES (?1, ?2, ?3, ?4)");
  add.bind(1, static_cast<long long>(id)).bind(2, now).bind_utf8(3, who).bind(4, ::getpid()).run();
  mark(area, id, now, who);
  t.commit();
  return id;
}

bool hold_load_session(SqliteDb& area, uint32_t id) {
  SqliteDb::Transaction t(area);
  if (another_update_holds(area, id)) return false;
  std::string who = current_identity().login;
  long long now = site_now();
  SqliteStmt add(area.handle(),
                 "INSERT INTO load_session (id, started, who, pid) VALUES (?1, ?2, ?3, ?4) "
                 "ON CONFLICT (id) DO UPDATE SET ended = NULL, status = NULL");
  add.bind(1, static_cast<long long>(id)).bind(2, now).bind_utf8(3, who).bind(4, ::getpid()).run();
  mark(area, id, now, who);
  t.commit();
  return true;
}

void release_load_session(SqliteDb& area, uint32_t id) {
  SqliteStmt q(area.handle(), "DELETE FROM update_in_progress WHERE session = ?1");
  q.bind(1, static_cast<long long>(id)).run();
  held_here().erase(id);
}

bool end_load_session(SqliteDb& area, uint32_t id, int state) {
  SqliteDb::Transaction t(area);
  SqliteStmt open(area.handle(), "SELECT 1 FROM load_session WHERE id = ?1 AND ended IS NULL");
  open.bind(1, static_cast<long long>(id));
  if (!open.step()) return false;
  SqliteStmt end(area.handle(), "UPDATE load_session SET ended = ?2, status = ?3 WHERE id = ?1");
  end.bind(1, static_cast<long long>(id)).bind(2, site_now()).bind(3, state).run();
  release_load_session(area, id);
  t.commit();
  return true;
}

int load_session_state(SqliteDb& area, uint32_t id) {
  SqliteStmt q(area.handle(), "SELECT ended, status FROM load_session WHERE id = ?1");
  q.bind(1, static_cast<long long>(id));
  if (!q.step()) return -1;
  if (q.is_null(0)) return 0;
  int status = q.is_null(1) ? kSessionNotCompleted : q.int32(1);
  return status == kSessionCompleted || status == kSessionStopped ? status : kSessionNotCompleted;
}

}  // namespace vcstore
