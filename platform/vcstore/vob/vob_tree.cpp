#include "platform/vcstore/vob/vob_tree.h"

#include "platform/storecommon/snapshot_memo.h"
#include "platform/storecommon/snapshot_table.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace vcstore;

namespace {

constexpr int kMaxBatch = 100000;

sqlite3* db_of(const VobRecord& r) { return vob_meta_db(r.storage).handle(); }

bool batch_arguments_ok(const unsigned long* cursor, int max, const void* entries, const int* count) {
  return cursor && entries && count && max >= 1 && max <= kMaxBatch;
}

// One batch of a keyed walk: `q` selects the key (column 0) and the entry id (column 1) of the entries from
// a key on (bound by the caller as parameter 2), in key order. Keys are >= 0; the cursor holds the key after
// the last entry handed out, plus one, so that it is never 0 while the walk goes on.
template <class Fill>
void keyed_batch(SqliteStmt& q, unsigned long* cursor, int max, int* count, Fill&& fill) {
  *count = 0;
  unsigned long next = *cursor;
  while (*count < max && q.step()) {
    fill(*count, q);
    next = static_cast<unsigned long>(q.int64(0)) + 2;
    ++*count;
  }
  *cursor = *count == 0 ? 0 : next;
}

// One batch handed out, and the cursor after it.
struct Batch {
  std::vector<vob_dbid_t> entries;
  unsigned long cursor = 0;
};

long long first_key(unsigned long cursor) { return cursor == 0 ? 0 : static_cast<long long>(cursor) - 1; }

// The versions found without sub-branches, and without labels, in the open read snapshot: most versions
// have none, and a walk asks of each.
storecommon::SnapshotTable<vob_dbid_t, bool>& without_sub_branches() {
  static auto* table = new storecommon::SnapshotTable<vob_dbid_t, bool>();
  return *table;
}
storecommon::SnapshotTable<vob_dbid_t, bool>& without_labels() {
  static auto* table = new storecommon::SnapshotTable<vob_dbid_t, bool>();
  return *table;
}

// A walk handed a batch of a branch's versions asks each of them for its sub-branches, labels and links
// next: inside a read snapshot the objects that have any are read here for the batch's span of dbids, a
// few index ranges, and the batch's versions that have none are kept as such. A span that holds too many
// (versions of a branch made among much else) is left to the questions one by one.
void read_ahead(const VobRecord& r, SqliteDb& db, const std::vector<vob_dbid_t>& versions) {
  if (!db.in_read_snapshot() || versions.empty()) return;
  const auto span = std::minmax_element(versions.begin(), versions.end());
  const long long low = static_cast<long long>(*span.first);
  const long long high = static_cast<long long>(*span.second);
  const long long most = 4 * static_cast<long long>(versions.size()) + 64;
  // The objects of the span that have any, or false when there are more than `most`.
  auto having = [&](const char* sql, std::set<long long>& found) {
    SqliteStmt q(db.handle(), sql);
    q.bind(1, low).bind(2, high).bind(3, most + 1);
    while (q.step()) found.insert(q.int64(0));
    return static_cast<long long>(found.size()) <= most;
  };
  std::set<long long> sprouting, labelled, linked_from, linked_to;
  const bool sprouting_known = having(
      "SELECT DISTINCT sprouted_from FROM branch WHERE sprouted_from BETWEEN ?1 AND ?2 LIMIT ?3", sprouting);
  const bool labelled_known =
      having("SELECT DISTINCT version FROM label WHERE version BETWEEN ?1 AND ?2 LIMIT ?3", labelled);
  const bool from_known = having(
      "SELECT DISTINCT from_obj FROM hyperlink WHERE from_obj BETWEEN ?1 AND ?2 LIMIT ?3", linked_from);
  const bool to_known =
      having("SELECT DISTINCT to_obj FROM hyperlink WHERE to_obj BETWEEN ?1 AND ?2 LIMIT ?3", linked_to);
  for (vob_dbid_t version : versions) {
    const long long id = static_cast<long long>(version);
    if (sprouting_known && sprouting.count(id) == 0) without_sub_branches().keep(db, version, true);
    if (labelled_known && labelled.count(id) == 0) without_labels().keep(db, version, true);
    if (from_known && linked_from.count(id) == 0) keep_without_links(r, id, 1);
    if (to_known && linked_to.count(id) == 0) keep_without_links(r, id, 0);
  }
}

}  // namespace

