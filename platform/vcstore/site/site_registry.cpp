#include "platform/vcstore/site/site_registry.h"

#include "platform/storecommon/snapshot_memo.h"
#include "platform/storecommon/snapshot_table.h"
#include "platform/storecommon/sqlite_write_transactions.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/view_events.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

namespace vcstore {
namespace {

bool plain_name(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

const char* const kVobColumns =
    "SELECT id, tag, region, replica_uuid, family_uuid, kind_words, storage, host, global_path, public, "
    "mount_options, comment, owner, grp, mode FROM vob ";

bool read_vob(SqliteStmt& q, VobRecord& out) {
  if (!q.step()) return false;
  out.id = q.int64(0);
  out.tag = q.utf8(1);
  out.region = q.utf8(2);
  out.replica_uuid = q.utf8(3);
  out.family_uuid = q.utf8(4);
  out.kind_words = q.utf8(5);
  out.storage = q.utf8(6);
  out.host = q.utf8(7);
  out.global_path = q.utf8(8);
  out.is_public = q.int64(9) != 0;
  out.mount_options = q.utf8(10);
  out.comment = q.utf8(11);
  out.owner = q.utf8(12);
  out.group = q.utf8(13);
  out.mode = q.int32(14);
  return true;
}

const char* const kViewColumns =
    "SELECT id, uuid, tag, region, host, storage, global_path, kind_words, owner, grp, mode, text_mode, "
    "config_spec, stream, activity, created, accessed, comment FROM view ";

bool read_view(SqliteStmt& q, ViewRecord& out) {
  if (!q.step()) return false;
  out.id = q.int64(0);
  out.uuid = q.utf8(1);
  out.tag = q.utf8(2);
  out.region = q.utf8(3);
  out.host = q.utf8(4);
  out.storage = q.utf8(5);
  out.global_path = q.utf8(6);
  out.kind_words = q.utf8(7);
  out.owner = q.utf8(8);
  out.group = q.utf8(9);
  out.mode = q.int32(10);
  out.text_mode = q.int32(11);
  out.config_spec = q.utf8(12);
  out.stream = q.utf8(13);
  out.activity = q.utf8(14);
  out.created = q.int64(15);
  out.accessed = q.int64(16);
  out.comment = q.utf8(17);
  return true;
}

// A registry row found by one column's value (`key`, the ?1 of the `where` clause after `columns`), kept in
// `kept` for the site's read snapshot, found or not.
template <class Kept, class Record>
bool kept_row(Kept& kept, const std::string& key, const char* columns, const char* where,
              bool (*read)(SqliteStmt&, Record&), Record& out) {
  SqliteDb& db = site_db();
  if (const std::pair<bool, Record>* found = kept.find(db, key)) {
    if (found->first) out = found->second;
    return found->first;
  }
  SqliteStmt q(db.handle(), (std::string(columns) + where).c_str());
  q.bind_utf8(1, key);
  Record row;
  const bool found = read(q, row);
  kept.keep(db, key, {found, row});
  if (found) out = row;
  return found;
}

// The view look-ups this process answered last (by tag, uuid or copy-area root), each kept with the site
// connection and the site's view counter read before the row (site_db.h): while both are the same no view row
// changed, so the kept answer (a row or none) holds, and a look-up reads the one counter instead of the row.
// A stream's view holds a config spec of a rule a file, and a request looks its view up several times for
// each item it names. A row read again whose config spec is the text kept before shares that text's object,
// so that what is kept of the text elsewhere (its reading, whether it is in sync with its stream) is still
// found by the object. Nothing read inside a change of this connection is kept: it may be taken back, and the
// counter would then meet the value again with another row.
enum class ViewKey { kTag, kUuid, kStorage };

struct KeptView {
  unsigned long long connection = 0;
  long long generation = 0;
  ViewKey by = ViewKey::kTag;
  std::string key;
  bool found = false;
  ViewRecord record;
};

using ViewMemo = storecommon::SnapshotMemo<std::string, std::pair<bool, ViewRecord>, 4>;

bool find_view(ViewMemo* memo, ViewKey by, const std::string& key, const char* where, ViewRecord& out) {
  SqliteDb& db = site_db();
  if (memo != nullptr) {
    if (const std::pair<bool, ViewRecord>* found = memo->find(db, key)) {
      if (found->first) out = found->second;
      return found->first;
    }
  }
  // The views of the few copy areas a process serves, each found by its three keys.
  constexpr size_t kKeptViews = 12;
  static auto* kept = new std::vector<KeptView>();
  const unsigned long long connection = site_connection_serial();
  const long long generation = view_generation_of_site();
  for (size_t i = 0; i < kept->size(); ++i) {
    const KeptView& k = (*kept)[i];
    if (k.connection != connection || k.generation != generation || k.by != by || k.key != key) continue;
    std::rotate(kept->begin(), kept->begin() + static_cast<std::ptrdiff_t>(i),
                kept->begin() + static_cast<std::ptrdiff_t>(i) + 1);
    if (memo != nullptr) memo->keep(db, key, {kept->front().found, kept->front().record});
    if (kept->front().found) out = kept->front().record;
    return kept->front().found;
  }
  SqliteStmt q(db.handle(), (std::string(kViewColumns) + where).c_str());
  q.bind_utf8(1, key);
  ViewRecord row;
  const bool found = read_view(q, row);
  if (found) {
    for (const KeptView& k : *kept) {
      const SharedText& before = k.record.config_spec;
      if (k.connection == connection && k.found && k.record.id == row.id && before.source() != nullptr &&
          before.str() == row.config_spec.str()) {
        row.config_spec = before;
        break;
      }
    }
  }
  if (memo != nullptr) memo->keep(db, key, {found, row});
  if (!storecommon::holds_write_transaction(db.handle())) {
    if (kept->size() == kKeptViews) kept->pop_back();
    kept->insert(kept->begin(), KeptView{connection, generation, by, key, found, row});
  }
  if (found) out = row;
  return found;
}

}  // namespace

bool region_exists(const std::string& name) {
  SqliteStmt q(site_db().handle(), "SELECT 1 FROM region WHERE name = ?1");
  q.bind_utf8(1, name);
  return q.step();
}

void add_region(const std::string& name, const std::string& comment) {
  if (!plain_name(name)) throw VcsError(TBS_ST_INVALID, "invalid region name");
  if (region_exists(name)) throw VcsError(TBS_ST_INVALID, "region exists");
  SqliteStmt q(site_db().handle(), "INSERT INTO region (name, comment) VALUES (?1, ?2)");
  q.bind_utf8(1, name).bind_utf8(2, comment).run();
}

void check_view_tag(const std::string& tag) {
  if (!plain_name(tag)) throw VcsError(TBS_ST_INVALID, "invalid view tag");
}

std::string checked_vob_tag(const std::string& tag) {
  std::string out;
  size_t i = 0;
  if (tag.empty() || (tag[0] != '\\' && tag[0] != '/')) throw VcsError(TBS_ST_INVALID, "invalid VOB tag");
  while (i < tag.size()) {
    size_t next = tag.find_first_of("\\/", i + 1);
    std::string name = tag.substr(i + 1, next == std::string::npos ? std::string::npos : next - i - 1);
    if (!plain_name(name)) throw VcsError(TBS_ST_INVALID, "invalid VOB tag");
    out += "\\" + name;
    if (next == std::string::npos) break;
    i = next;
  }
  return out;
}

bool find_vob_by_tag(const std::string& tag, VobRecord& out) {
  // Kept for the read snapshot, found or not: a path of a copy area is resolved by trying its leading names
  // as tags, and a request resolves thousands of paths.
  static auto* kept = new storecommon::SnapshotTable<std::string, std::pair<bool, VobRecord>, 4096>();
  return kept_row(*kept, tag, kVobColumns, "WHERE tag = ?1", read_vob, out);
}

bool find_vob_by_replica(const std::string& replica_uuid, VobRecord& out) {
  // Kept for the read snapshot, found or not: the state a request reports for each item names its
  // repository by the replica, several times over.
  static auto* kept = new storecommon::SnapshotMemo<std::string, std::pair<bool, VobRecord>, 4>();
  return kept_row(*kept, replica_uuid, kVobColumns, "WHERE replica_uuid = ?1", read_vob, out);
}

bool find_vob_by_storage(const std::string& storage, VobRecord& out) {
  SqliteStmt q(site_db().handle(), (std::string(kVobColumns) + "WHERE storage = ?1").c_str());
  q.bind_utf8(1, storage);
  return read_vob(q, out);
}

std::vector<VobRecord> all_vobs() {
  // Read once per read snapshot: a walk asks for the list at each version.
  static auto* kept = new storecommon::SnapshotMemo<int, std::vector<VobRecord>, 1>();
  SqliteDb& db = site_db();
  if (const std::vector<VobRecord>* list = kept->find(db, 0)) return *list;
  SqliteStmt q(db.handle(), (std::string(kVobColumns) + "ORDER BY id").c_str());
  std::vector<VobRecord> out;
  for (VobRecord r; read_vob(q, r);) out.push_back(r);
  kept->keep(db, 0, out);
  return out;
}

void insert_vob(VobRecord& r) {
  SqliteStmt q(
      site_db().handle(),
      "INSERT INTO vob (tag, region, replica_uuid, family_uuid, kind_words, storage, host, global_path, "
      "public, mount_options, comment, owner, grp, mode) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
  q.bind_utf8(1, r.tag).bind_utf8(2, r.region).bind_utf8(3, r.replica_uuid).bind_utf8(4, r.family_uuid);
  q.bind_utf8(5, r.kind_words).bind_utf8(6, r.storage).bind_utf8(7, r.host).bind_utf8(8, r.global_path);
  q.bind(9, r.is_public ? 1 : 0).bind_utf8(10, r.mount_options).bind_utf8(11, r.comment);
  q.bind_utf8(12, r.owner).bind_utf8(13, r.group).bind(14, r.mode).run();
  r.id = site_db().last_insert_id();
}

void delete_vob(long long id) {
  SqliteStmt q(site_db().handle(), "DELETE FROM vob WHERE id = ?1");
  q.bind(1, id).run();
}

void update_vob_protection(long long id, const std::string& group, int mode) {
  SqliteStmt q(site_db().handle(), "UPDATE vob SET grp = ?2, mode = ?3 WHERE id = ?1");
  q.bind(1, id).bind_utf8(2, group).bind(3, mode).run();
}

void update_vob_kind_words(long long id, const std::string& kind_words) {
  SqliteStmt q(site_db().handle(), "UPDATE vob SET kind_words = ?2 WHERE id = ?1");
  q.bind(1, id).bind_utf8(2, kind_words).run();
}

void update_vob_region(long long id, const std::string& region) {
  if (!region_exists(region)) throw VcsError(TBS_ST_NOT_FOUND, "no such region");
  SqliteStmt q(site_db().handle(), "UPDATE vob SET region = ?2 WHERE id = ?1");
  q.bind(1, id).bind_utf8(2, region).run();
}

std::vector<VobReplicaRow> all_vob_replica_rows() {
  SqliteStmt q(site_db().handle(),
               "SELECT id, replica_uuid, family_uuid, host, host_path, kind_words FROM vob_replica_entry "
               "ORDER BY id");
  std::vector<VobReplicaRow> out;
  while (q.step()) out.push_back({q.int64(0), q.utf8(1), q.utf8(2), q.utf8(3), q.utf8(4), q.utf8(5)});
  return out;
}

std::vector<VobTagRow> vob_tag_rows(const std::string& region) {
  SqliteStmt q(site_db().handle(),
               "SELECT id, tag, region, replica_uuid, host, global_path, public, mount_options, comment "
               "FROM vob_tag_entry WHERE ?1 = '' OR region = ?1 ORDER BY id");
  q.bind_utf8(1, region);
  std::vector<VobTagRow> out;
  while (q.step()) {
    out.push_back({q.int64(0), q.utf8(1), q.utf8(2), q.utf8(3), q.utf8(4), q.utf8(5), q.int64(6) != 0,
                   q.utf8(7), q.utf8(8)});
  }
  return out;
}

void insert_vob_replica_row(VobReplicaRow& row) {
  SqliteStmt q(site_db().handle(),
               "INSERT INTO vob_replica_entry (replica_uuid, family_uuid, host, host_path, kind_words) "
               "VALUES (?1, ?2, ?3, ?4, ?5)");
  q.bind_utf8(1, row.replica_uuid).bind_utf8(2, row.family_uuid).bind_utf8(3, row.host);
  q.bind_utf8(4, row.host_path).bind_utf8(5, row.kind_words).run();
  row.id = site_db().last_insert_id();
}

void insert_vob_tag_row(VobTagRow& row) {
  row.tag = checked_vob_tag(row.tag);
  if (!region_exists(row.region)) throw VcsError(TBS_ST_NOT_FOUND, "no such region");
  SqliteStmt own(site_db().handle(), "SELECT 1 FROM vob WHERE tag = ?1 AND region = ?2");
  own.bind_utf8(1, row.tag).bind_utf8(2, row.region);
  SqliteStmt further(site_db().handle(), "SELECT 1 FROM vob_tag_entry WHERE tag = ?1 AND region = ?2");
  further.bind_utf8(1, row.tag).bind_utf8(2, row.region);
  if (own.step() || further.step()) throw VcsError(TBS_ST_INVALID, "the region has that tag");
  SqliteStmt q(
      site_db().handle(),
      "INSERT INTO vob_tag_entry (tag, region, replica_uuid, host, global_path, public, mount_options, "
      "comment) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  q.bind_utf8(1, row.tag).bind_utf8(2, row.region).bind_utf8(3, row.replica_uuid).bind_utf8(4, row.host);
  q.bind_utf8(5, row.global_path).bind(6, row.is_public ? 1 : 0).bind_utf8(7, row.mount_options);
  q.bind_utf8(8, row.comment).run();
  row.id = site_db().last_insert_id();
}

void delete_vob_tag_rows(const std::string& replica_uuid) {
  SqliteStmt q(site_db().handle(), "DELETE FROM vob_tag_entry WHERE replica_uuid = ?1");
  q.bind_utf8(1, replica_uuid).run();
}

bool find_view_by_tag(const std::string& tag, ViewRecord& out) {
  return find_view(nullptr, ViewKey::kTag, tag, "WHERE tag = ?1", out);
}

bool find_view_by_uuid(const std::string& uuid, ViewRecord& out) {
  // Kept for the read snapshot too: each call a request makes for an item asks for its view again.
  static auto* kept = new ViewMemo();
  return find_view(kept, ViewKey::kUuid, uuid, "WHERE uuid = ?1", out);
}

bool find_view_by_root(const std::string& root, ViewRecord& out) {
  // Kept for the read snapshot too, found or not: every open of a copy area asks the registry whether the
  // root is its view's storage, and a request opens its area several times for each item.
  static auto* kept = new ViewMemo();
  return find_view(kept, ViewKey::kStorage, stored_path(root), "WHERE storage = ?1", out);
}

void insert_view(ViewRecord& r) {
  SqliteStmt q(
      site_db().handle(),
      "INSERT INTO view (uuid, tag, region, host, storage, global_path, kind_words, owner, grp, mode, "
      "text_mode, config_spec, stream, activity, created, accessed, comment) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)");
  q.bind_utf8(1, r.uuid).bind_utf8(2, r.tag).bind_utf8(3, r.region).bind_utf8(4, r.host);
  q.bind_utf8(5, r.storage).bind_utf8(6, r.global_path).bind_utf8(7, r.kind_words).bind_utf8(8, r.owner);
  q.bind_utf8(9, r.group).bind(10, r.mode).bind(11, r.text_mode).bind_utf8(12, r.config_spec);
  q.bind_utf8(13, r.stream).bind_utf8(14, r.activity).bind(15, r.created).bind(16, r.accessed);
  q.bind_utf8(17, r.comment).run();
  r.id = site_db().last_insert_id();
}

void update_view_config_spec(long long id, const std::string& config_spec) {
  SqliteStmt q(site_db().handle(), "UPDATE view SET config_spec = ?2 WHERE id = ?1");
  q.bind(1, id).bind_utf8(2, config_spec).run();
  record_view_event(id, kViewEventConfigSpec);
}

void update_view_activity(long long id, const std::string& activity) {
  // The row is written only when the activity changes: every write raises the site's counter of written view
  // rows, which makes every server process read its views again.
  SqliteStmt q(site_db().handle(), "UPDATE view SET activity = ?2 WHERE id = ?1 AND activity IS NOT ?2");
  q.bind(1, id).bind_utf8(2, activity).run();
}

void delete_view(long long id) {
  SqliteStmt q(site_db().handle(), "DELETE FROM view WHERE id = ?1");
  q.bind(1, id).run();
  delete_view_events(id);
}

std::string new_uuid_text() {
  // The time leads, as in RFC 9562's version 7: the milliseconds since the epoch fill the first 48 bits and
  // random bits the rest but the version and the variant. Ids made one after another sort together, so a
  // repository's index of object ids takes each new one at its end: with random ids every new object
  // changed a page of its own, and in a large repository those pages were most of what a check-in wrote.
  unsigned char bytes[10];
  size_t done = 0;
  while (done < sizeof bytes) {
    ssize_t n = getrandom(bytes + done, sizeof bytes - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw VcsError(TBS_ST_ERROR, "no random bytes");
    }
    done += static_cast<size_t>(n);
  }
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto count = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  const uint64_t ms = static_cast<uint64_t>(count) & 0xffffffffffffULL;
  tbs_uuid_t u;
  u.time_low = static_cast<uint32_t>(ms >> 16);
  u.time_mid = static_cast<uint16_t>(ms & 0xffff);
  u.time_hi_and_version = static_cast<uint16_t>((((bytes[0] & 0x0f) | 0x70) << 8) | bytes[1]);
  u.clock_seq_hi_and_reserved = static_cast<uint8_t>((bytes[2] & 0x3f) | 0x80);
  u.clock_seq_low = bytes[3];
  for (int i = 0; i < 6; ++i) u.node[i] = bytes[4 + i];
  char text[TBS_UUID_STR_SIZE];
  return tbs_uuid_to_str(&u, text);
}

}  // namespace vcstore
