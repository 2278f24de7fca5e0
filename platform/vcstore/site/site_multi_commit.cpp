// The session extension's declarations are compiled in only when asked for; Debian's library carries it.
#define SQLITE_ENABLE_SESSION 1
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "platform/vcstore/site/site_multi_commit.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/site/store_hold.h"

#include <sqlite3.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vcstore {
namespace {

using storecommon::SqliteDb;
using storecommon::SqliteStmt;
using storecommon::StoreError;

// The tables the triggers keep are made again by the triggers when a change set is applied.
int recorded_table(void*, const char* table) {
  return std::strcmp(table, "generation") != 0 && std::strcmp(table, "child_name") != 0 &&
         std::strcmp(table, "rules_generation") != 0 && std::strcmp(table, "content_element") != 0;
}

// A noted change is finished as it was made: where a row differs, the change set's row stands.
int on_conflict(void*, int kind, sqlite3_changeset_iter*) {
  return kind == SQLITE_CHANGESET_DATA || kind == SQLITE_CHANGESET_CONFLICT ? SQLITE_CHANGESET_REPLACE
                                                                            : SQLITE_CHANGESET_OMIT;
}

// 32 random lower-case hexadecimal digits.
std::string change_id() {
  unsigned char bytes[16];
  size_t done = 0;
  while (done < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + done, sizeof bytes - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw StoreError("no random bytes");
    done += static_cast<size_t>(n);
  }
  static const char digits[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    id += digits[b >> 4];
    id += digits[b & 15];
  }
  return id;
}

bool taken(SqliteDb& db, const std::string& id) {
  SqliteStmt q(db.handle(), "SELECT 1 FROM multi_commit_taken WHERE id = ?1");
  q.bind_utf8(1, id);
  return q.step();
}

// Inside the caller's write transaction of the repository: every change noted for it that it lacks lands, and
// the rows of changes whose notes went are dropped. True when a noted change was applied.
bool apply_untaken(const std::string& storage, SqliteDb& db, SqliteDb& site) {
  std::vector<std::pair<std::string, std::vector<unsigned char>>> noted;
  {
    SqliteStmt q(site.handle(), "SELECT id, changeset FROM multi_commit WHERE storage = ?1");
    q.bind_utf8(1, storage);
    while (q.step()) noted.emplace_back(q.utf8(0), q.blob(1));
  }
  bool applied = false;
  for (auto& note : noted) {
    if (taken(db, note.first)) continue;
    SqliteDb::run_change_hook();
    db.note_change();
    const int rc = sqlite3changeset_apply(db.handle(), static_cast<int>(note.second.size()),
                                          note.second.data(), nullptr, on_conflict, nullptr);
    if (rc != SQLITE_OK)
      throw StoreError(std::string("a noted change does not apply: ") + sqlite3_errstr(rc));
    applied = true;
  }
  std::vector<std::string> rows;
  {
    SqliteStmt q(db.handle(), "SELECT id FROM multi_commit_taken");
    while (q.step()) rows.push_back(q.utf8(0));
  }
  for (const std::string& id : rows) {
    SqliteStmt q(site.handle(), "SELECT 1 FROM multi_commit WHERE id = ?1 AND storage = ?2");
    q.bind_utf8(1, id).bind_utf8(2, storage);
    if (q.step()) continue;
    SqliteStmt drop(db.handle(), "DELETE FROM multi_commit_taken WHERE id = ?1");
    drop.bind_utf8(1, id).run();
  }
  return applied;
}

// After the repository committed: the notes of changes it holds now go.
void forget_taken(const std::string& storage, SqliteDb& db, SqliteDb& site) {
  std::vector<std::string> ids;
  {
    SqliteStmt q(site.handle(), "SELECT id FROM multi_commit WHERE storage = ?1");
    q.bind_utf8(1, storage);
    while (q.step()) ids.push_back(q.utf8(0));
  }
  for (const std::string& id : ids) {
    if (!taken(db, id)) continue;
    SqliteStmt drop(site.handle(), "DELETE FROM multi_commit WHERE id = ?1 AND storage = ?2");
    drop.bind_utf8(1, id).bind_utf8(2, storage).run();
  }
}

}  // namespace

struct MultiCommit::Held {
  std::string storage;
  SqliteDb* db = nullptr;
  bool joined = false;  // the caller's transaction, which the caller commits
  bool settled = false;
  std::unique_ptr<SqliteDb::Savepoint> tx;
  sqlite3_session* session = nullptr;

  ~Held() {
    if (session != nullptr) sqlite3session_delete(session);
  }
};

MultiCommit::MultiCommit() = default;

MultiCommit::~MultiCommit() {
  // Sessions end before their transactions are rolled back, the last held first.
  while (!held_.empty()) held_.pop_back();
}

