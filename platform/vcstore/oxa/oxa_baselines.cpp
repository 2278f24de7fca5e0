/*
 * Maintains a repository's ordered promotion levels and the level, labeling status and
 * dependencies of its baselines, and answers which baselines a stream stands on. The stored
 * position of a level gives its rank, and a level without a rank cannot be set on a baseline. New
 * dependencies are checked against baseline_closure so that they do not form a cycle. Stream
 * questions combine the foundation with the stream's timelines, and a baseline made on a timeline
 * takes precedence over the foundation's.
 */
#include "platform/vcstore/oxa/oxa_baselines.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/vob/meta_change.h"

#include <algorithm>
#include <set>

namespace vcstore {

namespace {

const char* const kBaselineSchema = R"(
CREATE TABLE IF NOT EXISTS promotion_level (
  pos INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, is_default INTEGER NOT NULL);
)";

sqlite3* db_of(const VobRecord& r) {
  ensure_oxa(r);
  SqliteDb& db = vob_meta_db(r.storage);
  db.exec_script(kBaselineSchema);
  return db.handle();
}

// The statement must take one parameter, ?1, and give an integer in its first column.
std::vector<long long> ids(sqlite3* db, const char* sql, long long key) {
  SqliteStmt q(db, sql);
  q.bind(1, key);
  std::vector<long long> out;
  while (q.step()) out.push_back(q.int64(0));
  return out;
}

bool good_level_name(const std::string& level) {
  return !level.empty() && level.size() <= 255 && level.find_first_of(" \t\n\r,@:\\/") == std::string::npos;
}

}  // namespace

std::vector<std::string> promotion_levels(const VobRecord& r) {
  SqliteStmt q(db_of(r), "SELECT name FROM promotion_level ORDER BY pos");
  std::vector<std::string> out;
  while (q.step()) out.push_back(q.utf8(0));
  return out;
}

std::string default_promotion_level(const VobRecord& r) {
  SqliteStmt q(db_of(r), "SELECT name FROM promotion_level WHERE is_default = 1");
  return q.step() ? q.utf8(0) : std::string();
}

// The whole list is checked before the database is touched, so a bad name, a duplicate or an
// unknown default throws with the stored levels unchanged.
void set_promotion_levels(const VobRecord& r, const std::vector<std::string>& levels,
                          const std::string& default_level) {
  std::set<std::string> seen;
  for (const std::string& level : levels)
    if (!good_level_name(level) || !seen.insert(level).second)
      throw VcsError(TBS_ST_INVALID, "bad promotion level");
  if (!default_level.empty() && !seen.count(default_level))
    throw VcsError(TBS_ST_INVALID, "the default is none of the levels");
  sqlite3* db = db_of(r);
  MetaChange t(r);
  SqliteStmt(db, "DELETE FROM promotion_level").run();
  int pos = 0;
  for (const std::string& level : levels) {
    SqliteStmt q(db, "INSERT INTO promotion_level (pos, name, is_default) VALUES (?1, ?2, ?3)");
    // An empty default_level matches no level, since names cannot be empty, so no row is flagged
    // and default_promotion_level then gives an empty string.
    q.bind(1, pos++).bind_utf8(2, level).bind(3, level == default_level ? 1 : 0).run();
  }
  t.commit();
}

// The rank is the place in the list, from 0; -1 means an unknown level, which
// set_baseline_promotion_level refuses.
int promotion_rank(const VobRecord& r, const std::string& level) {
  const std::vector<std::string> levels = promotion_levels(r);
  auto at = std::find(levels.begin(), levels.end(), level);
  return at == levels.end() ? -1 : static_cast<int>(at - levels.begin());
}

std::string baseline_promotion_level(const VobRecord& r, long long baseline) {
  baseline_row(r, baseline);
  SqliteStmt q(db_of(r), "SELECT level FROM baseline_plevel WHERE baseline = ?1");
  q.bind(1, baseline);
  return q.step() ? q.utf8(0) : std::string();
}

void set_baseline_promotion_level(const VobRecord& r, long long baseline, const std::string& level) {
  baseline_row(r, baseline);
  if (!level.empty() && promotion_rank(r, level) < 0) throw VcsError(TBS_ST_NOT_FOUND, "no such level");
  sqlite3* db = db_of(r);
  // An empty level removes the row, so baseline_promotion_level then finds none and answers with
  // an empty string.
  if (level.empty()) {
    SqliteStmt q(db, "DELETE FROM baseline_plevel WHERE baseline = ?1");
    q.bind(1, baseline).run();
    return;
  }
  SqliteStmt q(db, "INSERT OR REPLACE INTO baseline_plevel (baseline, level) VALUES (?1, ?2)");
  q.bind(1, baseline).bind_utf8(2, level).run();
}

