/*
 * Keeps the objects of a project repository (folders, projects, streams, components, timelines,
 * baselines, activities) as rows of the repository's metadata database and hands them back as row
 * structs. An object has a row in `object` for its name and owner and one in `oxa` under the same
 * dbid for its kind, title and parent; kinds with data of their own have a further table keyed by
 * that dbid. The making functions check the kinds of the dbids they get, then write inside one
 * MetaChange that is committed last. Several readers and setters do not call ensure_oxa, so it
 * must have run on the connection before them. Rows refer to one another by bare dbids with 0 for
 * none, so removals have to clear the dependent tables by hand.
 */
#include "platform/vcstore/oxa/oxa_model.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/vob/meta_change.h"
#include "platform/vcstore/vob/vob_model.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <sstream>

namespace vcstore {

// ensure_oxa finds the root folder by this name and remove_oxa refuses a folder that has it. With
// another value, a repository that already has a root folder would be given a second one.
const char* const kRootFolder = "RootFolder";

namespace {

// The statements are all IF NOT EXISTS, so running the script again on a later connection keeps
// what is there; for the same reason an edit to a table's columns here does not reach a repository
// that already has the table. The triggers fire once a row: a baseline made with 3 distinct
// versions on an existing timeline raises the counter by 4, one for the baseline and three for its
// versions. A new table that the generated rules read needs its own three triggers, or kept rules
// would outlive a change to it.
const char* const kOxaSchema = R"(
CREATE TABLE IF NOT EXISTS oxa (
  dbid INTEGER PRIMARY KEY REFERENCES object(dbid), kind INTEGER NOT NULL, title TEXT NOT NULL,
  parent INTEGER NOT NULL, locked INTEGER NOT NULL DEFAULT 0, UNIQUE (kind, dbid));
CREATE INDEX IF NOT EXISTS oxa_by_parent ON oxa (parent, kind, dbid);
CREATE TABLE IF NOT EXISTS project (
  dbid INTEGER PRIMARY KEY, single_stream INTEGER NOT NULL, zr_status INTEGER NOT NULL,
  rec_level TEXT NOT NULL, bl_template TEXT NOT NULL, integration INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS project_component (
  project INTEGER NOT NULL, component INTEGER NOT NULL, PRIMARY KEY (project, component));
CREATE TABLE IF NOT EXISTS policy (
  project INTEGER NOT NULL, number INTEGER NOT NULL, enabled INTEGER NOT NULL, PRIMARY KEY (project, number));
CREATE TABLE IF NOT EXISTS stream_policy (
  stream INTEGER NOT NULL, number INTEGER NOT NULL, enabled INTEGER NOT NULL, PRIMARY KEY (stream, number));
CREATE TABLE IF NOT EXISTS stream (
  dbid INTEGER PRIMARY KEY, project INTEGER NOT NULL, parent INTEGER NOT NULL, integration INTEGER NOT NULL,
  deliver_target INTEGER NOT NULL, read_only INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS component (
  dbid INTEGER PRIMARY KEY, root_vob TEXT NOT NULL, root_element INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS timeline (
  dbid INTEGER PRIMARY KEY, component INTEGER NOT NULL, stream INTEGER NOT NULL, based_on INTEGER NOT NULL,
  UNIQUE (stream, component));
CREATE TABLE IF NOT EXISTS baseline (
  dbid INTEGER PRIMARY KEY, component INTEGER NOT NULL, stream INTEGER NOT NULL, timeline INTEGER NOT NULL,
  level TEXT NOT NULL, label_status INTEGER NOT NULL, import INTEGER NOT NULL, initial INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS baseline_version (
  baseline INTEGER NOT NULL, version INTEGER NOT NULL, PRIMARY KEY (baseline, version));
CREATE TABLE IF NOT EXISTS baseline_dependency (
  baseline INTEGER NOT NULL, depends_on INTEGER NOT NULL, PRIMARY KEY (baseline, depends_on));
CREATE TABLE IF NOT EXISTS foundation (
  stream INTEGER NOT NULL, baseline INTEGER NOT NULL, PRIMARY KEY (stream, baseline));
CREATE TABLE IF NOT EXISTS recommended (
  stream INTEGER NOT NULL, baseline INTEGER NOT NULL, PRIMARY KEY (stream, baseline));
CREATE TABLE IF NOT EXISTS change_set (
  activity INTEGER NOT NULL, vob TEXT NOT NULL, version INTEGER NOT NULL, PRIMARY KEY (activity, vob, version));
CREATE INDEX IF NOT EXISTS change_set_by_version ON change_set (vob, version);
CREATE TABLE IF NOT EXISTS binding (
  activity INTEGER PRIMARY KEY, userdb TEXT NOT NULL, dbset TEXT NOT NULL, record_type TEXT NOT NULL,
  display_name TEXT NOT NULL, UNIQUE (userdb, display_name));
CREATE TABLE IF NOT EXISTS integration (
  stream INTEGER PRIMARY KEY, kind INTEGER NOT NULL, source INTEGER NOT NULL, target_stream INTEGER NOT NULL,
  target_view TEXT NOT NULL, posted INTEGER NOT NULL, step INTEGER NOT NULL, pending TEXT NOT NULL,
  state TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS project_binding (
  project INTEGER PRIMARY KEY, userdb TEXT NOT NULL, dbset TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS baseline_plevel (baseline INTEGER PRIMARY KEY, level TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS baseline_labeling (baseline INTEGER PRIMARY KEY, status INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS baseline_awaiting_labelling (
  baseline INTEGER PRIMARY KEY, pid INTEGER NOT NULL);
-- Every change of the rows a stream's generated rules read raises the repository's rules counter.
CREATE TRIGGER IF NOT EXISTS rules_generation_stream_insert AFTER INSERT ON stream BEGIN
  UPDATE rules_generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS rules_generation_stream_update AFTER UPDATE ON stream BEGIN
  UPDATE rules_generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS rules_generation_stream_delete AFTER DELETE ON stream BEGIN
  UPDATE rules_generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS rules_generation_component_insert AFTER INSERT ON component BEGIN
  UPDATE rules_generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS rules_generation_component_update AFTER UPDATE ON component BEGIN
  UPDATE rules_generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS rules_generation_component_delete AFTER DELETE ON component BEGIN
  UPDATE rules_generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS rules_generation_baseline_insert AFTER INSERT ON baseline BEGIN
  UPDATE rules_generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS rules_generation_baseline_update AFTER UPDATE ON baseline BEGIN
  UPDATE rules_generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS rules_generation_baseline_delete AFTER DELETE ON baseline BEGIN
  UPDATE rules_generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS rules_generation_baseline_version_insert AFTER INSERT ON baseline_version BEGIN
  UPDATE rules_generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS rules_generation_baseline_version_update AFTER UPDATE ON baseline_version BEGIN
  UPDATE rules_generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS rules_generation_baseline_version_delete AFTER DELETE ON baseline_version BEGIN
  UPDATE rules_generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS rules_generation_foundation_insert AFTER INSERT ON foundation BEGIN
  UPDATE rules_generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS rules_generation_foundation_update AFTER UPDATE ON foundation BEGIN
  UPDATE rules_generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS rules_generation_foundation_delete AFTER DELETE ON foundation BEGIN
  UPDATE rules_generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS rules_generation_recommended_insert AFTER INSERT ON recommended BEGIN
  UPDATE rules_generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS rules_generation_recommended_update AFTER UPDATE ON recommended BEGIN
  UPDATE rules_generation SET value = value + 1 WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS rules_generation_recommended_delete AFTER DELETE ON recommended BEGIN
  UPDATE rules_generation SET value = value + 1 WHERE id = 1;
END;
)";

sqlite3* db_of(const VobRecord& r) { return vob_meta_db(r.storage).handle(); }

// Collects the first column of a query whose one parameter is ?1, in the query's own order. An
// unknown key gives an empty vector, just as a known key without rows does.
std::vector<long long> ids(sqlite3* db, const char* sql, long long key) {
  SqliteStmt q(db, sql);
  q.bind(1, key);
  std::vector<long long> out;
  while (q.step()) out.push_back(q.int64(0));
  return out;
}

// A statement may use ?1 more than once, as the deletion from baseline_dependency does for both of
// its columns.
void run(sqlite3* db, const char* sql, long long a) {
  SqliteStmt q(db, sql);
  q.bind(1, a).run();
}

// The values go to ?1 and ?2 by number, not by where they stand in the text: set_oxa_locked has ?2
// before ?1 in its SQL and still passes the dbid first.
void run(sqlite3* db, const char* sql, long long a, long long b) {
  SqliteStmt q(db, sql);
  q.bind(1, a).bind(2, b).run();
}

// The object and oxa rows of a new Oxa object owned by the identity in force.
long long insert_oxa(const VobRecord& r, int kind, const std::string& name, long long parent,
                     const std::string& owner_override = std::string(),
                     const std::string& comment = std::string()) {
  // The checks come before the first insert, so a refused name writes nothing here. Callers run
  // this inside a MetaChange, because the object row, the oxa row and the event belong together.
  check_oxa_name(name);
  // A name is unique within its kind, not across kinds: a stream and a project may both be called
  // "web". The oxa table has no constraint for this rule, so new objects have to come through this
  // function.
  if (find_oxa(r, kind, name)) throw VcsError(TBS_ST_INVALID, "Oxa object name taken");
  Identity me = current_identity();
  // An owner given by the caller stands in for a missing identity; ensure_oxa needs that to make
  // the root folder for a process without a site user.
  if (!me.known && owner_override.empty()) throw VcsError(TBS_ST_PERMISSION_DENIED, "no site user");
  std::string owner = owner_override.empty() ? me.login : owner_override;
  // Baselines have an mtype of their own; the other kinds share one and are told apart by the kind
  // stored in the `type` column. oxa_kind_of reads this pair back, so the two must change
  // together.
  int mtype = kind == kOxaBaseline ? kMtypeBaseline : kMtypeOxaObject;
  SqliteStmt o(
      db_of(r),
      "INSERT INTO object (oid, mtype, name, type, owner, grp, mode) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  o.bind_utf8(1, new_uuid_text()).bind(2, mtype).bind_utf8(3, name).bind(4, kind).bind_utf8(5, owner);
  o.bind_utf8(6, me.known ? me.primary_group : r.group).bind(7, 0644).run();
  // Read at once, because a later insert on the connection would replace it; the oxa row must get
  // the dbid of the object row just made.
  long long dbid = vob_meta_db(r.storage).last_insert_id();
  SqliteStmt x(db_of(r), "INSERT INTO oxa (dbid, kind, title, parent) VALUES (?1, ?2, ?3, ?4)");
  // The title starts as a copy of the name; make_activity replaces it when it is given one.
  x.bind(1, dbid).bind(2, kind).bind_utf8(3, name).bind(4, parent).run();
  add_event(r, dbid, kEventCreate, comment);
  return dbid;
}

// A missing object and one of another kind give the same error, so a caller cannot tell them apart
// by the status.
void require_kind(const VobRecord& r, long long dbid, int kind) {
  OxaRow row;
  if (!find_oxa_row(r, dbid, row) || row.kind != kind) throw VcsError(TBS_ST_NOT_FOUND, "no such Oxa object");
}

// Signal 0 delivers nothing and only asks whether the process exists. Only ESRCH counts as gone:
// EPERM means a live process of another user. Zero and negative pids are kept from kill, where
// they would address process groups, and the process itself is not asked about.
bool process_gone(long long pid) {
  return pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Takes away the baselines whose making process ended before their labelling (see await_labelling), with
// every row that names them.
void remove_unlabelled_baselines(const VobRecord& r) {
  std::vector<long long> gone;
  {
    // The dead makers' baselines are gathered first, and the block closes this statement before
    // the deletions below touch the table it reads.
    SqliteStmt q(db_of(r), "SELECT baseline, pid FROM baseline_awaiting_labelling ORDER BY baseline");
    while (q.step())
      if (process_gone(q.int64(1))) gone.push_back(q.int64(0));
  }
  // With nothing left behind, which is the ordinary case, no change is opened at all.
  if (gone.empty()) return;
  MetaChange t(r);
  // The oxa row goes before the object row it references. The waiting row goes in the same change
  // as the rest, so a baseline cannot lose its mark while its other rows stay. Deleting the
  // foundation, recommended and version rows also raises the rules counter, which makes streams'
  // kept rules be generated anew.
  for (long long baseline : gone)
    for (const char* sql :
         {"DELETE FROM baseline_version WHERE baseline = ?1",
          "DELETE FROM baseline_dependency WHERE baseline = ?1 OR depends_on = ?1",
          "DELETE FROM foundation WHERE baseline = ?1", "DELETE FROM recommended WHERE baseline = ?1",
          "DELETE FROM baseline_plevel WHERE baseline = ?1",
          "DELETE FROM baseline_labeling WHERE baseline = ?1", "DELETE FROM baseline WHERE dbid = ?1",
          "DELETE FROM oxa WHERE dbid = ?1", "DELETE FROM event WHERE object = ?1",
          "DELETE FROM attribute WHERE object = ?1", "DELETE FROM lock WHERE object = ?1",
          "DELETE FROM object WHERE dbid = ?1",
          "DELETE FROM baseline_awaiting_labelling WHERE baseline = ?1"})
      run(db_of(r), sql, baseline);
  t.commit();
}

}  // namespace

// Names are put into selectors such as "baseline:NAME@TAG", and a stream's name becomes a branch
// name in paths such as "/trunk/NAME", so the separators of both and blanks are refused. The limit
// of 255 is in bytes, not characters.
void check_oxa_name(const std::string& name) {
  if (name.empty() || name.size() > 255 || name.find_first_of("@:\\/\n\t ") != std::string::npos)
    throw VcsError(TBS_ST_INVALID, "bad Oxa object name");
}

// Returns the root folder's dbid, which serves as the parent of a top-level folder or project.
long long ensure_oxa(const VobRecord& r) {
  SqliteDb& db = vob_meta_db(r.storage);
  // The schema is applied and the root folder found once per connection: the root folder is never removed.
  long long root = 0;
  if (db.recall("oxa root folder", root)) return root;
  // The general model goes first: the script's oxa table references `object`, and its triggers
  // update rules_generation, neither of which the script makes.
  ensure_model(r);
  db.exec_script(kOxaSchema);
  root = find_oxa(r, kOxaFolder, kRootFolder);
  // The root folder has parent 0, where the walk of folder_chain ends, and belongs to the
  // repository's owner rather than to whoever happens to connect first.
  if (!root) {
    MetaChange t(r);
    root = insert_oxa(r, kOxaFolder, kRootFolder, 0, r.owner);
    t.commit();
  }
  // This needs the tables made above. The root is remembered only after it, so if the removal
  // throws, the next call on the connection goes through all the steps again.
  remove_unlabelled_baselines(r);
  db.remember("oxa root folder", root);
  return root;
}

// The join asks for both rows of the object, so a dbid present in only one of the two tables
// counts as not found. `out` is left as it was when the answer is false.
bool find_oxa_row(const VobRecord& r, long long dbid, OxaRow& out) {
  SqliteStmt q(db_of(r),
               "SELECT x.kind, o.name, x.title, o.owner, x.parent, x.locked FROM oxa x JOIN object o "
               "ON o.dbid = x.dbid WHERE x.dbid = ?1");
  q.bind(1, dbid);
  if (!q.step()) return false;
  out.dbid = dbid;
  out.kind = static_cast<int>(q.int64(0));
  out.name = q.utf8(1);
  out.title = q.utf8(2);
  out.owner = q.utf8(3);
  out.parent = q.int64(4);
  out.locked = q.int64(5) != 0;
  return true;
}

// The throwing form of find_oxa_row, for a dbid that has to exist.
OxaRow oxa_row(const VobRecord& r, long long dbid) {
  OxaRow row;
  if (!find_oxa_row(r, dbid, row)) throw VcsError(TBS_ST_NOT_FOUND, "no such Oxa object");
  return row;
}

// 0 can mean "none" because SQLite gives out row ids from 1 up.
long long find_oxa(const VobRecord& r, int kind, const std::string& name) {
  SqliteStmt q(db_of(r),
               "SELECT x.dbid FROM oxa x JOIN object o ON o.dbid = x.dbid WHERE x.kind = ?1 AND o.name = ?2");
  q.bind(1, kind).bind_utf8(2, name);
  return q.step() ? q.int64(0) : 0;
}

namespace {
// One table serves both directions of the mapping. A kind left out of it has no word and is also
// taken by oxa_kind_of for no Oxa object.
const struct {
  int kind;
  const char* word;
} kKindWords[] = {{kOxaBaseline, "baseline"}, {kOxaActivity, "activity"}, {kOxaFolder, "folder"},
                  {kOxaProject, "project"},   {kOxaStream, "stream"},     {kOxaComponent, "component"},
                  {kOxaTimeline, "timeline"}};
}  // namespace

const char* oxa_kind_word(int kind) {
  for (const auto& k : kKindWords)
    if (k.kind == kind) return k.word;
  return nullptr;
}

int oxa_kind_of_word(const std::string& word) {
  for (const auto& k : kKindWords)
    if (word == k.word) return k.kind;
  return 0;
}

// Undoes the mapping of insert_oxa: the mtype alone tells a baseline, while for the shared mtype
// the `type` column is the kind, accepted when it has a word. Other objects of the repository give
// 0.
int oxa_kind_of(int mtype, long long type) {
  if (mtype == kMtypeBaseline) return kOxaBaseline;
  if (mtype != kMtypeOxaObject) return 0;
  return oxa_kind_word(static_cast<int>(type)) ? static_cast<int>(type) : 0;
}

// The parent must be an existing folder, so a top-level folder passes the dbid that ensure_oxa
// returns, not 0.
long long make_folder(const VobRecord& r, const std::string& name, long long parent,
                      const std::string& comment) {
  ensure_oxa(r);
  require_kind(r, parent, kOxaFolder);
  MetaChange t(r);
  long long dbid = insert_oxa(r, kOxaFolder, name, parent, std::string(), comment);
  t.commit();
  return dbid;
}

// The components are checked before the change opens, so one wrong dbid refuses the project before
// anything is written. A component listed twice is stored once.
long long make_project(const VobRecord& r, const std::string& name, long long folder,
                       const std::vector<long long>& mod_components, const std::string& comment) {
  ensure_oxa(r);
  require_kind(r, folder, kOxaFolder);
  for (long long c : mod_components) require_kind(r, c, kOxaComponent);
  MetaChange t(r);
  long long dbid = insert_oxa(r, kOxaProject, name, folder, std::string(), comment);
  // `integration` starts at 0, meaning no integration stream yet; make_stream fills it in when
  // that stream is made, so a project comes before its streams.
  SqliteStmt q(db_of(r),
               "INSERT INTO project (dbid, single_stream, zr_status, rec_level, bl_template, integration) "
               "VALUES (?1, 0, 0, '', '', 0)");
  q.bind(1, dbid).run();
  for (long long c : mod_components)
    run(db_of(r), "INSERT OR IGNORE INTO project_component (project, component) VALUES (?1, ?2)", dbid, c);
  t.commit();
  return dbid;
}

// Makes the stream, its foundation and a timeline for each foundation baseline's component. An
// integration stream also becomes the project's own and gets its foundation as its first
// recommended baselines.
long long make_stream(const VobRecord& r, const std::string& name, long long project, long long parent,
                      bool integration, const std::vector<long long>& foundation_baselines,
                      const std::string& comment) {
  ensure_oxa(r);
  require_kind(r, project, kOxaProject);
  ProjectRow p = project_row(r, project);
  if (integration && p.integration) throw VcsError(TBS_ST_INVALID, "the project has an integration stream");
  if (!integration) {
    // A development stream without a given parent goes under the integration stream. If the
    // project has none yet, parent stays 0 and require_kind throws TBS_ST_NOT_FOUND, so the
    // integration stream has to be made first.
    if (!parent) parent = p.integration;
    require_kind(r, parent, kOxaStream);
    if (stream_row(r, parent).project != project) throw VcsError(TBS_ST_INVALID, "parent of another project");
  }
  for (long long b : foundation_baselines) require_kind(r, b, kOxaBaseline);
  MetaChange t(r);
  // In the oxa table a stream's parent is its project, even when it is a child of another stream;
  // the parent stream is kept in stream.parent alone. remove_oxa has to look in both places
  // because of this.
  long long dbid = insert_oxa(r, kOxaStream, name, project, std::string(), comment);
  SqliteStmt q(db_of(r),
               "INSERT INTO stream (dbid, project, parent, integration, deliver_target, read_only) "
               "VALUES (?1, ?2, ?3, ?4, ?5, 0)");
  // An integration stream is stored with parent and deliver target 0 whatever was passed, which
  // ends the walk of stream_chain. A development stream delivers to its parent at first.
  q.bind(1, dbid).bind(2, project).bind(3, integration ? 0 : parent).bind(4, integration ? 1 : 0);
  q.bind(5, integration ? 0 : parent).run();
  // A foundation holds at most one baseline of a component: a second one, or the same baseline
  // twice, asks for the same timeline name and insert_oxa throws.
  for (long long b : foundation_baselines) {
    run(db_of(r), "INSERT OR IGNORE INTO foundation (stream, baseline) VALUES (?1, ?2)", dbid, b);
    BaselineRow bl = baseline_row(r, b);
    SqliteStmt tl(
        db_of(r),
        "INSERT OR IGNORE INTO timeline (dbid, component, stream, based_on) VALUES (?1, ?2, ?3, ?4)");
    // The name is the stream's name, a dot and the component's dbid, as "dev.42", the form
    // stream_timeline also uses. It passes check_oxa_name as well, so a stream name close to 255
    // bytes leaves no room for the suffix.
    long long timeline = insert_oxa(r, kOxaTimeline, name + "." + std::to_string(bl.component), dbid);
    tl.bind(1, timeline).bind(2, bl.component).bind(3, dbid).bind(4, b).run();
    // A development stream works on a branch of its own name in each component's repository.
    std::string tag;
    component_root(r, bl.component, &tag);
    // The branch type goes into the component's repository, not into this one. A repository that
    // is not found is passed over without an error, and a branch type of that name already there
    // is used as it is.
    VobRecord elements;
    if (!integration && find_vob_by_tag(tag, elements) && !find_type(elements, kMtypeBranchType, name))
      make_type(elements, kMtypeBranchType, name);
  }
  if (integration) {
    // Setting this is what refuses a second integration stream later. `p` is the whole row read
    // earlier, so update_project writes the project's other settings back unchanged.
    p.integration = dbid;
    update_project(r, p);
    set_recommended(r, dbid, foundation_baselines);
  }
  t.commit();
  return dbid;
}

// Makes the component with its main timeline and its initial baseline in one change, so a
// component is not left without them. `root_vob` is the tag of the repository that holds
// `root_element`; that element must already have its first version.
long long make_component(const VobRecord& r, const std::string& name, const std::string& root_vob,
                         long long root_element, const std::string& comment) {
  ensure_oxa(r);
  MetaChange t(r);
  long long dbid = insert_oxa(r, kOxaComponent, name, 0, std::string(), comment);
  SqliteStmt c(db_of(r), "INSERT INTO component (dbid, root_vob, root_element) VALUES (?1, ?2, ?3)");
  c.bind(1, dbid).bind_utf8(2, root_vob).bind(3, root_element).run();
  // Every component has a main timeline (stream 0) where its initial and imported baselines live.
  long long timeline = insert_oxa(r, kOxaTimeline, name + ".main", 0);
  // based_on 0 says that the timeline starts from no baseline. The table's UNIQUE (stream,
  // component) holds a component to one timeline with stream 0.
  SqliteStmt tl(db_of(r), "INSERT INTO timeline (dbid, component, stream, based_on) VALUES (?1, ?2, 0, 0)");
  tl.bind(1, timeline).bind(2, dbid).run();
  // Its initial baseline selects the root folder's first version, so streams can be founded on it.
  long long initial = insert_oxa(r, kOxaBaseline, name + "_INITIAL", 0);
  SqliteStmt b(
      db_of(r),
      "INSERT INTO baseline (dbid, component, stream, timeline, level, label_status, import, initial) "
      "VALUES (?1, ?2, 0, ?3, 'full', 1, 0, 1)");
  b.bind(1, initial).bind(2, dbid).bind(3, timeline).run();
  VobRecord elements;
  if (!find_vob_by_tag(root_vob, elements)) throw VcsError(TBS_ST_NOT_FOUND, "no such repository");
  ensure_model(elements);
  // The first version is number 0 on the main branch, so with a main branch named "trunk" the id
  // looked up is "/trunk/0".
  long long first = version_by_id(elements, root_element, std::string("/") + kMainBranchType + "/0");
  if (!first) throw VcsError(TBS_ST_NOT_FOUND, "the root folder has no first version");
  // The version is a dbid of the component's repository, not of this one. The same number may
  // stand for something else here, so readers must go through the component's root_vob to look it
  // up.
  run(db_of(r), "INSERT INTO baseline_version (baseline, version) VALUES (?1, ?2)", initial, first);
  t.commit();
  return dbid;
}

// With stream 0 the baseline goes on the component's main timeline. The level is stored as given,
// and the versions are taken as dbids of the component's repository; a version listed twice is
// stored once.
long long make_baseline(const VobRecord& r, const std::string& name, long long component, long long stream,
                        const std::string& level, const std::vector<long long>& versions) {
  ensure_oxa(r);
  require_kind(r, component, kOxaComponent);
  if (stream) require_kind(r, stream, kOxaStream);
  MetaChange t(r);
  // Inside the change, because the stream's timeline is made here when the stream has none for
  // this component yet.
  long long timeline = stream ? stream_timeline(r, stream, component, true) : main_timeline(r, component);
  long long dbid = insert_oxa(r, kOxaBaseline, name, stream);
  SqliteStmt q(
      db_of(r),
      "INSERT INTO baseline (dbid, component, stream, timeline, level, label_status, import, initial) "
      "VALUES (?1, ?2, ?3, ?4, ?5, 0, 0, ?6)");
  q.bind(1, dbid).bind(2, component).bind(3, stream).bind(4, timeline).bind_utf8(5, level);
  // A baseline made without a stream is marked initial, so the mark covers every baseline this
  // function puts on a main timeline, not just the first.
  q.bind(6, stream ? 0 : 1).run();
  for (long long v : versions)
    run(db_of(r), "INSERT OR IGNORE INTO baseline_version (baseline, version) VALUES (?1, ?2)", dbid, v);
  t.commit();
  return dbid;
}

// Ties the baseline to this process: if the process ends with the row still there,
// remove_unlabelled_baselines deletes the baseline when another process next sets up a connection.
// Calling it again hands the wait to the calling process.
void await_labelling(const VobRecord& r, long long baseline) {
  run(db_of(r), "INSERT OR REPLACE INTO baseline_awaiting_labelling (baseline, pid) VALUES (?1, ?2)",
      baseline, static_cast<long long>(::getpid()));
}

// Once the row is gone the baseline stays even if its maker ends, so this belongs after the
// labelling is complete. Without a row it does nothing.
void end_awaited_labelling(const VobRecord& r, long long baseline) {
  run(db_of(r), "DELETE FROM baseline_awaiting_labelling WHERE baseline = ?1", baseline);
}

// The activity's parent is its stream. An empty title leaves the name standing as the title.
long long make_activity(const VobRecord& r, const std::string& name, const std::string& title,
                        long long stream, const std::string& comment) {
  ensure_oxa(r);
  require_kind(r, stream, kOxaStream);
  MetaChange t(r);
  long long dbid = insert_oxa(r, kOxaActivity, name, stream, std::string(), comment);
  if (!title.empty()) set_title(r, dbid, title);
  t.commit();
  return dbid;
}

void remove_oxa(const VobRecord& r, long long dbid) {
  // Decided inside the change: an object or a change-set entry made in it meanwhile keeps it.
  MetaChange t(r);
  // Throws for an unknown dbid, so removing the same object twice is an error and not a silent
  // success.
  OxaRow row = oxa_row(r, dbid);
  if (row.kind == kOxaFolder && row.name == kRootFolder) throw VcsError(TBS_ST_INVALID, "the root folder");
  // An activity with a change set is also kept, since deleting it would lose the record of which
  // versions were made for it.
  bool busy = !oxa_children(r, dbid, kOxaFolder).empty() || !oxa_children(r, dbid, kOxaProject).empty() ||
              !oxa_children(r, dbid, kOxaStream).empty() || !oxa_children(r, dbid, kOxaActivity).empty() ||
              (row.kind == kOxaActivity && !change_set(r, dbid).empty());
  // Child streams are not among oxa_children, whose parent is the project, so they are looked up
  // by stream.parent.
  if (row.kind == kOxaStream)
    busy = busy || !ids(db_of(r), "SELECT dbid FROM stream WHERE parent = ?1", dbid).empty();
  if (busy) throw VcsError(TBS_ST_CHECKOUTS_IN_THE_WAY, "the object holds others");
  // The statements run whatever the kind: dbids come from the one object table and are not shared
  // between kinds, so those meant for other kinds match nothing. The condition on ?1 keeps 0 from
  // matching the main timelines, which are stored with stream 0. The object row goes last because
  // the oxa row references it.
  for (const char* sql :
       {"DELETE FROM project WHERE dbid = ?1", "DELETE FROM project_component WHERE project = ?1",
        "DELETE FROM policy WHERE project = ?1", "DELETE FROM stream WHERE dbid = ?1",
        "DELETE FROM stream_policy WHERE stream = ?1", "DELETE FROM binding WHERE activity = ?1",
        "DELETE FROM integration WHERE stream = ?1", "DELETE FROM foundation WHERE stream = ?1",
        "DELETE FROM recommended WHERE stream = ?1",
        "DELETE FROM oxa WHERE dbid = ?1 OR (kind = 62 AND parent = ?1)",
        "DELETE FROM timeline WHERE stream = ?1 AND ?1 <> 0", "DELETE FROM change_set WHERE activity = ?1",
        "DELETE FROM object WHERE dbid = ?1"})
    run(db_of(r), sql, dbid);
  t.commit();
}

// An unknown dbid changes nothing and gives no error. It opens no change of its own, so within a
// caller's change, as in make_activity, it is committed with the rest.
void set_title(const VobRecord& r, long long dbid, const std::string& title) {
  SqliteStmt q(db_of(r), "UPDATE oxa SET title = ?2 WHERE dbid = ?1");
  q.bind(1, dbid).bind_utf8(2, title).run();
}

void set_oxa_locked(const VobRecord& r, long long dbid, bool locked) {
  run(db_of(r), "UPDATE oxa SET locked = ?2 WHERE dbid = ?1", dbid, locked ? 1 : 0);
}

std::vector<long long> oxa_children(const VobRecord& r, long long parent, int kind) {
  // A negative parent asks for all objects of the kind in the repository. Parent 0 is a real value
  // with another meaning: the objects stored without a parent, such as components.
  if (parent < 0) {
    SqliteStmt q(db_of(r), "SELECT dbid FROM oxa WHERE kind = ?1 ORDER BY dbid");
    q.bind(1, kind);
    std::vector<long long> out;
    while (q.step()) out.push_back(q.int64(0));
    return out;
  }
  SqliteStmt q(db_of(r), "SELECT dbid FROM oxa WHERE parent = ?1 AND kind = ?2 ORDER BY dbid");
  q.bind(1, parent).bind(2, kind);
  std::vector<long long> out;
  while (q.step()) out.push_back(q.int64(0));
  return out;
}

ProjectRow project_row(const VobRecord& r, long long project) {
  SqliteStmt q(
      db_of(r),
      "SELECT single_stream, zr_status, rec_level, bl_template, integration FROM project WHERE dbid = ?1");
  q.bind(1, project);
  if (!q.step()) throw VcsError(TBS_ST_NOT_FOUND, "no such project");
  ProjectRow p;
  p.dbid = project;
  p.single_stream = q.int64(0) != 0;
  p.zr_status = static_cast<int>(q.int64(1));
  p.rec_level = q.utf8(2);
  p.bl_template = q.utf8(3);
  p.integration = q.int64(4);
  return p;
}

// Writes every column, so the caller should start from what project_row returned and change the
// fields it means to; a freshly built ProjectRow would overwrite the other settings.
void update_project(const VobRecord& r, const ProjectRow& p) {
  SqliteStmt q(db_of(r),
               "UPDATE project SET single_stream = ?2, zr_status = ?3, rec_level = ?4, bl_template = ?5, "
               "integration = ?6 WHERE dbid = ?1");
  q.bind(1, p.dbid).bind(2, p.single_stream ? 1 : 0).bind(3, p.zr_status).bind_utf8(4, p.rec_level);
  q.bind_utf8(5, p.bl_template).bind(6, p.integration).run();
}

std::vector<long long> project_components(const VobRecord& r, long long project) {
  return ids(db_of(r), "SELECT component FROM project_component WHERE project = ?1 ORDER BY component",
             project);
}

// A policy that was not set and one set to false both read "DISABLED". An unknown project does
// too, with no error.
std::string project_policy(const VobRecord& r, long long project, int policy) {
  SqliteStmt q(db_of(r), "SELECT enabled FROM policy WHERE project = ?1 AND number = ?2");
  q.bind(1, project).bind(2, policy);
  return q.step() && q.int64(0) ? "ENABLED" : "DISABLED";
}

void set_project_policy(const VobRecord& r, long long project, int policy, bool enabled) {
  SqliteStmt q(db_of(r), "INSERT OR REPLACE INTO policy (project, number, enabled) VALUES (?1, ?2, ?3)");
  q.bind(1, project).bind(2, policy).bind(3, enabled ? 1 : 0).run();
}

// The stream's own row decides whenever there is one, even when it says disabled: with the project
// enabled and the stream stored as 0 the answer is "DISABLED". Without a row the project is asked
// directly; parent streams are not consulted.
std::string stream_policy_in_context(const VobRecord& r, long long stream, int policy) {
  SqliteStmt q(db_of(r), "SELECT enabled FROM stream_policy WHERE stream = ?1 AND number = ?2");
  q.bind(1, stream).bind(2, policy);
  if (q.step()) return q.int64(0) ? "ENABLED" : "DISABLED";
  return project_policy(r, stream_row(r, stream).project, policy);
}

// Setting false is not the same as having no setting: it stores a row that goes on overriding the
// project's policy.
void set_stream_policy(const VobRecord& r, long long stream, int policy, bool enabled) {
  SqliteStmt q(db_of(r),
               "INSERT OR REPLACE INTO stream_policy (stream, number, enabled) VALUES (?1, ?2, ?3)");
  q.bind(1, stream).bind(2, policy).bind(3, enabled ? 1 : 0).run();
}

StreamRow stream_row(const VobRecord& r, long long stream) {
  SqliteStmt q(db_of(r),
               "SELECT project, parent, integration, deliver_target, read_only FROM stream WHERE dbid = ?1");
  q.bind(1, stream);
  if (!q.step()) throw VcsError(TBS_ST_NOT_FOUND, "no such stream");
  StreamRow s;
  s.dbid = stream;
  s.project = q.int64(0);
  s.parent = q.int64(1);
  s.integration = q.int64(2) != 0;
  s.deliver_target = q.int64(3);
  s.read_only = q.int64(4) != 0;
  return s;
}

// Starts with the stream itself and goes up to the one with parent 0: for "fix" under "dev" under
// the integration stream the result is those three, in that order. Stream 0 gives an empty chain,
// and a parent met twice throws instead of looping for ever.
std::vector<long long> stream_chain(const VobRecord& r, long long stream) {
  std::vector<long long> chain;
  std::set<long long> met;
  for (long long s = stream; s; s = stream_row(r, s).parent) {
    if (!met.insert(s).second) throw VcsError(TBS_ST_ERROR, "stream parents loop");
    chain.push_back(s);
  }
  return chain;
}

// Leaves the object itself out, unlike stream_chain, and follows the parents in the oxa table: a
// project in folder A under the root gives A, then the root. The set starts with the object, so a
// loop leading back to it is caught too.
std::vector<long long> folder_chain(const VobRecord& r, long long object) {
  std::vector<long long> chain;
  std::set<long long> met{object};
  for (long long f = oxa_row(r, object).parent; f; f = oxa_row(r, f).parent) {
    if (!met.insert(f).second) throw VcsError(TBS_ST_ERROR, "folder parents loop");
    chain.push_back(f);
  }
  return chain;
}

// The result is a dbid of the repository whose tag goes to `root_vob`, so it means nothing without
// that tag. Pass null when the tag is already known.
long long component_root(const VobRecord& r, long long component, std::string* root_vob) {
  SqliteStmt q(db_of(r), "SELECT root_element, root_vob FROM component WHERE dbid = ?1");
  q.bind(1, component);
  if (!q.step()) throw VcsError(TBS_ST_NOT_FOUND, "no such component");
  if (root_vob) *root_vob = q.utf8(1);
  return q.int64(0);
}

std::vector<long long> stream_timelines(const VobRecord& r, long long stream) {
  return ids(db_of(r), "SELECT dbid FROM timeline WHERE stream = ?1 ORDER BY dbid", stream);
}

// Returns 0 for a missing timeline unless `make` is set. Making one takes several inserts, so the
// caller should hold a MetaChange, as make_baseline does.
long long stream_timeline(const VobRecord& r, long long stream, long long component, bool make) {
  SqliteStmt q(db_of(r), "SELECT dbid FROM timeline WHERE stream = ?1 AND component = ?2");
  q.bind(1, stream).bind(2, component);
  if (q.step()) return q.int64(0);
  if (!make) return 0;
  long long timeline =
      insert_oxa(r, kOxaTimeline, oxa_row(r, stream).name + "." + std::to_string(component), stream);
  // A timeline made on demand starts from no baseline, whereas make_stream records the foundation
  // baseline in based_on.
  SqliteStmt tl(db_of(r), "INSERT INTO timeline (dbid, component, stream, based_on) VALUES (?1, ?2, ?3, 0)");
  tl.bind(1, timeline).bind(2, component).bind(3, stream).run();
  return timeline;
}

// make_component makes this timeline with the component, so a missing one is an error here and is
// not made on demand.
long long main_timeline(const VobRecord& r, long long component) {
  SqliteStmt q(db_of(r), "SELECT dbid FROM timeline WHERE stream = 0 AND component = ?1");
  q.bind(1, component);
  if (!q.step()) throw VcsError(TBS_ST_NOT_FOUND, "no main timeline");
  return q.int64(0);
}

long long timeline_component(const VobRecord& r, long long timeline) {
  SqliteStmt q(db_of(r), "SELECT component FROM timeline WHERE dbid = ?1");
  q.bind(1, timeline);
  if (!q.step()) throw VcsError(TBS_ST_NOT_FOUND, "no such timeline");
  return q.int64(0);
}

// In dbid order, so the last entry is the one made latest, since new rows get higher dbids than
// those present.
std::vector<long long> timeline_baselines(const VobRecord& r, long long timeline) {
  return ids(db_of(r), "SELECT dbid FROM baseline WHERE timeline = ?1 ORDER BY dbid", timeline);
}

std::vector<long long> timelines_based_on(const VobRecord& r, long long baseline) {
  return ids(db_of(r), "SELECT dbid FROM timeline WHERE based_on = ?1 ORDER BY dbid", baseline);
}

BaselineRow baseline_row(const VobRecord& r, long long baseline) {
  SqliteStmt q(db_of(r),
               "SELECT component, stream, timeline, level, label_status, import, initial FROM baseline "
               "WHERE dbid = ?1");
  q.bind(1, baseline);
  if (!q.step()) throw VcsError(TBS_ST_NOT_FOUND, "no such baseline");
  BaselineRow b;
  b.dbid = baseline;
  b.component = q.int64(0);
  b.stream = q.int64(1);
  b.timeline = q.int64(2);
  b.level = q.utf8(3);
  b.label_status = static_cast<int>(q.int64(4));
  b.import = q.int64(5) != 0;
  b.initial = q.int64(6) != 0;
  return b;
}

std::vector<long long> baseline_versions(const VobRecord& r, long long baseline) {
  return ids(db_of(r), "SELECT version FROM baseline_version WHERE baseline = ?1 ORDER BY version", baseline);
}

std::vector<long long> baseline_dependencies(const VobRecord& r, long long baseline) {
  return ids(db_of(r), "SELECT depends_on FROM baseline_dependency WHERE baseline = ?1 ORDER BY depends_on",
             baseline);
}

std::vector<long long> foundation(const VobRecord& r, long long stream) {
  return ids(db_of(r), "SELECT baseline FROM foundation WHERE stream = ?1 ORDER BY baseline", stream);
}

std::vector<long long> recommended(const VobRecord& r, long long stream) {
  return ids(db_of(r), "SELECT baseline FROM recommended WHERE stream = ?1 ORDER BY baseline", stream);
}

// The old rows and the new ones change places in one change, so no other connection sees the
// stream between the two. An empty list clears the recommendation. The rules counter rises even
// when the list stays the same: writing 2 baselines over the same 2 raises it by 4.
void set_recommended(const VobRecord& r, long long stream, const std::vector<long long>& baselines) {
  MetaChange t(r);
  run(db_of(r), "DELETE FROM recommended WHERE stream = ?1", stream);
  for (long long b : baselines)
    run(db_of(r), "INSERT OR IGNORE INTO recommended (stream, baseline) VALUES (?1, ?2)", stream, b);
  t.commit();
}

std::vector<ChangeSetEntry> change_set(const VobRecord& r, long long activity) {
  SqliteStmt q(db_of(r), "SELECT vob, version FROM change_set WHERE activity = ?1 ORDER BY vob, version");
  q.bind(1, activity);
  std::vector<ChangeSetEntry> out;
  while (q.step()) out.push_back({q.utf8(0), q.int64(1)});
  return out;
}

// The tag is stored beside the version because version dbids are unique only within one
// repository. Adding an entry that is already there changes nothing.
void add_to_change_set(const VobRecord& r, long long activity, const std::string& vob, long long version) {
  ensure_oxa(r);
  require_kind(r, activity, kOxaActivity);
  SqliteStmt q(db_of(r), "INSERT OR IGNORE INTO change_set (activity, vob, version) VALUES (?1, ?2, ?3)");
  q.bind(1, activity).bind_utf8(2, vob).bind(3, version).run();
}

std::vector<long long> activities_of_version(const VobRecord& r, const std::string& vob, long long version) {
  ensure_oxa(r);
  SqliteStmt q(db_of(r), "SELECT activity FROM change_set WHERE vob = ?1 AND version = ?2 ORDER BY activity");
  q.bind_utf8(1, vob).bind(2, version);
  std::vector<long long> out;
  while (q.step()) out.push_back(q.int64(0));
  return out;
}

std::vector<VobRecord> recording_repositories() {
  std::vector<VobRecord> out;
  for (const VobRecord& r : all_vobs()) {
    // Asks SQLite's own catalogue instead of calling ensure_oxa, which would create the tables in
    // each repository it looked at.
    SqliteStmt oxa(db_of(r), "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'change_set'");
    if (oxa.step()) out.push_back(r);
  }
  return out;
}

// Looks for the first version that a change set or a baseline of some project repository names,
// and stops there. Tag and version are matched together, so version 17 of another repository is no
// match.
bool versions_recorded(const VobRecord& elements, const std::vector<long long>& versions) {
  if (versions.empty()) return false;
  for (const VobRecord& pvob : recording_repositories()) {
    sqlite3* db = db_of(pvob);
    // Both statements are prepared once for a repository and used again for each version, so 3
    // versions cost at most 6 lookups there.
    SqliteStmt in_change_set(db, "SELECT 1 FROM change_set WHERE vob = ?1 AND version = ?2");
    // baseline_version has no repository column; the tag is reached through the baseline's
    // component.
    SqliteStmt in_baseline(
        db,
        "SELECT 1 FROM baseline_version v JOIN baseline b ON b.dbid = v.baseline "
        "JOIN component c ON c.dbid = b.component WHERE c.root_vob = ?1 AND v.version = ?2");
    for (long long version : versions) {
      for (SqliteStmt* q : {&in_change_set, &in_baseline}) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        q->reset();
        q->bind_utf8(1, elements.tag).bind(2, version);
        if (q->step()) return true;
      }
    }
  }
  return false;
}

// A stream has at most one integration under way: its dbid is the key, so writing again replaces
// the whole row, pending list included.
void write_integration(const VobRecord& r, const IntegrationRow& row) {
  ensure_oxa(r);
  require_kind(r, row.stream, kOxaStream);
  if (row.kind != kIntegrationDeliver && row.kind != kIntegrationRebase)
    throw VcsError(TBS_ST_INVALID, "bad integration kind");
  std::string pending;
  // One line an entry, as "\sample 17". find_integration splits the text at white space, so a tag
  // must not hold blanks.
  for (const ChangeSetEntry& e : row.pending) pending += e.vob + " " + std::to_string(e.version) + "\n";
  SqliteStmt q(
      db_of(r),
      "INSERT OR REPLACE INTO integration (stream, kind, source, target_stream, target_view, posted, "
      "step, pending, state) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  q.bind(1, row.stream).bind(2, row.kind).bind(3, row.source).bind(4, row.target_stream);
  q.bind_utf8(5, row.target_view).bind(6, row.posted ? 1 : 0).bind(7, row.step).bind_utf8(8, pending);
  q.bind_utf8(9, row.state).run();
}

bool find_integration(const VobRecord& r, long long stream, IntegrationRow& out) {
  ensure_oxa(r);
  SqliteStmt q(
      db_of(r),
      "SELECT kind, source, target_stream, target_view, posted, step, pending, state FROM integration "
      "WHERE stream = ?1");
  q.bind(1, stream);
  if (!q.step()) return false;
  // Done only once a row is found, so a false answer leaves the caller's value alone. It also
  // empties the pending list before the loop below appends to it.
  out = IntegrationRow();
  out.stream = stream;
  out.kind = static_cast<int>(q.int64(0));
  out.source = q.int64(1);
  out.target_stream = q.int64(2);
  out.target_view = q.utf8(3);
  out.posted = q.int64(4) != 0;
  out.step = static_cast<int>(q.int64(5));
  std::istringstream lines(q.utf8(6));
  // "\sample 17" and "\docs 4" on two lines give two entries in the order written. Reading stops
  // at a tag with no number after it and keeps the entries before it.
  for (std::string tag; lines >> tag;) {
    long long version = 0;
    if (!(lines >> version)) break;
    out.pending.push_back({tag, version});
  }
  out.state = q.utf8(7);
  return true;
}

// The match is on the text in target_view, so the uuid must be spelled as it was when
// write_integration stored it.
bool integration_for_view(const VobRecord& r, const std::string& view_uuid) {
  ensure_oxa(r);
  SqliteStmt q(db_of(r), "SELECT 1 FROM integration WHERE target_view = ?1");
  q.bind_utf8(1, view_uuid);
  return q.step();
}

void remove_integration(const VobRecord& r, long long stream) {
  ensure_oxa(r);
  run(db_of(r), "DELETE FROM integration WHERE stream = ?1", stream);
}

// A record belongs to one activity at a time. UNIQUE (userdb, display_name) together with OR
// REPLACE means that binding activity 9 to a record held by activity 5 deletes the row of 5, and
// find_binding is then false for 5.
void bind_record(const VobRecord& r, long long activity, const RecordBinding& b) {
  ensure_oxa(r);
  require_kind(r, activity, kOxaActivity);
  SqliteStmt q(db_of(r),
               "INSERT OR REPLACE INTO binding (activity, userdb, dbset, record_type, display_name) "
               "VALUES (?1, ?2, ?3, ?4, ?5)");
  q.bind(1, activity).bind_utf8(2, b.userdb).bind_utf8(3, b.dbset).bind_utf8(4, b.record_type);
  q.bind_utf8(5, b.display_name).run();
}

bool find_binding(const VobRecord& r, long long activity, RecordBinding& out) {
  ensure_oxa(r);
  SqliteStmt q(db_of(r), "SELECT userdb, dbset, record_type, display_name FROM binding WHERE activity = ?1");
  q.bind(1, activity);
  if (!q.step()) return false;
  // The braces fill RecordBinding by position, so the order of the selected columns must follow
  // the order of its members.
  out = {q.utf8(0), q.utf8(1), q.utf8(2), q.utf8(3)};
  return true;
}

// Only the project is the key here, so several projects may name the same database; binding a
// project again replaces what it had.
void bind_project_record(const VobRecord& r, long long project, const std::string& userdb,
                         const std::string& dbset) {
  ensure_oxa(r);
  require_kind(r, project, kOxaProject);
  SqliteStmt q(db_of(r),
               "INSERT OR REPLACE INTO project_binding (project, userdb, dbset) VALUES (?1, ?2, ?3)");
  q.bind(1, project).bind_utf8(2, userdb).bind_utf8(3, dbset).run();
}

bool find_project_binding(const VobRecord& r, long long project, std::string& userdb, std::string& dbset) {
  ensure_oxa(r);
  SqliteStmt q(db_of(r), "SELECT userdb, dbset FROM project_binding WHERE project = ?1");
  q.bind(1, project);
  if (!q.step()) return false;
  userdb = q.utf8(0);
  dbset = q.utf8(1);
  return true;
}

// The reverse of find_binding. The unique pair of userdb and display name allows one row at most,
// and 0 means that no activity holds the record.
long long bound_activity(const VobRecord& r, const std::string& userdb, const std::string& display_name) {
  ensure_oxa(r);
  SqliteStmt q(db_of(r), "SELECT activity FROM binding WHERE userdb = ?1 AND display_name = ?2");
  q.bind_utf8(1, userdb).bind_utf8(2, display_name);
  return q.step() ? q.int64(0) : 0;
}

}  // namespace vcstore
