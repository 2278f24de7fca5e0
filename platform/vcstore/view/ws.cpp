#include "platform/vcstore/view/ws.h"

#include "platform/storecommon/snapshot_memo.h"
#include "platform/storecommon/sqlite_write_transactions.h"
#include "platform/vcstore/base/normal_path.h"
#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/area_session.h"
#include "platform/vcstore/view/config_spec.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/copy_area_confine.h"
#include "platform/vcstore/view/copy_area_make.h"
#include "platform/vcstore/view/copy_area_name.h"
#include "platform/vcstore/view/copy_area_rename.h"
#include "platform/vcstore/view/copy_area_write.h"
#include "platform/vcstore/view/view_change.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

struct ws_handle_s {
  std::string root;
  tbs_uuid_t uuid;
  // The registry's record of the view whose storage is the root, read again by ws_area_view.
  vcstore::ViewRecord view;
  std::shared_ptr<storecommon::SqliteDb> db;
  // Declared after the metadata, so that it goes first: a view-server handle still holding a load session
  // ends it on the way out.
  vcstore::AreaSync sync;
};

namespace vcstore {

namespace {

// The schema's number, kept in the file's user_version: raise it with every change to the schema below.
// Schema 2 has no scope table: the view's config spec holds the load rules. Schema 3 finds a loaded name by
// its element (a follow-up download asks for each element it reports). Schema 4 names the element in the
// move notes and notes made elements. Schema 5 notes the files that follow a change of a repository. Schema
// 6 notes the names removed, linked or unloaded that the disk follows.
constexpr int kAreaSchemaVersion = 6;
const char* const kAreaSchema = R"(
CREATE TABLE IF NOT EXISTS area (name TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS loaded (
  path TEXT PRIMARY KEY, kind INTEGER NOT NULL, element_oid TEXT NOT NULL, version_oid TEXT NOT NULL,
  rule INTEGER NOT NULL, size INTEGER NOT NULL, mtime INTEGER NOT NULL, checksum TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS loaded_by_element ON loaded (element_oid);
CREATE TABLE IF NOT EXISTS synced (
  path TEXT PRIMARY KEY, kind INTEGER NOT NULL, element_oid TEXT NOT NULL, version_oid TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS load_session (
  id INTEGER PRIMARY KEY, started INTEGER NOT NULL, who TEXT NOT NULL, pid INTEGER NOT NULL,
  ended INTEGER, status INTEGER);
CREATE TABLE IF NOT EXISTS update_in_progress (
  id INTEGER PRIMARY KEY CHECK (id = 1), session INTEGER NOT NULL, started INTEGER NOT NULL,
  who TEXT NOT NULL, pid INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS pending_rename (
  id INTEGER PRIMARY KEY, from_path TEXT NOT NULL, to_path TEXT NOT NULL, pid INTEGER NOT NULL,
  element_oid TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS pending_make (id INTEGER PRIMARY KEY, path TEXT NOT NULL, pid INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS pending_write (
  id INTEGER PRIMARY KEY, path TEXT NOT NULL, staged TEXT NOT NULL, hash TEXT NOT NULL, mode INTEGER NOT NULL,
  pid INTEGER NOT NULL, element_oid TEXT NOT NULL, after INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS pending_name (
  id INTEGER PRIMARY KEY, path TEXT NOT NULL, change INTEGER NOT NULL, element_oid TEXT NOT NULL,
  pid INTEGER NOT NULL);
)";

// Brings a file of an older schema up to date before the schema above runs: versions 1 to 3 had no
// element in the move notes.
void upgrade_area_schema(storecommon::SqliteDb& db) {
  bool has_element = false, has_notes = false;
  SqliteStmt q(db.handle(), "SELECT name FROM pragma_table_info('pending_rename')");
  while (q.step()) {
    has_notes = true;
    if (q.utf8(0) == "element_oid") has_element = true;
  }
  if (has_notes && !has_element)
    db.exec_script("ALTER TABLE pending_rename ADD COLUMN element_oid TEXT NOT NULL DEFAULT '';");
}

bool is_real_folder(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_real_file(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An area found settled (no note but those operations of this process hold, no staged file of another
// process) inside a write transaction its connection holds, for the rest of that transaction: the area of a
// batch of checkouts (cmd_change_batch.cpp: at the batch's first change of the area, its hold begins an
// IMMEDIATE transaction on the connection every handle of the read snapshot scope shares, and commit()
// ends it before the files are placed), which every item opens again after the item before changed the
// record. It stays settled meanwhile because
// - no other process, nor another connection of this one, can change the record while the transaction is
//   held (SQLite's write lock): no note of theirs comes;
// - every note this process makes is held from the moment it is made (HeldAreaNote), so that a note made
//   meanwhile is no note to settle; a hold that ends may leave its note behind (a placement that failed),
//   so any hold that ends (HeldAreaNote::releases) ends the verdict;
// - a rollback, of the transaction or of part of it, may bring back a note settled before: it ends the
//   verdict (write_transaction_serial), as the transaction's end does;
// - the staged files of other processes are swept once a read snapshot scope (copy_area_write.cpp): the
//   verdict is kept for the scope it was found in only.
// A few areas, replaced in turn; callers hold site_mutex().
struct SettledInTransaction {
  const storecommon::SqliteDb* db = nullptr;
  std::string root;
  unsigned long long transaction = 0;
  unsigned long long releases = 0;
  unsigned long long scope = 0;
};

std::array<SettledInTransaction, 4>& settled_in_transaction() {
  static auto* kept = new std::array<SettledInTransaction, 4>();
  return *kept;
}

bool known_settled(const storecommon::SqliteDb& db, const std::string& root) {
  if (!storecommon::holds_write_transaction(db.handle())) return false;
  const unsigned long long scope = site_read_snapshot_scope();
  if (scope == 0) return false;
  const unsigned long long transaction = storecommon::write_transaction_serial(db.handle());
  const unsigned long long releases = HeldAreaNote::releases();
  for (const SettledInTransaction& e : settled_in_transaction())
    if (e.db == &db && e.transaction == transaction && e.releases == releases && e.scope == scope &&
        e.root == root)
      return true;
  return false;
}

// `releases` as read before the look that found the area settled: a hold that ended during it counts.
void keep_settled(const storecommon::SqliteDb& db, const std::string& root, unsigned long long releases) {
  static size_t next = 0;
  const unsigned long long scope = site_read_snapshot_scope();
  if (!storecommon::holds_write_transaction(db.handle()) || scope == 0) return;
  settled_in_transaction()[next] = {&db, root, storecommon::write_transaction_serial(db.handle()), releases,
                                    scope};
  next = (next + 1) % settled_in_transaction().size();
}

// What every open of an existing area settles first: what processes that ended left behind. An area found
// without notes in its connection's read snapshot has none for the rest of that snapshot (a note this process
// makes is a change, which ends it) until a hold of this process ends (its note may stay behind), and one
// found so inside a write transaction its connection holds has none to settle for the rest of that (above):
// the opens of the same area that follow, several for each item of a long list, skip the look.
void settle_area(storecommon::SqliteDb& db, const std::string& root) {
  // The holds ended (HeldAreaNote::releases) when the area was found settled.
  static auto* clear = new storecommon::SnapshotMemo<int, unsigned long long, 4>();
  const unsigned long long releases = HeldAreaNote::releases();
  const unsigned long long* found = clear->find(db, 0);
  if ((found != nullptr && *found == releases) || known_settled(db, root)) return;
  const unsigned long long transaction = storecommon::write_transaction_serial(db.handle());
  const bool no_moves = settle_area_renames(db, root);
  const bool no_makes = settle_area_makes(db, root);
  const bool no_writes = settle_area_writes(db, root);
  const bool no_names = settle_area_names(db, root);
  const bool no_marks = settle_area_sessions(db);
  if (no_moves && no_makes && no_writes && no_names && no_marks) {
    clear->keep(db, 0, releases);
    // A settling that changed nothing leaves the transaction as it found it.
    if (storecommon::write_transaction_serial(db.handle()) == transaction) keep_settled(db, root, releases);
  }
}

std::string area_value(storecommon::SqliteDb& db, const char* name) {
  SqliteStmt q(db.handle(), "SELECT value FROM area WHERE name = ?1");
  q.bind_utf8(1, name);
  return q.step() ? q.utf8(0) : std::string();
}

// A file of schema 1 kept the load scopes in a table of its own beside the view's config spec, and the two
// drifted apart. The scopes move into a spec that has no load rules of its own (a spec that has them is what
// the readers showed), then the table goes; a move cut short is made again on the next open.
void move_scopes_into_config_spec(storecommon::SqliteDb& db) {
  {
    SqliteStmt exists(db.handle(), "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'scope'");
    if (!exists.step()) return;
  }
  std::vector<std::string> scopes;
  {
    SqliteStmt q(db.handle(), "SELECT path FROM scope ORDER BY pos");
    while (q.step()) scopes.push_back(q.utf8(0));
  }
  ViewRecord view;
  if (!scopes.empty() && find_view_by_uuid(area_value(db, "view_uuid"), view)) {
    try {
      if (config_spec_load_scopes(view.config_spec).empty())
        update_view_config_spec(view.id, config_spec_with_load_rules(view.config_spec, scopes, false));
    } catch (const VcsError&) {
      // A spec whose load rules cannot be read keeps them: it is what the view shows.
    }
  }
  db.exec_script("DROP TABLE scope;");
}

std::unique_ptr<storecommon::SqliteDb> open_area_db(const std::string& root, bool create) {
  std::string folder = root + "/" + kAreaFolder;
  std::string file = folder + "/area.db";
  if (create) {
    if (::mkdir(folder.c_str(), 0700) != 0) throw VcsError(tbs_errno2status(errno), "no metadata folder");
    int fd = ::open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw VcsError(tbs_errno2status(errno), "no metadata file");
    ::close(fd);
  } else if (!is_real_folder(folder) || !is_real_file(file)) {
    throw VcsError(TBS_ST_AREA_MISMATCH, "copy-area metadata is not a real folder and file");
  }
  auto db = storecommon::SqliteDb::open(file, false);
  use_wal_commits(*db);
  // The tables stay with the file once made, and the file's user_version says which schema it holds: running
  // the schema at every open was a large part of an open's cost. A file made before the mark (or by an older
  // schema) is brought up to date and marked.
  bool current = false;
  if (!create) {
    SqliteStmt q(db->handle(), "PRAGMA user_version");
    current = q.step() && q.int64(0) == kAreaSchemaVersion;
  }
  if (!current) {
    upgrade_area_schema(*db);
    if (!create) move_scopes_into_config_spec(*db);
    db->exec_script(kAreaSchema);
    db->exec_script(("PRAGMA user_version = " + std::to_string(kAreaSchemaVersion) + ";").c_str());
  }
  return db;
}

// The names found to hold no copy area, and the roots found to hold one, kept inside a read snapshot scope to
// its end: a request looks for the area of paths in the same few folders thousands of times. Making or
// removing an area forgets them.
struct KnownAreaFolders {
  unsigned long long scope = 0;
  std::unordered_set<std::string> folders;
  std::unordered_set<std::string> roots;
  // Each area file's device and inode as its connection was kept for the scope.
  std::unordered_map<std::string, std::pair<dev_t, ino_t>> files;
  // The root found for a path (as normal_path gives it), when one was: the next look for the same path,
  // several for each item of a list, takes it without walking up its names again.
  std::unordered_map<std::string, std::string> root_of;

  void forget() {
    folders.clear();
    roots.clear();
    files.clear();
    root_of.clear();
  }
};

KnownAreaFolders& known_area_folders() {
  static auto* kept = new KnownAreaFolders;
  return *kept;
}

// The same, begun afresh when the scope is another than the one they were found in.
KnownAreaFolders& folders_in_scope(unsigned long long scope) {
  KnownAreaFolders& kept = known_area_folders();
  if (kept.scope != scope) {
    kept.forget();
    kept.scope = scope;
  }
  return kept;
}

// The metadata of the area at `root` for a handle. Inside a read snapshot scope every handle of the area
// shares one connection (site_db.h): opening the file, and closing it again (when SQLite folds its journal
// back into it), cost more than most calls that read or change an area, and a request's calls open the
// same area many times over. ws_get_handle settles what was left behind at every handle's open, once the
// registry has vouched for the area.
std::shared_ptr<storecommon::SqliteDb> area_connection(const std::string& root) {
  const std::string file = root + "/" + kAreaFolder + "/area.db";
  struct stat st;
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  const unsigned long long scope = site_read_snapshot_scope();
  if (scope != 0) {
    // The file checked once for the scope is taken as it was for the rest of it.
    KnownAreaFolders& known = folders_in_scope(scope);
    auto found = known.files.find(file);
    if (found != known.files.end()) {
      if (std::shared_ptr<storecommon::SqliteDb> kept =
              kept_scope_connection(file, found->second.first, found->second.second))
        return kept;
      known.files.erase(found);
    }
  }
  if (scope != 0 && is_real_folder(root + "/" + kAreaFolder) && ::lstat(file.c_str(), &st) == 0 &&
      S_ISREG(st.st_mode)) {
    if (std::shared_ptr<storecommon::SqliteDb> kept = kept_scope_connection(file, st.st_dev, st.st_ino)) {
      folders_in_scope(scope).files[file] = {st.st_dev, st.st_ino};
      return kept;
    }
    std::shared_ptr<storecommon::SqliteDb> db = open_area_db(root, false);
    keep_scope_connection(file, st.st_dev, st.st_ino, db);
    folders_in_scope(scope).files[file] = {st.st_dev, st.st_ino};
    return db;
  }
  return open_area_db(root, false);
}

bool process_runs(long long pid) {
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

bool valid(ws_handle_t h) { return h && h->db; }

std::string checked_scope(const char* scope) {
  if (!scope) throw VcsError(TBS_ST_INVALID, "no scope");
  std::string s = slash_path(scope);
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  if (s.empty() || s[0] == '/' || s == ".." || s.rfind("../", 0) == 0 ||
      s.find("/../") != std::string::npos || (s.size() >= 3 && s.compare(s.size() - 3, 3, "/..") == 0) ||
      names_area_metadata(s))
    throw VcsError(TBS_ST_INVALID, "scope outside the copy area");
  return s;
}

template <class Body>
int with_area(const char* name, ws_handle_t h, Body&& body) {
  if (!valid(h)) return TBS_ST_INVALID;
  return vcs_call(name, [&]() -> int {
    if (int code = fail_point(name)) return code;
    return body(ws_area_db(h));
  });
}

// The same for a call that changes the area: refused (1006) before anything changes unless the identity may
// change its view.
template <class Body>
int changing_area(const char* name, ws_handle_t h, Body&& body) {
  return with_area(name, h, [&](storecommon::SqliteDb& db) -> int {
    ws_area_for_change(h);
    return body(db);
  });
}

ViewRecord area_view(ws_handle_t h) {
  char text[TBS_UUID_STR_SIZE];
  ViewRecord view;
  if (!find_view_by_uuid(tbs_uuid_to_str(&h->uuid, text), view))
    throw VcsError(TBS_ST_NOT_FOUND, "no view for the copy area");
  return view;
}

// Checks every scope, then writes them as the view's load rules after the ones kept (none when `replace`),
// each once.
int store_scopes(const char* name, ws_handle_t handle, const char* const* scopes, int count, bool replace) {
  if (count < 0 || (count > 0 && !scopes)) return TBS_ST_INVALID;
  return changing_area(name, handle, [&](storecommon::SqliteDb&) -> int {
    std::vector<std::string> list;
    for (int i = 0; i < count; ++i) {
      checked_scope(scopes[i]);
      list.push_back(scopes[i]);
    }
    set_area_load_scopes(handle, list, replace);
    return 0;
  });
}

}  // namespace

void create_copy_area(const std::string& root_arg, const std::string& view_uuid) {
  std::string root = normal_path(root_arg.c_str());
  if (!find_copy_area_root(root, false).empty()) throw VcsError(TBS_ST_INVALID, "inside a copy area");
  struct Forget {
    ~Forget() { known_area_folders().forget(); }
  } forget_folders;
  std::error_code ec;
  forget_confined_paths();
  std::filesystem::create_directories(root, ec);
  if (!is_real_folder(root)) throw VcsError(TBS_ST_INVALID, "copy-area root is not a folder");
  auto db = open_area_db(root, true);
  SqliteStmt q(db->handle(), "INSERT INTO area (name, value) VALUES ('view_uuid', ?1)");
  q.bind_utf8(1, view_uuid).run();
}

// Kept for the connection's read snapshot: every open of the area reads it.
std::string area_view_uuid(storecommon::SqliteDb& db) {
  static auto* kept = new storecommon::SnapshotMemo<int, std::string, 4>();
  if (const std::string* known = kept->find(db, 0)) return *known;
  std::string uuid = area_value(db, "view_uuid");
  kept->keep(db, 0, uuid);
  return uuid;
}

std::string copy_area_view_uuid(const std::string& root) {
  try {
    auto db = open_area_db(normal_path(root.c_str()), false);
    return area_value(*db, "view_uuid");
  } catch (const VcsError&) {
    return std::string();
  } catch (const storecommon::StoreError&) {
    return std::string();
  }
}

std::string find_copy_area_root(const std::string& path, bool root_only) {
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  const std::string normal = normal_path(path.c_str());
  const unsigned long long scope = site_read_snapshot_scope();
  KnownAreaFolders& none = folders_in_scope(scope);
  if (scope != 0 && !root_only) {
    auto known = none.root_of.find(normal);
    if (known != none.root_of.end()) return known->second;
  }
  std::string current = normal;
  while (true) {
    if (scope != 0 && none.roots.count(current) != 0) break;
    if (scope == 0 || none.folders.count(current) == 0) {
      if (is_real_folder(current + "/" + kAreaFolder)) {
        if (scope != 0) none.roots.insert(current);
        break;
      }
      if (scope != 0) none.folders.insert(current);
    }
    if (root_only || current == "/" || current.empty()) return std::string();
    size_t slash = current.rfind('/');
    current = slash == 0 ? "/" : current.substr(0, slash);
  }
  if (scope != 0 && !root_only) none.root_of.emplace(normal, current);
  return current;
}

void remove_copy_area(const std::string& root_arg, const std::string& view_uuid) {
  std::string root = normal_path(root_arg.c_str());
  if (find_copy_area_root(root, true) != root) return;
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    known_area_folders().roots.erase(root);
    known_area_folders().root_of.clear();
    known_area_folders().files.erase(root + "/" + kAreaFolder + "/area.db");
  }
  {
    auto db = open_area_db(root, false);
    if (area_value(*db, "view_uuid") != view_uuid)
      throw VcsError(TBS_ST_AREA_MISMATCH, "the copy area belongs to another view");
  }
  std::error_code ec;
  remove_area_tree(root, ec);
  if (ec) throw VcsError(tbs_errno2status(ec.value()), "copy area not removed");
}

void remove_area_tree(const std::string& root, std::error_code& ec) {
  forget_confined_paths();
  namespace fs = std::filesystem;
  const fs::path area = fs::path(root) / kAreaFolder;
  const fs::path record = area / "area.db";
  // Another process may still finish a request in the area meanwhile (a staged file taking its name, its
  // staging folder going): a name that went already is removed, and a pass that met a name made meanwhile
  // is made again.
  auto settled = [&ec] {
    if (ec == std::errc::no_such_file_or_directory) ec.clear();
    return !ec;
  };
  auto remove_all_but = [&](const fs::path& folder, const fs::path& kept) {
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path() != kept) entries.push_back(it->path());
    }
    if (!settled()) return;
    for (const fs::path& entry : entries) {
      fs::remove_all(entry, ec);  // links inside are removed, never followed
      if (!settled()) return;
    }
  };
  for (int pass = 0; pass < 3; ++pass) {
    ec.clear();
    if (is_real_folder(root)) remove_all_but(root, area);
    // The record of the copy area's view goes after the rest of its metadata (its journal is read with it).
    if (!ec && is_real_folder(area.string())) remove_all_but(area, record);
    if (!ec) fs::remove_all(root, ec);
    if (settled() || ec != std::errc::directory_not_empty) return;
  }
}

}  // namespace vcstore

using namespace vcstore;

extern "C" {

int ws_get_handle(const char* path, int flags, ws_handle_t* handle) {
  if (!path || !handle) return TBS_ST_INVALID;
  *handle = nullptr;
  return vcs_call("ws_get_handle", [&]() -> int {
    if (int code = fail_point("ws_get_handle")) return code;
    std::string root = find_copy_area_root(path, flags == 0);
    if (root.empty()) return TBS_ST_NOT_FOUND;
    if (path_leaves_copy_area(path, root)) return TBS_ST_INVALID;
    auto h = std::make_unique<ws_handle_s>();
    h->root = root;
    // The area's own record of its view is a file inside the area: it names the view only when the registry
    // agrees that this root is that view's storage. Nothing the file asks for (moves and makes to settle) is
    // done before.
    tbs_uuid_t registered;
    if (!find_view_by_root(root, h->view) || tbs_str_to_uuid(h->view.uuid.c_str(), &registered) != 0)
      return TBS_ST_AREA_MISMATCH;
    h->db = area_connection(root);
    // The scope's own connection reads in its snapshot from the open on, as at every use of the handle.
    if (kept_in_scope(*h->db)) join_site_read_snapshot(*h->db);
    if (tbs_str_to_uuid(area_view_uuid(*h->db).c_str(), &h->uuid) != 0 ||
        std::memcmp(&registered, &h->uuid, sizeof registered) != 0)
      return TBS_ST_AREA_MISMATCH;
    settle_area(*h->db, root);
    *handle = h.release();
    return 0;
  });
}

void ws_free_handle(ws_handle_t handle) {
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  // Its connection may read in an open snapshot scope (the view calls join it): it leaves before closing,
  // unless the scope keeps it for the calls that follow.
  if (valid(handle) && handle->db && !kept_in_scope(*handle->db)) leave_site_read_snapshot(*handle->db);
  delete handle;
}

const char* ws_get_pname(ws_handle_t handle) { return valid(handle) ? handle->root.c_str() : nullptr; }

const tbs_uuid_t* ws_get_view_uuid(ws_handle_t handle) { return valid(handle) ? &handle->uuid : nullptr; }

int ws_get_scopes(ws_handle_t handle, char*** scopes, int* count) {
  if (!scopes || !count) return TBS_ST_INVALID;
  *scopes = nullptr;
  *count = 0;
  return with_area("ws_get_scopes", handle, [&](storecommon::SqliteDb&) -> int {
    const std::vector<std::string> list = area_load_scopes(handle);
    char** out = static_cast<char**>(std::calloc(list.size() + 1, sizeof(char*)));
    if (!out) return TBS_ST_OUT_OF_MEMORY;
    for (size_t i = 0; i < list.size(); ++i) {
      out[i] = ::strdup(list[i].c_str());
      if (!out[i]) {
        ws_free_scopes(out, static_cast<int>(i));
        return TBS_ST_OUT_OF_MEMORY;
      }
    }
    *scopes = out;
    *count = static_cast<int>(list.size());
    return 0;
  });
}

void ws_free_scopes(char** scopes, int count) {
  if (!scopes) return;
  for (int i = 0; i < count; ++i) std::free(scopes[i]);
  std::free(scopes);
}

int ws_replace_scopes(ws_handle_t handle, const char* const* scopes, int count, int) {
  return store_scopes("ws_replace_scopes", handle, scopes, count, true);
}

int ws_add_scopes(ws_handle_t handle, const char* const* scopes, int count) {
  return store_scopes("ws_add_scopes", handle, scopes, count, false);
}

int ws_ok_to_load(ws_handle_t handle, int* state) {
  if (!state) return TBS_ST_INVALID;
  *state = 0;
  return with_area("ws_ok_to_load", handle, [&](storecommon::SqliteDb& db) -> int {
    SqliteStmt q(db.handle(), "SELECT pid FROM update_in_progress");
    if (q.step() && process_runs(q.int64(0))) *state = 1;
    return 0;
  });
}

int ws_get_load_info(ws_handle_t handle, int, int64_t* start_time, void*, char* who, size_t who_size,
                     char* pid, size_t pid_size) {
  return with_area("ws_get_load_info", handle, [&](storecommon::SqliteDb& db) -> int {
    SqliteStmt q(db.handle(), "SELECT started, who, pid FROM update_in_progress");
    if (!q.step() || !process_runs(q.int64(2))) return TBS_ST_NOT_FOUND;
    std::string by = q.utf8(1);
    std::string process = std::to_string(q.int64(2));
    if ((who && by.size() >= who_size) || (pid && process.size() >= pid_size)) return TBS_ST_INVALID;
    if (start_time) *start_time = q.int64(0);
    if (who) std::memcpy(who, by.c_str(), by.size() + 1);
    if (pid) std::memcpy(pid, process.c_str(), process.size() + 1);
    return 0;
  });
}

int view_ws_begin_load_session(ws_handle_t handle, int, int* session) {
  if (!session) return TBS_ST_INVALID;
  return changing_area("view_ws_begin_load_session", handle, [&](storecommon::SqliteDb& db) -> int {
    uint32_t id = open_load_session(db, false);
    if (id == 0) return TBS_ST_OBJECT_LOCKED;
    *session = static_cast<int>(id);
    return 0;
  });
}

int view_ws_end_load_session(ws_handle_t handle, int session, int status) {
  return changing_area("view_ws_end_load_session", handle, [&](storecommon::SqliteDb& db) -> int {
    return end_load_session(db, static_cast<uint32_t>(session), status) ? 0 : TBS_ST_NOT_FOUND;
  });
}

int ws_unregister(const char* path) { return path ? 0 : TBS_ST_INVALID; }

}  // extern "C"

namespace vcstore {

storecommon::SqliteDb& ws_area_db(ws_handle_s* handle) {
  if (!valid(handle)) throw VcsError(TBS_ST_INVALID, "not an open copy area");
  // The scope's own connection reads in its snapshot (a new one after a change of its own landed).
  if (kept_in_scope(*handle->db)) join_site_read_snapshot(*handle->db);
  return *handle->db;
}

std::shared_ptr<storecommon::SqliteDb> ws_area_connection(ws_handle_s* handle) {
  ws_area_db(handle);
  return handle->db;
}

AreaSync& ws_area_sync(ws_handle_s* handle) {
  if (!valid(handle)) throw VcsError(TBS_ST_INVALID, "not an open copy area");
  return handle->sync;
}

const std::string& ws_area_root(ws_handle_s* handle) {
  if (!valid(handle)) throw VcsError(TBS_ST_INVALID, "not an open copy area");
  return handle->root;
}

const ViewRecord& ws_area_view(ws_handle_s* handle) {
  if (!valid(handle)) throw VcsError(TBS_ST_INVALID, "not an open copy area");
  handle->view = area_view(handle);
  return handle->view;
}

void ws_area_for_change(ws_handle_s* handle) { require_view_change(ws_area_view(handle)); }

std::vector<std::string> area_load_scopes(ws_handle_s* handle) {
  if (!valid(handle)) throw VcsError(TBS_ST_INVALID, "not an open copy area");
  return config_spec_load_scopes(area_view(handle).config_spec);
}

void set_area_load_scopes(ws_handle_s* handle, const std::vector<std::string>& scopes, bool replace) {
  if (!valid(handle)) throw VcsError(TBS_ST_INVALID, "not an open copy area");
  const ViewRecord view = area_view(handle);
  require_view_change(view);
  // Rules that stay as they are change nothing: no write, and no config-spec event in the view's record.
  const std::string spec = config_spec_with_load_rules(view.config_spec, scopes, replace);
  if (spec != view.config_spec) update_view_config_spec(view.id, spec);
}

}  // namespace vcstore

const tbs_oid_t WS_OID_WS_PVT = {
    {0x77737076u, 0x7420u, 0x0000u, 0x80u, 0x00u, {0x70, 0x72, 0x69, 0x76, 0x61, 0x74}}};