// A stored status wins. Without one the status is derived in order: the initial flag, then a
// label_status of 0, and only then the level, so the level of an initial baseline is not looked
// at.
int labeling_status(const VobRecord& r, long long baseline) {
  BaselineRow row = baseline_row(r, baseline);
  SqliteStmt q(db_of(r), "SELECT status FROM baseline_labeling WHERE baseline = ?1");
  q.bind(1, baseline);
  if (q.step()) return static_cast<int>(q.int64(0));
  if (row.initial) return kLabelInitial;
  if (row.label_status == 0) return kLabelNone;
  return row.level == "incremental" ? kLabelIncremental : kLabelFull;
}

// Writes the status row and the baseline's own columns in one change. Full and incremental also
// set level; other statuses set label_status to 1 and leave level as it was, except kLabelNone,
// which leaves the baseline row untouched.
void set_labeling_status(const VobRecord& r, long long baseline, int status) {
  baseline_row(r, baseline);
  sqlite3* db = db_of(r);
  MetaChange t(r);
  SqliteStmt q(db, "INSERT OR REPLACE INTO baseline_labeling (baseline, status) VALUES (?1, ?2)");
  q.bind(1, baseline).bind(2, status).run();
  if (status == kLabelIncremental || status == kLabelFull) {
    SqliteStmt mark(db, "UPDATE baseline SET label_status = 1, level = ?2 WHERE dbid = ?1");
    mark.bind(1, baseline).bind_utf8(2, status == kLabelFull ? "full" : "incremental").run();
  } else if (status != kLabelNone) {
    SqliteStmt mark(db, "UPDATE baseline SET label_status = 1 WHERE dbid = ?1");
    mark.bind(1, baseline).run();
  }
  t.commit();
}

void add_baseline_dependency(const VobRecord& r, long long baseline, long long depends_on) {
  baseline_row(r, baseline);
  baseline_row(r, depends_on);
  // The closure includes depends_on itself, so a baseline cannot depend on itself either. If 3
  // depends on 2 and 2 on 1, making 1 depend on 3 finds 1 in the closure {3, 2, 1} and throws.
  for (long long b : baseline_closure(r, {depends_on}))
    if (b == baseline) throw VcsError(TBS_ST_INVALID, "a dependency that comes back to the baseline");
  SqliteStmt q(db_of(r), "INSERT OR IGNORE INTO baseline_dependency (baseline, depends_on) VALUES (?1, ?2)");
  q.bind(1, baseline).bind(2, depends_on).run();
}

std::vector<long long> stream_components(const VobRecord& r, long long stream) {
  stream_row(r, stream);
  // The set drops components found by both routes and gives them in ascending order.
  std::set<long long> components;
  for (long long b : foundation(r, stream)) components.insert(baseline_row(r, b).component);
  for (long long t : stream_timelines(r, stream)) components.insert(timeline_component(r, t));
  return std::vector<long long>(components.begin(), components.end());
}

long long stream_foundation_baseline(const VobRecord& r, long long stream, long long component) {
  for (long long b : foundation(r, stream))
    if (baseline_row(r, b).component == component) return b;
  return 0;
}

// A component with neither a timeline baseline nor a foundation baseline adds nothing, so the
// result can be shorter than stream_components.
std::vector<long long> stream_latest_baselines(const VobRecord& r, long long stream) {
  std::vector<long long> out;
  for (long long component : stream_components(r, stream)) {
    long long latest = 0;
    if (long long timeline = stream_timeline(r, stream, component, false)) {
      std::vector<long long> made = timeline_baselines(r, timeline);
      if (!made.empty()) latest = made.back();
    }
    if (!latest) latest = stream_foundation_baseline(r, stream, component);
    if (latest) out.push_back(latest);
  }
  return out;
}

std::vector<long long> streams_using_baseline(const VobRecord& r, long long baseline) {
  baseline_row(r, baseline);
  return ids(db_of(r), "SELECT stream FROM foundation WHERE baseline = ?1 ORDER BY stream", baseline);
}

std::vector<long long> baseline_closure(const VobRecord& r, const std::vector<long long>& baselines) {
  std::vector<long long> out;
  std::set<long long> met;
  for (size_t i = 0; i < baselines.size(); ++i)
    if (met.insert(baselines[i]).second) out.push_back(baselines[i]);
  // The list grows while it is walked, so it goes by index: push_back may move the elements. met
  // lets each baseline in once, so shared or circular dependencies still end.
  for (size_t i = 0; i < out.size(); ++i)
    for (long long d : baseline_dependencies(r, out[i]))
      if (met.insert(d).second) out.push_back(d);
  return out;
}

// With 10, 11, 12 on the timeline, 12 gives 11. The first one, 10, has none before it and falls
// back to the timeline's based_on, or to 0 when the timeline has no row.
long long predecessor_baseline(const VobRecord& r, long long baseline) {
  BaselineRow row = baseline_row(r, baseline);
  long long before = 0;
  for (long long b : timeline_baselines(r, row.timeline)) {
    if (b == baseline) break;
    before = b;
  }
  if (before) return before;
  SqliteStmt q(db_of(r), "SELECT based_on FROM timeline WHERE dbid = ?1");
  q.bind(1, row.timeline);
  return q.step() ? q.int64(0) : 0;
}

}  // namespace vcstore
