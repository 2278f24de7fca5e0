#include "platform/vcstore/view/area_session.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

namespace {

// A session a follow-up scope shares among the walks of one area, and the connection that opened it.
struct SharedSession {
  std::shared_ptr<SqliteDb> area;
  uint32_t id;
  int state;  // kSessionCompleted, or the state of the last walk that did not complete
};

// The open follow-up scope of this thread; null for none.
thread_local std::vector<SharedSession>* t_shared = nullptr;

std::vector<SharedSession>::iterator shared_of(const SqliteDb& area) {
  return std::find_if(t_shared->begin(), t_shared->end(),
                      [&](const SharedSession& s) { return s.area->path() == area.path(); });
}

// Closes the session as a single walk that ended so would have closed it.
void close_session(SqliteDb& area, uint32_t id, int state) {
  if (state == kSessionCompleted) {
    release_load_session(area, id);
  } else {
    end_load_session(area, id, state);
  }
}

// Before another session of this process opens or is held in the area: the scope's shared one closes first.
void close_shared_session(SqliteDb& area) {
  if (t_shared == nullptr) return;
  auto found = shared_of(area);
  if (found == t_shared->end()) return;
  const SharedSession shared = *found;
  t_shared->erase(found);
  close_session(area, shared.id, shared.state);
}

uint32_t open_session(SqliteDb& area, bool take_over) {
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

}  // namespace

uint32_t open_load_session(SqliteDb& area, bool take_over) {
  close_shared_session(area);
  return open_session(area, take_over);
}

bool hold_load_session(SqliteDb& area, uint32_t id) {
  close_shared_session(area);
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

bool settle_area_sessions(SqliteDb& area) {
  long long session = 0, pid = 0;
  {
    SqliteStmt q(area.handle(), "SELECT session, pid FROM update_in_progress");
    if (!q.step()) return true;
    session = q.int64(0);
    pid = q.int64(1);
  }
  // A mark of this process counts while its session is held here; another's while its process runs.
  if (pid == ::getpid() ? held_here().count(static_cast<uint32_t>(session)) != 0 : process_runs(pid))
    return true;
  SqliteDb::Transaction t(area);
  SqliteStmt end(area.handle(),
                 "UPDATE load_session SET ended = ?2, status = ?3 WHERE id = ?1 AND ended IS NULL");
  end.bind(1, session).bind(2, site_now()).bind(3, static_cast<long long>(kSessionNotCompleted)).run();
  SqliteStmt lift(area.handle(), "DELETE FROM update_in_progress WHERE session = ?1 AND pid = ?2");
  lift.bind(1, session).bind(2, pid).run();
  t.commit();
  return false;
}

int load_session_state(SqliteDb& area, uint32_t id) {
  SqliteStmt q(area.handle(), "SELECT ended, status FROM load_session WHERE id = ?1");
  q.bind(1, static_cast<long long>(id));
  if (!q.step()) return -1;
  if (q.is_null(0)) return 0;
  int status = q.is_null(1) ? kSessionNotCompleted : q.int32(1);
  return status == kSessionCompleted || status == kSessionStopped ? status : kSessionNotCompleted;
}

bool begin_follow_up_scope() {
  if (t_shared != nullptr) return false;
  t_shared = new std::vector<SharedSession>;
  return true;
}

void end_follow_up_scope() {
  std::vector<SharedSession>* shared = t_shared;
  t_shared = nullptr;
  if (shared == nullptr) return;
  for (const SharedSession& s : *shared) {
    try {
      close_session(*s.area, s.id, s.state);
    } catch (...) {
      // The session stays as its walks left it: open, and marked by this process, which no update counts
      // once the process has ended.
    }
  }
  delete shared;
}

namespace {

// Whether an update of this process holds the area, read afresh: no wait of this process ends it.
bool held_by_this_process(SqliteDb& area) {
  SqliteStmt q(area.handle(), "SELECT pid FROM update_in_progress");
  return q.step() && q.int64(0) == ::getpid();
}

// A follow-up walk reports what its request did already: rather than be refused it waits, holding nothing,
// for another process's update of the area to end (the same user's other client loading, say), trying again
// until the lock wait (site_db.h) has passed. Each try is a transaction of its own, which reads afresh.
uint32_t open_waiting(SqliteDb& area) {
  uint32_t id = open_session(area, false);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(lock_wait_ms());
  while (id == 0 && std::chrono::steady_clock::now() < end && !held_by_this_process(area)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    id = open_session(area, false);
  }
  return id;
}

}  // namespace

uint32_t open_follow_up_session(const std::shared_ptr<SqliteDb>& area, bool take_over) {
  if (t_shared == nullptr) return take_over ? open_session(*area, true) : open_waiting(*area);
  auto found = shared_of(*area);
  if (found != t_shared->end()) {
    // Another process that took the area over since the last walk holds it, as it would hold a new session.
    if (!take_over && another_update_holds(*area, found->id)) return 0;
    return found->id;
  }
  const uint32_t id = take_over ? open_session(*area, true) : open_waiting(*area);
  if (id != 0) t_shared->push_back(SharedSession{area, id, kSessionCompleted});
  return id;
}

void close_walk_session(SqliteDb& area, uint32_t id, int state) {
  if (t_shared != nullptr) {
    auto found = shared_of(area);
    if (found != t_shared->end() && found->id == id) {
      if (state != kSessionCompleted) found->state = state;
      return;
    }
  }
  close_session(area, id, state);
}

}  // namespace vcstore
