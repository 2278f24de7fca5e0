#include "platform/vcstore/view/copy_area_record.h"

#include "platform/storecommon/snapshot_memo.h"
#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/vob/vob_model.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vcstore {

std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> names;
  std::string current;
  for (char c : path + "/") {
    if (c == '/' || c == '\\') {
      if (!current.empty() && current != ".") names.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  return names;
}

void record_loaded_in_area(storecommon::SqliteDb& area, const std::string& rel, int kind,
                           const std::string& element_oid, const std::string& version_oid, int rule,
                           long long size, long long mtime, const std::string& checksum) {
  // A row of the same element changes in place without naming the element: a statement that sets the
  // element, even to the value it has, rewrites the row's entry in the index by element, whose entries lie in
  // random order, so in a large copy area each file checked in or out changed a page of its own there.
  {
    SqliteStmt same(area.handle(),
                    "UPDATE loaded SET kind = ?2, version_oid = ?4, rule = ?5, size = ?6, mtime = ?7, "
                    "checksum = ?8 WHERE path = ?1 AND element_oid = ?3");
    same.bind_utf8(1, rel).bind(2, kind).bind_utf8(3, element_oid).bind_utf8(4, version_oid).bind(5, rule);
    same.bind(6, size).bind(7, mtime).bind_utf8(8, checksum).run();
  }
  if (sqlite3_changes(area.handle()) > 0) return;
  SqliteStmt q(
      area.handle(),
      "INSERT INTO loaded (path, kind, element_oid, version_oid, rule, size, mtime, checksum) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT (path) DO UPDATE SET kind = excluded.kind, "
      "element_oid = excluded.element_oid, version_oid = excluded.version_oid, rule = excluded.rule, "
      "size = excluded.size, mtime = excluded.mtime, checksum = excluded.checksum");
  q.bind_utf8(1, rel).bind(2, kind).bind_utf8(3, element_oid).bind_utf8(4, version_oid).bind(5, rule);
  q.bind(6, size).bind(7, mtime).bind_utf8(8, checksum).run();
}

namespace {

// The repositories' tags in the registry's read snapshot; null outside one. A path is resolved by trying its
// leading names as tags, the longest first: asking the registry for each (and keeping each answer, a miss
// for every path of a long list) cost more than the rest of the resolution.
std::shared_ptr<const std::unordered_set<std::string>> registered_tags() {
  using Tags = std::shared_ptr<const std::unordered_set<std::string>>;
  static auto* kept = new storecommon::SnapshotMemo<int, Tags, 2>();
  SqliteDb& db = site_db();
  if (!db.in_read_snapshot()) return nullptr;
  if (const Tags* known = kept->find(db, 0)) return *known;
  auto tags = std::make_shared<std::unordered_set<std::string>>();
  SqliteStmt q(db.handle(), "SELECT tag FROM vob");
  while (q.step()) tags->insert(q.utf8(0));
  kept->keep(db, 0, tags);
  return tags;
}

}  // namespace

bool resolve_area_path(const std::string& rel, VobRecord& vob, long long& element) {
  std::vector<std::string> names = split_path(rel);
  const std::shared_ptr<const std::unordered_set<std::string>> tags = registered_tags();
  for (size_t n = names.size(); n > 0; --n) {
    std::string tag;
    for (size_t i = 0; i < n; ++i) tag += "\\" + names[i];
    if ((tags != nullptr && tags->count(tag) == 0) || !find_vob_by_tag(tag, vob)) continue;
    ensure_model(vob);
    std::string rest;
    for (size_t i = n; i < names.size(); ++i) rest += (rest.empty() ? "" : "/") + names[i];
    element = element_by_path(vob, rest);
    return element != 0;
  }
  return false;
}

ConfigSpec view_config_spec(const ViewRecord& view) { return parse_config_spec(view.config_spec); }

namespace {

std::string note_key(const std::string& root, const char* table) { return root + "\n" + table; }

std::mutex& held_notes_mutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

// The held notes of each area and table (note_key), each id once per hold.
std::unordered_map<std::string, std::vector<long long>>& held_notes() {
  static auto* notes = new std::unordered_map<std::string, std::vector<long long>>;
  return *notes;
}

std::atomic<unsigned long long> g_releases{0};

}  // namespace

HeldAreaNote::HeldAreaNote(const std::string& root, const char* table, long long note)
    : key_(note_key(root, table)), note_(note) {
  std::lock_guard<std::mutex> lock(held_notes_mutex());
  held_notes()[key_].push_back(note_);
}

HeldAreaNote::~HeldAreaNote() {
  {
    std::lock_guard<std::mutex> lock(held_notes_mutex());
    auto found = held_notes().find(key_);
    if (found != held_notes().end()) {
      std::vector<long long>& notes = found->second;
      auto at = std::find(notes.begin(), notes.end(), note_);
      if (at != notes.end()) notes.erase(at);
      if (notes.empty()) held_notes().erase(found);
    }
  }
  ++g_releases;
}

HeldAreaNote::Held::Held(const std::string& root, const char* table) {
  const std::string key = note_key(root, table);
  {
    std::lock_guard<std::mutex> lock(held_notes_mutex());
    auto found = held_notes().find(key);
    if (found != held_notes().end()) notes_ = found->second;
  }
  std::sort(notes_.begin(), notes_.end());
}

bool HeldAreaNote::Held::count(long long note) const {
  return std::binary_search(notes_.begin(), notes_.end(), note);
}

unsigned long long HeldAreaNote::releases() { return g_releases.load(); }

}  // namespace vcstore
