#include "platform/vcstore/site/site_db.h"

#include "platform/storecommon/snapshot_table.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/site_presence.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcstore_config.h"
#include "platform/vcstore/site/site_multi_commit.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/envsettings/env_setting.h"

namespace vcstore {
namespace {

// Seconds a change waits for another process's change of the same file (use_wal_commits).
const envsettings::DecimalSetting kLockWait("VCSTORE_LOCK_WAIT", 0, 86400, 60);

const char* const kSiteSchema = R"(
CREATE TABLE IF NOT EXISTS setting (name TEXT PRIMARY KEY, value TEXT NOT NULL);
-- Changes of several repositories not yet taken by all of them (site_multi_commit.h).
CREATE TABLE IF NOT EXISTS multi_commit (
  id TEXT NOT NULL, storage TEXT NOT NULL, changeset BLOB NOT NULL, PRIMARY KEY (id, storage));
CREATE TABLE IF NOT EXISTS region (name TEXT PRIMARY KEY, comment TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS grp (
  id INTEGER PRIMARY KEY, sid TEXT NOT NULL UNIQUE, name TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS user (
  id INTEGER PRIMARY KEY, sid TEXT NOT NULL UNIQUE, name TEXT NOT NULL UNIQUE, full_name TEXT NOT NULL,
  password_hash TEXT NOT NULL, primary_group INTEGER NOT NULL REFERENCES grp(id),
  active INTEGER NOT NULL, administrator INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS member (
  user_id INTEGER NOT NULL REFERENCES user(id) ON DELETE CASCADE,
  grp_id INTEGER NOT NULL REFERENCES grp(id) ON DELETE CASCADE, PRIMARY KEY (user_id, grp_id));
CREATE TABLE IF NOT EXISTS vob (
  id INTEGER PRIMARY KEY, tag TEXT NOT NULL UNIQUE, region TEXT NOT NULL REFERENCES region(name),
  replica_uuid TEXT NOT NULL UNIQUE, family_uuid TEXT NOT NULL UNIQUE, kind_words TEXT NOT NULL,
  storage TEXT NOT NULL UNIQUE, host TEXT NOT NULL, global_path TEXT NOT NULL, public INTEGER NOT NULL,
  mount_options TEXT NOT NULL, comment TEXT NOT NULL, owner TEXT NOT NULL, grp TEXT NOT NULL,
  mode INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS view (
  id INTEGER PRIMARY KEY, uuid TEXT NOT NULL UNIQUE, tag TEXT NOT NULL UNIQUE,
  region TEXT NOT NULL REFERENCES region(name), host TEXT NOT NULL, storage TEXT NOT NULL,
  global_path TEXT NOT NULL, kind_words TEXT NOT NULL, owner TEXT NOT NULL, grp TEXT NOT NULL,
  mode INTEGER NOT NULL, text_mode INTEGER NOT NULL, config_spec TEXT NOT NULL, stream TEXT NOT NULL,
  activity TEXT NOT NULL, created INTEGER NOT NULL, accessed INTEGER NOT NULL, comment TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS vob_replica_entry (
  id INTEGER PRIMARY KEY, replica_uuid TEXT NOT NULL UNIQUE, family_uuid TEXT NOT NULL, host TEXT NOT NULL,
  host_path TEXT NOT NULL, kind_words TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS temporary_view (
  uuid TEXT PRIMARY KEY, root TEXT NOT NULL, pid INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS vob_tag_entry (
  id INTEGER PRIMARY KEY, tag TEXT NOT NULL, region TEXT NOT NULL REFERENCES region(name),
  replica_uuid TEXT NOT NULL, host TEXT NOT NULL, global_path TEXT NOT NULL, public INTEGER NOT NULL,
  mount_options TEXT NOT NULL, comment TEXT NOT NULL, UNIQUE (tag, region));
)";

const char* const kVobSchema = R"(
CREATE TABLE IF NOT EXISTS object (
  dbid INTEGER PRIMARY KEY, oid TEXT NOT NULL UNIQUE, mtype INTEGER NOT NULL, name TEXT NOT NULL,
  type INTEGER NOT NULL DEFAULT 0, owner TEXT NOT NULL, grp TEXT NOT NULL, mode INTEGER NOT NULL,
  master_replica INTEGER NOT NULL DEFAULT 0, obsolete INTEGER NOT NULL DEFAULT 0,
  description TEXT NOT NULL DEFAULT '', wk INTEGER UNIQUE);
CREATE TABLE IF NOT EXISTS replica (
  dbid INTEGER PRIMARY KEY REFERENCES object(dbid), uuid TEXT NOT NULL UNIQUE, name TEXT NOT NULL UNIQUE,
  host TEXT NOT NULL, deleted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS model (name TEXT PRIMARY KEY, value INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS vtype (
  dbid INTEGER PRIMARY KEY REFERENCES object(dbid), merge_type INTEGER NOT NULL DEFAULT 0,
  value_kind INTEGER NOT NULL DEFAULT 0, name_rule TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS element (
  dbid INTEGER PRIMARY KEY REFERENCES object(dbid), parent INTEGER NOT NULL, main_branch INTEGER NOT NULL,
  link_text TEXT NOT NULL DEFAULT '', UNIQUE (parent, dbid));
CREATE TABLE IF NOT EXISTS branch (
  dbid INTEGER PRIMARY KEY REFERENCES object(dbid), element INTEGER NOT NULL, sprouted_from INTEGER NOT NULL,
  parent_branch INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS version (
  dbid INTEGER PRIMARY KEY REFERENCES object(dbid), element INTEGER NOT NULL, branch INTEGER NOT NULL,
  number INTEGER NOT NULL, pred INTEGER NOT NULL, content TEXT NOT NULL, size INTEGER NOT NULL,
  time INTEGER NOT NULL, names TEXT, UNIQUE (branch, number));
CREATE TABLE IF NOT EXISTS label (
  element INTEGER NOT NULL, type INTEGER NOT NULL, version INTEGER NOT NULL, PRIMARY KEY (element, type));
CREATE TABLE IF NOT EXISTS attribute (
  object INTEGER NOT NULL, type INTEGER NOT NULL, kind INTEGER NOT NULL, value TEXT NOT NULL,
  PRIMARY KEY (object, type));
CREATE TABLE IF NOT EXISTS hyperlink (
  dbid INTEGER PRIMARY KEY REFERENCES object(dbid), from_obj INTEGER NOT NULL, to_obj INTEGER NOT NULL,
  from_text TEXT NOT NULL, to_text TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS lock (
  object INTEGER PRIMARY KEY, by_user TEXT NOT NULL, time INTEGER NOT NULL, comment TEXT NOT NULL,
  exempt TEXT NOT NULL, obsolete INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS event (
  id INTEGER PRIMARY KEY, object INTEGER NOT NULL, kind INTEGER NOT NULL, time INTEGER NOT NULL,
  user TEXT NOT NULL, grp TEXT NOT NULL, host TEXT NOT NULL, comment TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS event_by_object ON event (object, id);
CREATE TABLE IF NOT EXISTS checkout (
  version INTEGER PRIMARY KEY, element INTEGER NOT NULL, branch INTEGER NOT NULL, pred INTEGER NOT NULL,
  view_uuid TEXT NOT NULL, reserved INTEGER NOT NULL, activity TEXT NOT NULL, comment TEXT NOT NULL,
  UNIQUE (element, view_uuid));
CREATE INDEX IF NOT EXISTS hyperlink_from ON hyperlink (from_obj);
CREATE INDEX IF NOT EXISTS hyperlink_to ON hyperlink (to_obj);
CREATE INDEX IF NOT EXISTS branch_sprouted_from ON branch (sprouted_from);
CREATE INDEX IF NOT EXISTS label_version ON label (version);
CREATE INDEX IF NOT EXISTS checkout_element ON checkout (element);
CREATE INDEX IF NOT EXISTS object_by_name ON object (name);
CREATE INDEX IF NOT EXISTS branch_by_element ON branch (element);
CREATE INDEX IF NOT EXISTS version_by_element ON version (element);
-- The changes of several repositories this one took (site_multi_commit.h).
CREATE TABLE IF NOT EXISTS multi_commit_taken (id TEXT PRIMARY KEY);
-- The repository's change counter (vob_ob_get_gen_num): every row written to the model raises it. A
-- repository without the row is at generation 1. (The triggers make the row without a conflict clause: the
-- statement that fires them would impose its own.)
CREATE TABLE IF NOT EXISTS generation (id INTEGER PRIMARY KEY CHECK (id = 1), value INTEGER NOT NULL);
CREATE TRIGGER IF NOT EXISTS generation_object_insert AFTER INSERT ON object BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_object_update AFTER UPDATE ON object BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_object_delete AFTER DELETE ON object BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_replica_insert AFTER INSERT ON replica BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_replica_update AFTER UPDATE ON replica BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_replica_delete AFTER DELETE ON replica BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_model_insert AFTER INSERT ON model BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_model_update AFTER UPDATE ON model BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_model_delete AFTER DELETE ON model BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_vtype_insert AFTER INSERT ON vtype BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_vtype_update AFTER UPDATE ON vtype BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_vtype_delete AFTER DELETE ON vtype BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_element_insert AFTER INSERT ON element BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_element_update AFTER UPDATE ON element BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_element_delete AFTER DELETE ON element BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_branch_insert AFTER INSERT ON branch BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_branch_update AFTER UPDATE ON branch BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_branch_delete AFTER DELETE ON branch BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_version_insert AFTER INSERT ON version BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_version_update AFTER UPDATE ON version BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_version_delete AFTER DELETE ON version BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_label_insert AFTER INSERT ON label BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_label_update AFTER UPDATE ON label BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_label_delete AFTER DELETE ON label BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_attribute_insert AFTER INSERT ON attribute BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_attribute_update AFTER UPDATE ON attribute BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_attribute_delete AFTER DELETE ON attribute BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_hyperlink_insert AFTER INSERT ON hyperlink BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_hyperlink_update AFTER UPDATE ON hyperlink BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_hyperlink_delete AFTER DELETE ON hyperlink BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_lock_insert AFTER INSERT ON lock BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_lock_update AFTER UPDATE ON lock BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_lock_delete AFTER DELETE ON lock BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_event_insert AFTER INSERT ON event BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_event_update AFTER UPDATE ON event BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_event_delete AFTER DELETE ON event BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_checkout_insert AFTER INSERT ON checkout BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_checkout_update AFTER UPDATE ON checkout BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS generation_checkout_delete AFTER DELETE ON checkout BEGIN
  INSERT INTO generation (id, value) SELECT 1, 1 WHERE NOT EXISTS (SELECT 1 FROM generation);
  UPDATE generation SET value = value + 1 WHERE id = 1;
END;
)";

struct Connections {
  std::string home;
  std::unique_ptr<SqliteDb> site;
  // The number of the site connection open now, and the last one given (never reused in the process).
  unsigned long long site_serial = 0;
  unsigned long long last_site_serial = 0;
  std::map<std::string, std::unique_ptr<SqliteDb>> vobs;
  // Open read snapshot scopes, and the connections that joined them (each is still open).
  int snapshot_depth = 0;
  std::vector<SqliteDb*> joined;
  // The number of the open scope (0: none), and the connections of other files kept for it, by path.
  unsigned long long scope = 0;
  unsigned long long last_scope = 0;
  struct Kept {
    dev_t device;
    ino_t inode;
    std::shared_ptr<SqliteDb> db;
  };
  std::map<std::string, Kept> kept;
  // The repository connection asked for last, by its storage (a listing asks thousands of times in a row).
  std::string last_storage;
  SqliteDb* last_vob = nullptr;
};

// A repository's names by folder: for each element, its folder and its name (the object row's), kept by
// triggers as elements are made, moved, renamed and removed, so that a name is looked up in its folder by one
// index instead of among every object of that name in the repository (a "Makefile" in each of a thousand
// folders). A repository made before the table is filled once, in the transaction that makes it, so that no
// element made meanwhile by another process is missed.
const char* const kVobChildNames = R"(
BEGIN IMMEDIATE;
CREATE TABLE IF NOT EXISTS child_name (
  element INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS child_name_in_folder ON child_name (parent, name);
CREATE TRIGGER IF NOT EXISTS child_name_element_insert AFTER INSERT ON element BEGIN
  INSERT INTO child_name (element, parent, name)
    SELECT NEW.dbid, NEW.parent, o.name FROM object o WHERE o.dbid = NEW.dbid;
END;
CREATE TRIGGER IF NOT EXISTS child_name_object_insert AFTER INSERT ON object BEGIN
  INSERT INTO child_name (element, parent, name)
    SELECT NEW.dbid, e.parent, NEW.name FROM element e WHERE e.dbid = NEW.dbid;
END;
CREATE TRIGGER IF NOT EXISTS child_name_element_move AFTER UPDATE OF dbid, parent ON element BEGIN
  DELETE FROM child_name WHERE element = OLD.dbid;
  INSERT INTO child_name (element, parent, name)
    SELECT NEW.dbid, NEW.parent, o.name FROM object o WHERE o.dbid = NEW.dbid;
END;
CREATE TRIGGER IF NOT EXISTS child_name_object_rename AFTER UPDATE OF dbid, name ON object BEGIN
  DELETE FROM child_name WHERE element = OLD.dbid;
  INSERT INTO child_name (element, parent, name)
    SELECT NEW.dbid, e.parent, NEW.name FROM element e WHERE e.dbid = NEW.dbid;
END;
CREATE TRIGGER IF NOT EXISTS child_name_element_delete AFTER DELETE ON element BEGIN
  DELETE FROM child_name WHERE element = OLD.dbid;
END;
CREATE TRIGGER IF NOT EXISTS child_name_object_delete AFTER DELETE ON object BEGIN
  DELETE FROM child_name WHERE element = OLD.dbid;
END;
INSERT INTO child_name (element, parent, name)
  SELECT e.dbid, e.parent, o.name FROM element e JOIN object o ON o.dbid = e.dbid
  WHERE NOT EXISTS (SELECT 1 FROM child_name);
COMMIT;
)";

// The site's counter of writes of view rows (view_generation_of_site in site_db.h): every view row made,
// changed or removed raises it. It starts at a random value, so that a site made again at the same place does
// not meet a counter of the one before.
const char* const kSiteViewGeneration = R"(
BEGIN IMMEDIATE;
CREATE TABLE IF NOT EXISTS view_generation (id INTEGER PRIMARY KEY CHECK (id = 1), value INTEGER NOT NULL);
INSERT OR IGNORE INTO view_generation (id, value) VALUES (1, random() & 4611686018427387903);
CREATE TRIGGER IF NOT EXISTS view_generation_insert AFTER INSERT ON view BEGIN
  UPDATE view_generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS view_generation_update AFTER UPDATE ON view BEGIN
  UPDATE view_generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS view_generation_delete AFTER DELETE ON view BEGIN
  UPDATE view_generation SET value = value + 1 WHERE id = 1;
END;
COMMIT;
)";

// A repository's counter of the changes that can alter a stream's generated rules (rules_generation_of in
// site_db.h): a name or a folder of an object changed, an element moved, a branch or a version changed or
// removed, and in a project repository (oxa_model.cpp) any row of its streams, components, baselines and
// their versions, foundations and recommended baselines. Rows made in a repository's model (checkouts,
// check-ins, new elements) leave it: they change no rule a stream generated before. It starts at a random
// value, so that a repository made again at the same place does not meet a counter of the one before.
const char* const kVobRulesGeneration = R"(
BEGIN IMMEDIATE;
CREATE TABLE IF NOT EXISTS rules_generation (id INTEGER PRIMARY KEY CHECK (id = 1), value INTEGER NOT NULL);
INSERT OR IGNORE INTO rules_generation (id, value) VALUES (1, random() & 4611686018427387903);
CREATE TRIGGER IF NOT EXISTS rules_generation_object_rename AFTER UPDATE OF dbid, name ON object BEGIN
  UPDATE rules_generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS rules_generation_object_delete AFTER DELETE ON object BEGIN
  UPDATE rules_generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS rules_generation_element_move AFTER UPDATE OF dbid, parent ON element BEGIN
  UPDATE rules_generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS rules_generation_element_delete AFTER DELETE ON element BEGIN
  UPDATE rules_generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS rules_generation_branch_update AFTER UPDATE ON branch BEGIN
  UPDATE rules_generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS rules_generation_branch_delete AFTER DELETE ON branch BEGIN
  UPDATE rules_generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS rules_generation_version_update
  AFTER UPDATE OF dbid, element, branch, number ON version BEGIN
  UPDATE rules_generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS rules_generation_version_delete AFTER DELETE ON version BEGIN
  UPDATE rules_generation SET value = value + 1 WHERE id = 1;
END;
COMMIT;
)";

// The elements whose versions hold each stored content: who may read a content is found from them
// (vob_ver_fopen_data). The triggers keep it for every writer of versions. A version that keeps its
// predecessor's content (an identical check-in) finds its pair there and writes nothing: an index of the
// versions by content took an entry for each, on a page of its own in a large repository. A repository of
// before gets the table from its versions, and its index by content goes.
const char* const kVobContentElements = R"(
BEGIN IMMEDIATE;
CREATE TABLE IF NOT EXISTS content_element (
  content TEXT NOT NULL, element INTEGER NOT NULL, PRIMARY KEY (content, element)) WITHOUT ROWID;
INSERT OR IGNORE INTO content_element (content, element) SELECT content, element FROM version WHERE content <> '';
CREATE TRIGGER IF NOT EXISTS content_element_version_insert AFTER INSERT ON version WHEN new.content <> '' BEGIN
  INSERT OR IGNORE INTO content_element (content, element) VALUES (new.content, new.element);
END;
CREATE TRIGGER IF NOT EXISTS content_element_version_update AFTER UPDATE OF content, element ON version BEGIN
  INSERT OR IGNORE INTO content_element (content, element) SELECT new.content, new.element WHERE new.content <> '';
  DELETE FROM content_element WHERE content = old.content AND element = old.element AND NOT EXISTS (
    SELECT 1 FROM version WHERE element = old.element AND content = old.content);
END;
CREATE TRIGGER IF NOT EXISTS content_element_version_delete AFTER DELETE ON version WHEN old.content <> '' BEGIN
  DELETE FROM content_element WHERE content = old.content AND element = old.element AND NOT EXISTS (
    SELECT 1 FROM version WHERE element = old.element AND content = old.content);
END;
DROP INDEX IF EXISTS version_by_content;
COMMIT;
)";

// Runs a script of the repository's once, when its table is not there yet.
void ensure_table(SqliteDb& db, const char* table, const char* script) {
  {
    SqliteStmt q(db.handle(), "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    q.bind_utf8(1, table);
    if (q.step()) return;
  }
  try {
    db.exec_script(script);
  } catch (...) {
    if (sqlite3_get_autocommit(db.handle()) == 0) db.exec_script("ROLLBACK;");
    throw;
  }
}

// Makes the repository's names by folder where it has none yet.
void ensure_child_names(SqliteDb& db) { ensure_table(db, "child_name", kVobChildNames); }

Connections& connections() {
  static Connections* c = new Connections;
  return *c;
}

std::unique_ptr<SqliteDb> open_wal(const std::string& path, bool create, const char* schema) {
  // Every use of the site's connections holds the site lock: SQLite's own lock would be taken for nothing.
  std::unique_ptr<SqliteDb> db = SqliteDb::open(path, create, SqliteDb::Locking::kCallerSerialises);
  ::chmod(path.c_str(), 0600);
  use_wal_commits(*db);
  if (schema) db->exec_script(schema);
  return db;
}

// A repository's connection, with its schema and its names by folder.
std::unique_ptr<SqliteDb> open_vob_wal(const std::string& path, bool create) {
  std::unique_ptr<SqliteDb> db = open_wal(path, create, kVobSchema);
  ensure_child_names(*db);
  ensure_table(*db, "rules_generation", kVobRulesGeneration);
  ensure_table(*db, "content_element", kVobContentElements);
  return db;
}

// Forgets a connection about to close as a member of the read snapshot.
void leave_snapshot(Connections& c, SqliteDb* db) {
  for (auto it = c.joined.begin(); it != c.joined.end(); ++it) {
    if (*it == db) {
      c.joined.erase(it);
      return;
    }
  }
}

// Drops every connection when the home changed since they were opened. Inside a read snapshot scope the
// home is the one read when the scope began (a listing uses the connections thousands of times).
Connections& current_connections() {
  Connections& c = connections();
  if (c.home.empty() || (c.snapshot_depth == 0 && !home_is(c.home))) {
    // A joined connection of another file outlives the site's own: its snapshot ends here.
    for (SqliteDb* db : c.joined) db->end_read_snapshot();
    c.joined.clear();
    c.last_vob = nullptr;
    c.site.reset();
    c.vobs.clear();
    c.home = home();
  }
  return c;
}

// A connection used while a read snapshot scope is open reads in the snapshot from then on; after a
// change ended its snapshot, the next use starts another.
SqliteDb& in_snapshot(Connections& c, SqliteDb& db) {
  if (c.snapshot_depth == 0) return db;
  if (std::find(c.joined.begin(), c.joined.end(), &db) == c.joined.end()) {
    db.begin_read_snapshot();
    c.joined.push_back(&db);
  } else if (!db.in_read_snapshot()) {
    db.resume_read_snapshot();
  }
  return db;
}

// A repository storage path as stored ("vobs/<name>"), refused when it could leave the home.
std::string checked_storage(const std::string& storage) {
  if (storage.empty() || storage[0] == '/' || storage.find("..") != std::string::npos)
    throw VcsError(TBS_ST_INVALID, "repository storage outside the home");
  return storage;
}

}  // namespace

std::recursive_mutex& site_mutex() {
  static std::recursive_mutex* m = new std::recursive_mutex;
  return *m;
}

int vcs_call_failed(const char* name, const std::exception* error) {
  // Index -1: the catalogue argument is the format.
  tbs_log_int_error("vcstore", "%s: %s", -1, __FILE__, __LINE__, name ? name : "",
                    error ? error->what() : "unknown failure");
  return TBS_ST_ERROR;
}

void after_change(const char* name, const std::function<void()>& steps) {
  std::string text;
  try {
    steps();
    return;
  } catch (const VcsBrokenOff&) {
    throw;
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "unknown failure";
  }
  imsg_print(IMSG_KIND_WARNING,
             "%s: the change was made; the copy area follows it when it is next opened (%s).\n",
             IMSG_NO_CATALOGUE, name, text.c_str());
  tbs_log_int_error("vcstore", "%s: after the change: %s", -1, __FILE__, __LINE__, name, text.c_str());
}

SqliteDb& site_db() {
  Connections& c = current_connections();
  if (!c.site) {
    if (existing_site_required()) {
      // A server never makes the site: a home without one is a wrong setting, told once and refused.
      const std::string problem = site_problem();
      if (!problem.empty()) {
        report_site_problem(problem);
        throw VcsError(TBS_ST_NOT_FOUND, problem);
      }
    }
    if (fileutl_mkpath(c.home.c_str(), 0700, 1) != 0) throw VcsError(tbs_errno2status(errno), "no home");
    std::unique_ptr<SqliteDb> site = open_wal(c.home + "/site.db", true, kSiteSchema);
    ensure_table(*site, "view_generation", kSiteViewGeneration);
    c.site = std::move(site);
    c.site_serial = ++c.last_site_serial;
  }
  return in_snapshot(c, *c.site);
}

long long view_generation_of_site() {
  SqliteStmt q(site_db().handle(), "SELECT value FROM view_generation WHERE id = 1");
  if (!q.step()) throw VcsError(TBS_ST_ERROR, "the site has no view counter");
  return q.int64(0);
}

unsigned long long site_connection_serial() {
  site_db();
  return connections().site_serial;
}

long long rules_generation_of(const std::string& storage) {
  SqliteStmt q(vob_meta_db(storage).handle(), "SELECT value FROM rules_generation WHERE id = 1");
  return q.step() ? q.int64(0) : 0;
}

SqliteDb& vob_meta_db(const std::string& storage) {
  Connections& c = current_connections();
  if (c.last_vob != nullptr && storage == c.last_storage) return in_snapshot(c, *c.last_vob);
  std::string key = checked_storage(storage);
  auto found = c.vobs.find(key);
  if (found != c.vobs.end()) {
    c.last_storage = key;
    c.last_vob = found->second.get();
    return in_snapshot(c, *found->second);
  }
  std::string path = c.home + "/" + key + "/meta.db";
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw VcsError(TBS_ST_NOT_FOUND, "repository storage missing");
  std::unique_ptr<SqliteDb> db = open_vob_wal(path, false);
  SqliteDb& result = *db;
  c.vobs[key] = std::move(db);
  // A change of several repositories that a process ended in the middle of is finished first, and again
  // by every write transaction begun on the connection before anything else is written in it: no change of
  // this process lands on a repository that still lacks one another process committed.
  result.set_on_begin([key](SqliteDb& held) { take_noted_changes(key, held, site_db()); });
  settle_multi_commits(key, result, site_db());
  return in_snapshot(c, result);
}

void create_vob_meta_db(const std::string& storage) {
  Connections& c = current_connections();
  std::string folder = c.home + "/" + checked_storage(storage);
  if (fileutl_mkpath(folder.c_str(), 0700, 1) != 0) throw VcsError(tbs_errno2status(errno), "no storage");
  if (fileutl_mkpath((folder + "/contents").c_str(), 0700, 1) != 0)
    throw VcsError(tbs_errno2status(errno), "no storage");
  std::string path = folder + "/meta.db";
  if (::access(path.c_str(), F_OK) == 0) throw VcsError(TBS_ST_INVALID, "repository storage exists");
  c.last_vob = nullptr;
  c.vobs[storage] = open_vob_wal(path, true);
}

void close_vob_meta_db(const std::string& storage) {
  Connections& c = current_connections();
  auto found = c.vobs.find(storage);
  if (found == c.vobs.end()) return;
  leave_snapshot(c, found->second.get());
  if (c.last_vob == found->second.get()) c.last_vob = nullptr;
  c.vobs.erase(found);
}

void begin_site_read_snapshot() {
  Connections& c = connections();
  if (c.snapshot_depth == 0) {
    current_connections();
    c.scope = ++c.last_scope;
  }
  ++c.snapshot_depth;
}

void join_site_read_snapshot(SqliteDb& db) { in_snapshot(connections(), db); }

void leave_site_read_snapshot(SqliteDb& db) {
  Connections& c = connections();
  for (SqliteDb* joined : c.joined) {
    if (joined == &db) {
      db.end_read_snapshot();
      break;
    }
  }
  leave_snapshot(c, &db);
}

void end_site_read_snapshot() {
  Connections& c = connections();
  if (c.snapshot_depth == 0 || --c.snapshot_depth > 0) return;
  for (SqliteDb* db : c.joined) db->end_read_snapshot();
  c.joined.clear();
  // A kept connection a handle still holds closes with the handle.
  c.kept.clear();
  c.scope = 0;
  storecommon::release_snapshot_tables();
}

unsigned long long site_read_snapshot_scope() { return connections().scope; }

std::shared_ptr<SqliteDb> kept_scope_connection(const std::string& path, dev_t device, ino_t inode) {
  Connections& c = connections();
  auto found = c.kept.find(path);
  if (c.snapshot_depth == 0 || found == c.kept.end() || found->second.device != device ||
      found->second.inode != inode)
    return nullptr;
  return found->second.db;
}

void keep_scope_connection(const std::string& path, dev_t device, ino_t inode, std::shared_ptr<SqliteDb> db) {
  Connections& c = connections();
  if (c.snapshot_depth == 0 || !db) return;
  auto found = c.kept.find(path);
  // A file made anew at the path replaces the one kept: the old connection leaves the snapshot as it goes.
  if (found != c.kept.end() && found->second.db.use_count() == 1) {
    for (SqliteDb* joined : c.joined) {
      if (joined == found->second.db.get()) {
        joined->end_read_snapshot();
        break;
      }
    }
    leave_snapshot(c, found->second.db.get());
  }
  c.kept[path] = Connections::Kept{device, inode, std::move(db)};
}

bool kept_in_scope(const SqliteDb& db) {
  for (const auto& entry : connections().kept)
    if (entry.second.db.get() == &db) return true;
  return false;
}

void close_site_connections() {
  Connections& c = connections();
  c.joined.clear();
  c.kept.clear();
  c.last_vob = nullptr;
  c.site.reset();
  c.vobs.clear();
  c.home.clear();
}

void use_wal_commits(SqliteDb& db) {
  db.exec_script("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
  sqlite3_busy_timeout(db.handle(), lock_wait_ms());
}

int lock_wait_ms() { return static_cast<int>(kLockWait.value() * 1000); }

std::string site_setting(const char* name) {
  SqliteStmt q(site_db().handle(), "SELECT value FROM setting WHERE name = ?1");
  q.bind_utf8(1, name);
  return q.step() ? q.utf8(0) : std::string();
}

void set_site_setting(const char* name, const std::string& value) {
  SqliteStmt q(site_db().handle(),
               "INSERT INTO setting (name, value) VALUES (?1, ?2) "
               "ON CONFLICT (name) DO UPDATE SET value = excluded.value");
  q.bind_utf8(1, name).bind_utf8(2, value).run();
}

std::string stored_path(const std::string& path) {
  std::string h = home();
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  if (path.size() > h.size() && path.compare(0, h.size(), h) == 0 && path[h.size()] == '/')
    return path.substr(h.size() + 1);
  return path;
}

std::string absolute_path(const std::string& stored) {
  if (!stored.empty() && stored[0] == '/') return stored;
  std::string h = home();
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  return h + "/" + stored;
}

// Read once for a read snapshot scope (one request): every event the request records names the host.
std::string site_host() {
  static auto* kept = new std::pair<unsigned long long, std::string>(0, std::string());
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  const unsigned long long scope = site_read_snapshot_scope();
  if (scope != 0 && kept->first == scope) return kept->second;
  char name[256] = {0};
  const std::string host = ::gethostname(name, sizeof name - 1) != 0 || !name[0] ? "localhost" : name;
  if (scope != 0) *kept = {scope, host};
  return host;
}

long long site_now() { return static_cast<long long>(std::time(nullptr)); }

}  // namespace vcstore