void MultiCommit::hold(const std::string& storage, SqliteDb& db, SqliteDb& site) {
  for (const auto& h : held_)
    if (h->db == &db) return;
  auto h = std::make_unique<Held>();
  h->storage = storage;
  h->db = &db;
  // A read snapshot's transaction ends first, as the savepoint would end it: only a transaction a caller
  // began for its changes is joined.
  db.leave_read_snapshot();
  h->joined = sqlite3_get_autocommit(db.handle()) == 0;
  // A transaction begun here took the noted changes as it began (take_noted_changes); their notes go once
  // it committed.
  h->tx = hold_store(db);
  h->settled = !h->joined;
  if (h->settled) apply_untaken(storage, db, site);
  if (sqlite3session_create(db.handle(), "main", &h->session) != SQLITE_OK)
    throw StoreError("no record of a repository's changes");
  sqlite3session_table_filter(h->session, recorded_table, nullptr);
  if (sqlite3session_attach(h->session, nullptr) != SQLITE_OK)
    throw StoreError("no record of a repository's changes");
  held_.push_back(std::move(h));
}

void MultiCommit::commit(SqliteDb& site, const std::function<void()>& with_site) {
  std::vector<Held*> changed;
  bool joined = false;
  for (const auto& h : held_) {
    joined = joined || h->joined;
    if (!sqlite3session_isempty(h->session)) changed.push_back(h.get());
  }
  std::string id;
  const bool site_changes = with_site != nullptr;
  if ((changed.size() > 1 || (site_changes && !changed.empty())) && !joined) {
    id = change_id();
    std::vector<std::vector<unsigned char>> sets;
    for (Held* h : changed) {
      SqliteStmt mark(h->db->handle(), "INSERT INTO multi_commit_taken (id) VALUES (?1)");
      mark.bind_utf8(1, id).run();
      int size = 0;
      void* data = nullptr;
      if (sqlite3session_changeset(h->session, &size, &data) != SQLITE_OK)
        throw StoreError("no record of a repository's changes");
      const unsigned char* bytes = static_cast<const unsigned char*>(data);
      sets.emplace_back(bytes, bytes + size);
      sqlite3_free(data);
    }
    SqliteDb::Transaction note(site);
    for (size_t i = 0; i < changed.size(); ++i) {
      SqliteStmt q(site.handle(), "INSERT INTO multi_commit (id, storage, changeset) VALUES (?1, ?2, ?3)");
      q.bind_utf8(1, id).bind_utf8(2, changed[i]->storage).bind_blob(3, sets[i]).run();
    }
    if (site_changes) with_site();
    note.commit();
    kill_moment("multi_commit.noted");
  }
  for (const auto& h : held_) {
    sqlite3session_delete(h->session);
    h->session = nullptr;
  }
  for (const auto& h : held_) {
    h->tx->release();
    if (!id.empty() && h.get() == changed.front()) kill_moment("multi_commit.between");
  }
  if (!id.empty()) {
    SqliteStmt q(site.handle(), "DELETE FROM multi_commit WHERE id = ?1");
    q.bind_utf8(1, id).run();
  }
  for (const auto& h : held_)
    if (h->settled) forget_taken(h->storage, *h->db, site);
  held_.clear();
  if (site_changes && id.empty()) {
    SqliteDb::Transaction alone(site);
    with_site();
    alone.commit();
  }
}

void take_noted_changes(const std::string& storage, SqliteDb& db, SqliteDb& site) {
  // A read snapshot of the site could predate a note committed just before its process ended.
  site.leave_read_snapshot();
  if (!apply_untaken(storage, db, site)) return;
  // The finished change lands by itself, whatever becomes of the change about to be made, and the write
  // transaction begins again.
  db.exec_script("COMMIT;");
  try {
    forget_taken(storage, db, site);
  } catch (const StoreError&) {
    // Left noted: a later hold or opening finds the change taken and drops the note.
  }
  db.exec_script("BEGIN IMMEDIATE;");
}

void settle_multi_commits(const std::string& storage, SqliteDb& db, SqliteDb& site) {
  try {
    {
      SqliteStmt q(site.handle(), "SELECT 1 FROM multi_commit WHERE storage = ?1 LIMIT 1");
      q.bind_utf8(1, storage);
      if (!q.step()) return;
    }
    db.leave_read_snapshot();
    if (sqlite3_get_autocommit(db.handle()) == 0) return;
    SqliteDb::Transaction tx(db);
    apply_untaken(storage, db, site);
    tx.commit();
    forget_taken(storage, db, site);
  } catch (const std::exception&) {
    // Left noted: the next opening or hold of the repository applies it.
  }
}

}  // namespace vcstore