int vob_branch_get_elem(vob_vob_h_t vobh, vob_dbid_t branch, vob_dbid_t* element) {
  if (!element) return TBS_ST_INVALID;
  return with_record("vob_branch_get_elem", vobh, [&](const VobRecord& r) -> int {
    *element = static_cast<vob_dbid_t>(branch_element(r, static_cast<long long>(branch)));
    return 0;
  });
}

int vob_branch_get_ver(vob_vob_h_t vobh, vob_dbid_t branch, long number, vob_dbid_t* version) {
  if (!version) return TBS_ST_INVALID;
  return with_record("vob_branch_get_ver", vobh, [&](const VobRecord& r) -> int {
    const long long found = branch_version(r, static_cast<long long>(branch), number);
    if (found == 0) return TBS_ST_NOT_FOUND;
    *version = static_cast<vob_dbid_t>(found);
    return 0;
  });
}

int vob_branch_get_pred_ver(vob_vob_h_t vobh, vob_dbid_t branch, vob_dbid_t* version) {
  if (!version) return TBS_ST_INVALID;
  *version = 0;
  return with_record("vob_branch_get_pred_ver", vobh, [&](const VobRecord& r) -> int {
    SqliteStmt q(db_of(r), "SELECT sprouted_from FROM branch WHERE dbid = ?1");
    q.bind(1, static_cast<long long>(branch));
    if (!q.step()) return TBS_ST_NOT_FOUND;
    if (q.int64(0) == 0) return TBS_ST_NOT_FOUND;
    *version = static_cast<vob_dbid_t>(q.int64(0));
    return 0;
  });
}

int vob_obj_get_name_ext(vob_vob_h_t vobh, vob_dbid_t dbid, size_t size, char* name) {
  if (!name || size == 0) return TBS_ST_INVALID;
  return with_record("vob_obj_get_name_ext", vobh, [&](const VobRecord& r) -> int {
    const long long id = static_cast<long long>(dbid);
    const ObjectRow row = object_row(r, id);
    std::string text;
    switch (row.mtype) {
      case kMtypeDirElement:
      case kMtypeFileElement:
      case kMtypeSymlink: text = element_path(r, id); break;
      case kMtypeBranch: text = element_path(r, branch_element(r, id)) + "^^" + branch_path(r, id); break;
      case kMtypeDirVersion:
      case kMtypeFileVersion:
        text = element_path(r, version_row(r, id).element) + "^^" + version_id(r, id);
        break;
      default: text = row.name;
    }
    return copy_text_out(text, size, name, TBS_ST_PATH_TOO_LONG);
  });
}

int vob_branch_next_vers(vob_vob_h_t vobh, vob_dbid_t branch, unsigned long* cursor, int max,
                         vob_dbid_t* versions, int* count) {
  if (!batch_arguments_ok(cursor, max, versions, count)) return TBS_ST_INVALID;
  return with_record("vob_branch_next_vers", vobh, [&](const VobRecord& r) -> int {
    const bool first = *cursor == 0;
    SqliteDb& db = vob_meta_db(r.storage);
    SqliteStmt q(db.handle(),
                 "SELECT number, dbid FROM version WHERE branch = ?1 AND number >= ?2 ORDER BY number");
    q.bind(1, static_cast<long long>(branch)).bind(2, first_key(*cursor));
    keyed_batch(q, cursor, max, count, [&](int i, SqliteStmt& row) {
      versions[i] = static_cast<vob_dbid_t>(row.int64(1));
      keep_branch_version(r, static_cast<long long>(branch), row.int64(0), row.int64(1));
    });
    read_ahead(r, db, std::vector<vob_dbid_t>(versions, versions + *count));
    // Only a walk that finds nothing at once asks whether the branch exists (1002 when not).
    if (first && *count == 0) branch_element(r, static_cast<long long>(branch));
    return 0;
  });
}

