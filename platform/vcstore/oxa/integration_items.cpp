/*
 * Gathers the versions an integration must merge, stores that plan per stream, and records what
 * has been delivered to each target stream. IntegrationItemSet reduces versions to one item per
 * element and puts folders first; the stored position of each item then serves as the index for
 * set_item_merged. The delivered table marks whole objects, while delivered_version tracks an
 * activity's work version by version, so an activity can count as undelivered again when more work
 * is checked in. Removing a stream's operation clears its plan but keeps both delivery tables.
 */
#include "platform/vcstore/oxa/integration_items.h"

#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/vob/vob_model.h"

namespace vcstore {

namespace {

// The target stream is part of the key in both delivery tables, so one version or object can be
// recorded for several targets.
const char* const kItemSchema = R"(
CREATE TABLE IF NOT EXISTS integration_item (
  stream INTEGER NOT NULL, seq INTEGER NOT NULL, vob TEXT NOT NULL, element INTEGER NOT NULL,
  from_version INTEGER NOT NULL, mtype INTEGER NOT NULL, merged INTEGER NOT NULL, PRIMARY KEY (stream, seq));
CREATE TABLE IF NOT EXISTS integration_source (
  stream INTEGER NOT NULL, seq INTEGER NOT NULL, object INTEGER NOT NULL, PRIMARY KEY (stream, seq));
CREATE TABLE IF NOT EXISTS integration_view (stream INTEGER PRIMARY KEY, previous TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS delivered_version (
  vob TEXT NOT NULL, version INTEGER NOT NULL, target_stream INTEGER NOT NULL,
  PRIMARY KEY (vob, version, target_stream));
CREATE TABLE IF NOT EXISTS delivered (
  object INTEGER NOT NULL, target_stream INTEGER NOT NULL, PRIMARY KEY (object, target_stream));
)";

sqlite3* items_db(const VobRecord& r) {
  ensure_oxa(r);
  SqliteDb& db = vob_meta_db(r.storage);
  db.exec_script(kItemSchema);
  return db.handle();
}

}  // namespace

// Within a branch the version with the highest number is kept, whatever the input order: numbers
// 3, 5, 4 leave 5. A version on another branch than the one held replaces it.
void IntegrationItemSet::add(const VobRecord& holder, const std::vector<long long>& versions) {
  for (long long version : versions) {
    VersionRow v;
    // This test comes before by_element_ is touched, because operator[] would leave an empty item
    // behind for a skipped version. A negative number is a checkout, as checked_in_work treats it.
    if (!find_version_row(holder, version, v) || v.number < 0) continue;
    IntegrationItem& item = by_element_[{holder.tag, v.element}];
    // Zero marks an item that operator[] has just created, with no earlier version to compare.
    if (item.from_version) {
      VersionRow current = version_row(holder, item.from_version);
      if (current.branch == v.branch && current.number >= v.number) continue;
    }
    item.vob = holder.tag;
    item.element = v.element;
    item.from_version = version;
    item.mtype = object_row(holder, v.element).mtype;
  }
}

// Makes two passes over the map. Within the folders and within the rest, the order is by
// repository tag and then element, so the same set gives the same list.
std::vector<IntegrationItem> IntegrationItemSet::ordered() const {
  std::vector<IntegrationItem> items;
  for (const auto& e : by_element_)
    if (e.second.mtype == kMtypeDirElement) items.push_back(e.second);
  for (const auto& e : by_element_)
    if (e.second.mtype != kMtypeDirElement) items.push_back(e.second);
  return items;
}

void write_integration_items(const VobRecord& r, long long stream,
                             const std::vector<IntegrationItem>& items) {
  sqlite3* db = items_db(r);
  // Clears the stream's former list, whose seq values the new rows use again.
  SqliteStmt clear(db, "DELETE FROM integration_item WHERE stream = ?1");
  clear.bind(1, stream).run();
  long long seq = 0;
  for (const IntegrationItem& item : items) {
    SqliteStmt q(db,
                 "INSERT INTO integration_item (stream, seq, vob, element, from_version, mtype, merged) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    q.bind(1, stream).bind(2, seq++).bind_utf8(3, item.vob).bind(4, item.element).bind(5, item.from_version);
    q.bind(6, item.mtype).bind(7, item.merged ? 1 : 0).run();
  }
}

std::vector<IntegrationItem> integration_items(const VobRecord& r, long long stream) {
  SqliteStmt q(items_db(r),
               "SELECT vob, element, from_version, mtype, merged FROM integration_item WHERE stream = ?1 "
               "ORDER BY seq");
  q.bind(1, stream);
  std::vector<IntegrationItem> out;
  while (q.step()) {
    IntegrationItem item;
    item.vob = q.utf8(0);
    item.element = q.int64(1);
    item.from_version = q.int64(2);
    item.mtype = static_cast<int>(q.int64(3));
    item.merged = q.int64(4) != 0;
    out.push_back(item);
  }
  return out;
}

// The position counts from 0 as write_integration_items numbered it, so the caller must use the
// order integration_items returned and not a re-sorted copy.
void set_item_merged(const VobRecord& r, long long stream, size_t index) {
  SqliteStmt q(items_db(r), "UPDATE integration_item SET merged = 1 WHERE stream = ?1 AND seq = ?2");
  q.bind(1, stream).bind(2, static_cast<long long>(index)).run();
}

void write_integration_sources(const VobRecord& r, long long stream, const std::vector<long long>& objects) {
  sqlite3* db = items_db(r);
  SqliteStmt clear(db, "DELETE FROM integration_source WHERE stream = ?1");
  clear.bind(1, stream).run();
  long long seq = 0;
  for (long long object : objects) {
    SqliteStmt q(db, "INSERT INTO integration_source (stream, seq, object) VALUES (?1, ?2, ?3)");
    q.bind(1, stream).bind(2, seq++).bind(3, object).run();
  }
}

std::vector<long long> integration_sources(const VobRecord& r, long long stream) {
  SqliteStmt q(items_db(r), "SELECT object FROM integration_source WHERE stream = ?1 ORDER BY seq");
  q.bind(1, stream);
  std::vector<long long> out;
  while (q.step()) out.push_back(q.int64(0));
  return out;
}

void keep_previous_activity(const VobRecord& r, long long stream, const std::string& activity) {
  // REPLACE keeps one row per stream, so a second call overwrites the first selector.
  SqliteStmt q(items_db(r), "INSERT OR REPLACE INTO integration_view (stream, previous) VALUES (?1, ?2)");
  q.bind(1, stream).bind_utf8(2, activity).run();
}

std::string previous_activity(const VobRecord& r, long long stream) {
  SqliteStmt q(items_db(r), "SELECT previous FROM integration_view WHERE stream = ?1");
  q.bind(1, stream);
  return q.step() ? q.utf8(0) : std::string();
}

void remove_integration_items(const VobRecord& r, long long stream) {
  sqlite3* db = items_db(r);
  SqliteStmt view(db, "DELETE FROM integration_view WHERE stream = ?1");
  view.bind(1, stream).run();
  SqliteStmt items(db, "DELETE FROM integration_item WHERE stream = ?1");
  items.bind(1, stream).run();
  SqliteStmt sources(db, "DELETE FROM integration_source WHERE stream = ?1");
  sources.bind(1, stream).run();
}

void mark_delivered(const VobRecord& r, long long object, long long target_stream) {
  SqliteStmt q(items_db(r), "INSERT OR IGNORE INTO delivered (object, target_stream) VALUES (?1, ?2)");
  q.bind(1, object).bind(2, target_stream).run();
}

bool is_delivered(const VobRecord& r, long long object, long long target_stream) {
  SqliteStmt q(items_db(r), "SELECT 1 FROM delivered WHERE object = ?1 AND target_stream = ?2");
  q.bind(1, object).bind(2, target_stream);
  return q.step();
}

// Entries whose repository or version row cannot be found are left out without an error.
// has_checkout may be null; it is only ever set to true, so the caller must start it at false.
std::vector<ChangeSetEntry> checked_in_work(const VobRecord& r, long long activity, bool* has_checkout) {
  std::vector<ChangeSetEntry> out;
  for (const ChangeSetEntry& e : change_set(r, activity)) {
    VobRecord holder;
    VersionRow v;
    if (!find_vob_by_tag(e.vob, holder) || !find_version_row(holder, e.version, v)) continue;
    if (v.number < 0) {
      if (has_checkout) *has_checkout = true;
      continue;
    }
    out.push_back(e);
  }
  return out;
}

// Marks each checked-in version that a merged item covers: same repository, element and branch,
// and a number not above the merged one. If the activity holds numbers 3, 4 and 6 of an element
// and the item merged 4, then 3 and 4 are marked and 6 stays for a later deliver.
void mark_work_delivered(const VobRecord& r, long long activity, const std::vector<IntegrationItem>& items,
                         long long target_stream) {
  sqlite3* db = items_db(r);
  for (const ChangeSetEntry& e : checked_in_work(r, activity, nullptr)) {
    VobRecord holder;
    if (!find_vob_by_tag(e.vob, holder)) continue;
    const VersionRow v = version_row(holder, e.version);
    for (const IntegrationItem& item : items) {
      if (item.vob != e.vob || item.element != v.element) continue;
      const VersionRow merged = version_row(holder, item.from_version);
      if (merged.branch != v.branch || merged.number < v.number) continue;
      SqliteStmt q(
          db, "INSERT OR IGNORE INTO delivered_version (vob, version, target_stream) VALUES (?1, ?2, ?3)");
      q.bind_utf8(1, e.vob).bind(2, e.version).bind(3, target_stream).run();
    }
  }
}

// One unmarked version is enough for true. An activity with no checked-in versions gives false,
// even if it holds a checkout.
bool has_undelivered_work(const VobRecord& r, long long activity, long long target_stream) {
  sqlite3* db = items_db(r);
  for (const ChangeSetEntry& e : checked_in_work(r, activity, nullptr)) {
    SqliteStmt q(db,
                 "SELECT 1 FROM delivered_version WHERE vob = ?1 AND version = ?2 AND target_stream = ?3");
    q.bind_utf8(1, e.vob).bind(2, e.version).bind(3, target_stream);
    if (!q.step()) return true;
  }
  return false;
}

}  // namespace vcstore