int vob_ver_next_sub_branches(vob_vob_h_t vobh, vob_dbid_t version, unsigned long* cursor, int max,
                              vob_dbid_t* branches, int* count) {
  if (!batch_arguments_ok(cursor, max, branches, count)) return TBS_ST_INVALID;
  return with_record("vob_ver_next_sub_branches", vobh, [&](const VobRecord& r) -> int {
    // A walk counts a version's sub-branches when it writes the version and walks them afterwards.
    static auto* kept = new storecommon::SnapshotMemo<std::tuple<vob_dbid_t, unsigned long, int>, Batch>();
    storecommon::SnapshotTable<vob_dbid_t, bool>* without = &without_sub_branches();
    SqliteDb& db = vob_meta_db(r.storage);
    if (*cursor == 0 && without->find(db, version) != nullptr) {
      *count = 0;
      return 0;
    }
    const std::tuple<vob_dbid_t, unsigned long, int> key(version, *cursor, max);
    if (const Batch* batch = kept->find(db, key)) {
      std::copy(batch->entries.begin(), batch->entries.end(), branches);
      *count = static_cast<int>(batch->entries.size());
      *cursor = batch->cursor;
      return 0;
    }
    SqliteStmt q(db.handle(),
                 "SELECT dbid, dbid FROM branch WHERE sprouted_from = ?1 AND dbid >= ?2 ORDER BY dbid");
    q.bind(1, static_cast<long long>(version)).bind(2, first_key(*cursor));
    keyed_batch(q, cursor, max, count,
                [&](int i, SqliteStmt& row) { branches[i] = static_cast<vob_dbid_t>(row.int64(1)); });
    if (*count == 0 && std::get<1>(key) == 0)
      without->keep(db, version, true);
    else
      kept->keep(db, key, Batch{std::vector<vob_dbid_t>(branches, branches + *count), *cursor});
    return 0;
  });
}

int vob_ver_next_labels(vob_vob_h_t vobh, vob_dbid_t version, unsigned long* cursor, int max,
                        vob_dbid_t* label_types, int* count) {
  if (!batch_arguments_ok(cursor, max, label_types, count)) return TBS_ST_INVALID;
  return with_record("vob_ver_next_labels", vobh, [&](const VobRecord& r) -> int {
    SqliteDb& db = vob_meta_db(r.storage);
    if (*cursor == 0 && without_labels().find(db, version) != nullptr) {
      *count = 0;
      return 0;
    }
    SqliteStmt q(db.handle(), "SELECT type, type FROM label WHERE version = ?1 AND type >= ?2 ORDER BY type");
    q.bind(1, static_cast<long long>(version)).bind(2, first_key(*cursor));
    keyed_batch(q, cursor, max, count,
                [&](int i, SqliteStmt& row) { label_types[i] = static_cast<vob_dbid_t>(row.int64(1)); });
    return 0;
  });
}

int vob_elem_next_ckouts(vob_vob_h_t vobh, vob_dbid_t element, unsigned long* cursor, int max,
                         vob_ckout_info_t* records, int* count) {
  if (!batch_arguments_ok(cursor, max, records, count)) return TBS_ST_INVALID;
  return with_record("vob_elem_next_ckouts", vobh, [&](const VobRecord& r) -> int {
    if (*cursor == 0) object_row(r, static_cast<long long>(element));
    SqliteStmt q(db_of(r),
                 "SELECT version FROM checkout WHERE element = ?1 AND version >= ?2 ORDER BY version");
    q.bind(1, static_cast<long long>(element)).bind(2, first_key(*cursor));
    std::vector<long long> ids;
    while (static_cast<int>(ids.size()) < max && q.step()) ids.push_back(q.int64(0));
    q.reset();
    for (size_t i = 0; i < ids.size(); ++i) {
      CheckoutRow c;
      if (!find_checkout(r, ids[i], c)) return TBS_ST_NOT_FOUND;
      fill_checkout(c, &records[i]);
    }
    *count = static_cast<int>(ids.size());
    *cursor = ids.empty() ? 0 : static_cast<unsigned long>(ids.back()) + 2;
    return 0;
  });
}
