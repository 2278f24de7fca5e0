/*
 * Reads and changes the object model in a repository's metadata database. A thing with a kind and
 * a name has a row in `object`, and a second table under the same dbid (element, branch, version,
 * vtype, hyperlink) holds what its kind adds. Lookups ask the rows kept for the connection's read
 * snapshot first, either the memos filled object by object or the folder-wide rows of
 * keep_children_rows, and then the database. Path lookups start at root_element, which builds the
 * starting types and folders when they are not there yet. Elements, branches and versions are made
 * inside a MetaChange that ends in commit.
 */
#include "platform/vcstore/vob/vob_model.h"

#include "platform/storecommon/snapshot_memo.h"
#include "platform/storecommon/snapshot_table.h"
#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/vob/content/content_store.h"
#include "platform/vcstore/vob/meta_change.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace vcstore {

// Names both the main branch type and the main branch object that make_element gives each element
// with versions, so their branch paths begin with "/trunk".
const char* const kMainBranchType = "trunk";

namespace {

sqlite3* db_of(const VobRecord& r) { return vob_meta_db(r.storage).handle(); }

// Rows read inside a read snapshot, for the next call on the same object (a version tree's walk asks for
// each version's rows several times over).
storecommon::SnapshotMemo<long long, ObjectRow>& object_rows() {
  // Made on first use and never deleted, so no destructor runs at process exit while other code
  // might still look a row up. The accessors below do the same.
  static auto* memo = new storecommon::SnapshotMemo<long long, ObjectRow>();
  return *memo;
}
// Filled by find_version_row, and also by find_object_row, whose joined query brings a version's
// own row along.
storecommon::SnapshotMemo<long long, VersionRow>& version_rows() {
  static auto* memo = new storecommon::SnapshotMemo<long long, VersionRow>();
  return *memo;
}
// The latest event of a kind on an object, or none (false).
storecommon::SnapshotMemo<std::pair<long long, int>, std::pair<bool, EventRow>>& latest_events() {
  static auto* memo = new storecommon::SnapshotMemo<std::pair<long long, int>, std::pair<bool, EventRow>>();
  return *memo;
}
// Small facts about many objects, for a walk that reads every version of a long branch while it writes
// them and asks the same of each again afterwards (the rows above keep only the last few objects).
// An object's kind, and a version's branch and number.
struct ObjectPlace {
  int mtype = -1;  // -1: not read yet
  // True once a version row supplied branch and number; until then version_place must not use
  // them, because 0 is also a real version number.
  bool version = false;
  long long branch = 0, number = 0;
};
storecommon::SnapshotTable<long long, ObjectPlace>& places() {
  static auto* table = new storecommon::SnapshotTable<long long, ObjectPlace>();
  return *table;
}
// The version of a branch (first) by its number (second).
storecommon::SnapshotTable<std::pair<long long, long long>, long long>& versions_by_number() {
  static auto* table = new storecommon::SnapshotTable<std::pair<long long, long long>, long long>();
  return *table;
}
// The objects (first) found without links from them (second 1) or to them (second 0).
storecommon::SnapshotTable<std::pair<long long, int>, bool>& without_links() {
  // The value kept is true for each key, so the presence of a key is the whole answer and
  // hyperlinks_of only tests whether find returns something.
  static auto* table = new storecommon::SnapshotTable<std::pair<long long, int>, bool>();
  return *table;
}
// The repository's root folder element, and each folder's entry (0: none) by the folder (first) and the
// name (second): a request over a long item list finds each item's element by its path several times over.
storecommon::SnapshotMemo<int, long long, 4>& root_elements() {
  // The key is 0 in each use here, as a repository has a single root.
  static auto* memo = new storecommon::SnapshotMemo<int, long long, 4>();
  return *memo;
}
storecommon::SnapshotTable<std::pair<long long, std::string>, long long>& children_by_name() {
  static auto* table = new storecommon::SnapshotTable<std::pair<long long, std::string>, long long>();
  return *table;
}
// An element's checkouts, and an oid's object (0: none): a walk of a copy area reports an element with its
// checkout and the version it loads, and the calls its observer makes for the element ask for both again.
storecommon::SnapshotMemo<long long, std::vector<CheckoutRow>>& element_checkouts() {
  static auto* memo = new storecommon::SnapshotMemo<long long, std::vector<CheckoutRow>>();
  return *memo;
}
storecommon::SnapshotMemo<std::string, long long>& oid_dbids() {
  static auto* memo = new storecommon::SnapshotMemo<std::string, long long>();
  return *memo;
}

// Adds to what is already known of an object instead of replacing it: a negative mtype leaves the
// kind alone, and a null version leaves branch and number alone. So find_version_row, which does
// not know the kind, and find_object_row can fill the same entry in either order.
void keep_place(SqliteDb& db, long long dbid, int mtype, const VersionRow* version) {
  if (!db.in_read_snapshot()) return;
  const ObjectPlace* known = places().find(db, dbid);
  ObjectPlace place = known ? *known : ObjectPlace();
  if (mtype >= 0) place.mtype = mtype;
  if (version != nullptr) {
    place.version = true;
    place.branch = version->branch;
    place.number = version->number;
  }
  places().keep(db, dbid, place);
}

// An oid in the form the repository stores ("xxxxxxxx.xxxxxxxx.xxxx.xx:xx:xx:xx:xx:xx", lower-case digits) as
// two numbers: a key that needs no text of its own.
struct OidKey {
  // The 32 hexadecimal digits of the form make 128 bits: the first 16 digits go to `high`, the
  // last 16 to `low`.
  uint64_t high = 0, low = 0;
  bool operator==(const OidKey& other) const { return high == other.high && low == other.low; }
};

// Mixes `low` first, folds it into `high` and mixes again, so that oids that differ in a few bits
// only still spread over the buckets. Only the two words compared by operator== go in, so equal
// keys hash alike.
struct OidKeyHash {
  static uint64_t mixed(uint64_t x) {
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
  }
  size_t operator()(const OidKey& key) const { return static_cast<size_t>(mixed(key.high ^ mixed(key.low))); }
};

// False for any other text (its look-up goes to the database, which compares the text itself).
bool stored_oid_key(const std::string& text, OidKey& key) {
  static const char kForm[] = "xxxxxxxx.xxxxxxxx.xxxx.xx:xx:xx:xx:xx:xx";
  // The array size counts the closing zero byte, so this asks for exactly 40 characters.
  if (text.size() != sizeof kForm - 1) return false;
  uint64_t words[2] = {0, 0};
  int digits = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // At a separator position the very same character must stand; it adds nothing to the number.
    if (kForm[i] != 'x') {
      if (c != kForm[i]) return false;
      continue;
    }
    // An upper-case digit gives -1 like any other character, so such a text is looked up in the
    // database as it was given and is not matched with its lower-case form.
    const int value = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (value < 0) return false;
    // Digits 0 to 15 go to words[0] and 16 to 31 to words[1]. The form has 32 digits, so the index
    // stays below 2. Each digit pushes the earlier ones up by four bits: "1f" gives 1, then 0x1f.
    uint64_t& word = words[digits++ / 16];
    word = word << 4 | static_cast<uint64_t>(value);
  }
  key.high = words[0];
  key.low = words[1];
  return true;
}

// The key of an id: the same as that of its stored text.
OidKey oid_key(const tbs_oid_t& oid) {
  const tbs_uuid_t& u = oid.obj_uuid;
  OidKey key;
  // The fields are laid out in the order their digits have in the text: time_low in bits 63 to 32,
  // time_mid in 31 to 16, time_hi_and_version in 15 to 0. The casts come before the shifts, since
  // a 32-bit value cannot be shifted by 32. A change here must be matched in stored_oid_key, or
  // kept oids are no longer found by id.
  key.high = static_cast<uint64_t>(u.time_low) << 32 | static_cast<uint64_t>(u.time_mid) << 16 |
             u.time_hi_and_version;
  key.low = static_cast<uint64_t>(u.clock_seq_hi_and_reserved) << 56 | static_cast<uint64_t>(u.clock_seq_low)
                                                                           << 48;
  // node[0] is shifted by 40 and node[5] by 0, which fills the lower 48 bits under the two clock
  // bytes.
  for (int i = 0; i < 6; ++i) key.low |= static_cast<uint64_t>(u.node[i]) << (40 - 8 * i);
  return key;
}

// The rows of folders' children read by keep_children_rows, for the rest of the snapshot they were read in.
struct ChildrenRows {
  struct Branch {
    // The branch this one sprouted from, 0 for a main branch, which ends the walk in branch_path.
    long long parent = 0;
    std::string name;
    long long latest = 0;  // the version of the highest number on the branch (0: none)
  };
  // Readers go through kept_rows, which compares this with the connection's open snapshot; rows of
  // an earlier snapshot may still lie here but are not handed out.
  unsigned long long serial = 0;  // the connection's snapshot serial (0: nothing kept)
  // Folders already read in this snapshot, so that asking for one again costs nothing.
  std::unordered_set<long long> folders;
  // For an element in this set all branches and checkouts are kept, so a missing entry in
  // branches_of or checkouts_of means it has none. For any other element a missing entry tells
  // nothing and the database must be asked.
  std::unordered_set<long long> elements;                   // the folders' children
  std::unordered_map<long long, ObjectRow> objects;         // the children
  // Older versions are not here, so a miss in this map does not mean that the version does not
  // exist.
  std::unordered_map<long long, VersionRow> versions;       // the branches' latest
  std::unordered_map<long long, std::string> oids;          // the children's and those versions'
  std::unordered_map<OidKey, long long, OidKeyHash> dbids;  // the same by oid
  std::unordered_map<long long, Branch> branches;
  std::unordered_map<long long, std::vector<long long>> branches_of;     // by element, lowest dbid first
  std::unordered_map<long long, std::vector<CheckoutRow>> checkouts_of;  // by element, lowest version first
  std::unordered_map<long long, CheckoutRow> checkouts;                  // by version
  std::unordered_map<long long, std::string> version_ids;                // of kept versions, as worked out
};

ChildrenRows& children_rows() {
  static auto* rows = new ChildrenRows();
  return *rows;
}

// The kept rows when they were read in the connection's open snapshot; null otherwise.
ChildrenRows* kept_rows(const SqliteDb& db) {
  ChildrenRows& rows = children_rows();
  return rows.serial != 0 && db.in_read_snapshot() && rows.serial == db.read_snapshot_serial() ? &rows
                                                                                               : nullptr;
}

// Ends each name with a newline rather than putting newlines between them: {"a", "b"} becomes
// "a\nb\n" and an empty list becomes "", which split_names turns back into the same lists. The
// form holds for names without a newline.
std::string join_names(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += n + "\n";
  return text;
}

// A name counts only once its newline is met, so text after the last newline is dropped.
std::vector<std::string> split_names(const std::string& text) {
  std::vector<std::string> names;
  std::string current;
  for (char c : text) {
    if (c == '\n') {
      names.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  return names;
}

// Splits at any run of white space, so it reads back the list of exempt users that set_lock joins
// with blanks.
std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Adds the `object` row under a fresh oid and answers its dbid. The caller adds the row of the
// kind's own table under that dbid, and an event where one is wanted.
long long insert_object(const VobRecord& r, int mtype, const std::string& name, long long type,
                        const std::string& owner, const std::string& group, int mode, int wk = 0) {
  SqliteStmt q(db_of(r),
               "INSERT INTO object (oid, mtype, name, type, owner, grp, mode, wk) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  q.bind_utf8(1, new_uuid_text()).bind(2, mtype).bind_utf8(3, name).bind(4, type).bind_utf8(5, owner);
  q.bind_utf8(6, group).bind(7, mode);
  // An ordinary object stores NULL rather than 0, so a lookup by well-known number cannot meet it.
  if (wk)
    q.bind(8, wk);
  else
    q.bind_null(8);
  q.run();
  // Read directly after the insert, since the next insert on this connection, an event for
  // example, changes it.
  return vob_meta_db(r.storage).last_insert_id();
}

// Answers 0 when the repository has no object with that number; callers that go on with the result
// have to allow for it.
long long wk_dbid(const VobRecord& r, int wk) {
  SqliteStmt q(db_of(r), "SELECT dbid FROM object WHERE wk = ?1");
  q.bind(1, wk);
  return q.step() ? q.int64(0) : 0;
}

// Writes a version as given, its object row first, then its `version` row. It chooses neither the
// number nor the predecessor and adds no event: make_element, make_branch and add_version do that
// and hold the MetaChange that keeps both rows together.
long long insert_version(const VobRecord& r, long long element, long long branch, long long number,
                         long long pred, const std::string& content, long long size,
                         const std::vector<std::string>& names, long long time) {
  // The kind of the element decides the kind of the version, and the version takes over the
  // element's owner, group and mode.
  ObjectRow e = object_row(r, element);
  int mtype = e.mtype == kMtypeDirElement ? kMtypeDirVersion : kMtypeFileVersion;
  long long dbid = insert_object(r, mtype, std::to_string(number), 0, e.owner, e.group, e.mode);
  SqliteStmt q(db_of(r),
               "INSERT INTO version (dbid, element, branch, number, pred, content, size, time, names) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  q.bind(1, dbid).bind(2, element).bind(3, branch).bind(4, number).bind(5, pred).bind_utf8(6, content);
  q.bind(7, size).bind(8, time);
  // Only a folder's version has names. A folder without entries stores an empty text, a file's
  // version NULL, and both read back as an empty list.
  if (mtype == kMtypeDirVersion)
    q.bind_utf8(9, join_names(names));
  else
    q.bind_null(9);
  q.run();
  return dbid;
}

}  // namespace

// This may write: the first call on a repository without a model builds it, even when it comes
// from a mere path lookup.
long long root_element(const VobRecord& r) { return ensure_model(r); }

// Looks for the root in the snapshot's memo, then among the connection's remembered facts, then in
// the `model` table, and builds the whole model only when the mark is missing there too.
long long ensure_model(const VobRecord& r) {
  SqliteDb& db = vob_meta_db(r.storage);
  if (const long long* known = root_elements().find(db, 0)) return *known;
  // The root, once marked, stays the repository's root (nothing changes or removes the mark): a fact of the
  // connection, so that every item of a batch, which reads afresh after the item before changed the
  // repository, does not ask for it again.
  long long kept = 0;
  if (db.recall("model.root", kept)) return kept;
  {
    // The block ends the reading statement before the change below is opened.
    SqliteStmt root(db.handle(), "SELECT value FROM model WHERE name = 'root'");
    if (root.step()) {
      root_elements().keep(db, 0, root.int64(0));
      db.remember("model.root", root.int64(0));
      return root.int64(0);
    }
  }
  MetaChange t(r);
  // The main branch type comes first, because make_element looks it up by its well-known number to
  // give a new main branch its type.
  long long trunk =
      insert_object(r, kMtypeBranchType, kMainBranchType, 0, r.owner, r.group, r.mode, kWkMainBranchType);
  SqliteStmt bt(db.handle(), "INSERT INTO vtype (dbid) VALUES (?1)");
  bt.bind(1, trunk).run();
  add_event(r, trunk, kEventCreate, "");
  // The element types carry no well-known number (0, stored as NULL). make_element finds
  // "directory" and "text_file" by name, so both must be in place before the first element is
  // made.
  struct {
    int mtype;
    const char* name;
    int wk;
    int merge;
  } types[] = {{kMtypeHyperlinkType, "Merge", kWkMergeType, 0},
               {kMtypeHyperlinkType, "Change", kWkChangeType, 0},
               {kMtypeHyperlinkType, "IncludeGuard", kWkIncludeGuard, 0},
               {kMtypeElementType, "directory", 0, 3},
               {kMtypeElementType, "file", 0, 1},
               {kMtypeElementType, "text_file", 0, 0}};
  for (const auto& type : types) {
    long long dbid = insert_object(r, type.mtype, type.name, 0, r.owner, r.group, r.mode, type.wk);
    SqliteStmt q(db.handle(), "INSERT INTO vtype (dbid, merge_type) VALUES (?1, ?2)");
    q.bind(1, dbid).bind(2, type.merge).run();
    add_event(r, dbid, kEventCreate, "");
  }
  // With parent 0 make_element skips the name checks, which lets "." through, and adds no event;
  // the next line makes up for the event.
  long long top = make_element(r, 0, ".", kMtypeDirElement, r.owner, r.group, r.mode);
  add_event(r, top, kEventCreate, "");
  // Made with a parent, so make_element adds this folder's event itself.
  long long lost = make_element(r, top, "lost+found", kMtypeDirElement, r.owner, r.group, 0700);
  // make_element takes no well-known number, so it is set afterwards. visible_children hides the
  // folder by this number, not by its name.
  SqliteStmt wk(db.handle(), "UPDATE object SET wk = ?2 WHERE dbid = ?1");
  wk.bind(1, lost).bind(2, kWkLostFound).run();
  // The mark is what later calls look for. It is written in the same change as all that it stands
  // for, so a marked repository has its types and folders.
  SqliteStmt mark(db.handle(), "INSERT INTO model (name, value) VALUES ('root', ?1)");
  mark.bind(1, top).run();
  t.commit();
  return top;
}

namespace {

// The version columns from column `first` on (dbid, element, branch, number, pred, content, size, time,
// names).
void read_version_columns(const SqliteStmt& q, int first, VersionRow& out) {
  // The nine columns must come in exactly this order in each query that uses this function:
  // find_version_row starts at 0, find_object_row at 10 and keep_children_rows at 14. A new column
  // has to be added to all three.
  out.dbid = q.int64(first);
  out.element = q.int64(first + 1);
  out.branch = q.int64(first + 2);
  out.number = q.int64(first + 3);
  out.pred = q.int64(first + 4);
  out.content = q.utf8(first + 5);
  out.size = q.int64(first + 6);
  out.time = q.int64(first + 7);
  // A file's version has NULL here and gets an empty list.
  out.names = q.is_null(first + 8) ? std::vector<std::string>() : split_names(q.utf8(first + 8));
}

// The object columns from column `first` on (dbid, oid, mtype, name, type, owner, grp, mode, master_replica,
// obsolete).
void read_object_columns(const SqliteStmt& q, int first, ObjectRow& out) {
  out.dbid = q.int64(first);
  out.oid = q.utf8(first + 1);
  out.mtype = q.int32(first + 2);
  out.name = q.utf8(first + 3);
  out.type = q.int64(first + 4);
  out.owner = q.utf8(first + 5);
  out.group = q.utf8(first + 6);
  out.mode = q.int32(first + 7);
  out.master = q.int64(first + 8);
  out.obsolete = q.int64(first + 9) != 0;
}

}  // namespace

// Asks the memo of single rows, then the folder-wide rows, then the database. On false `out` is
// left as it was. Rows found in the database are kept for later calls, together with the object's
// place.
bool find_object_row(const VobRecord& r, long long dbid, ObjectRow& out) {
  SqliteDb& db = vob_meta_db(r.storage);
  if (const ObjectRow* kept = object_rows().find(db, dbid)) {
    out = *kept;
    return true;
  }
  if (const ChildrenRows* rows = kept_rows(db)) {
    auto found = rows->objects.find(dbid);
    if (found != rows->objects.end()) {
      out = found->second;
      return true;
    }
  }
  // Inside a snapshot a version's own row comes with its object row and is kept for the calls that follow.
  const bool with_version = db.in_read_snapshot();
  // The left join keeps objects that are not versions in the result. The object columns take 0 to
  // 9, so column 10, the version's dbid, is NULL for them.
  SqliteStmt q(db.handle(),
               with_version
                   ? "SELECT o.dbid, o.oid, o.mtype, o.name, o.type, o.owner, o.grp, o.mode, "
                     "o.master_replica, o.obsolete, v.dbid, v.element, v.branch, v.number, v.pred, "
                     "v.content, v.size, v.time, v.names FROM object o LEFT JOIN version v ON "
                     "v.dbid = o.dbid WHERE o.dbid = ?1"
                   : "SELECT dbid, oid, mtype, name, type, owner, grp, mode, master_replica, obsolete "
                     "FROM object WHERE dbid = ?1");
  q.bind(1, dbid);
  if (!q.step()) return false;
  read_object_columns(q, 0, out);
  object_rows().keep(db, dbid, out);
  if (with_version && !q.is_null(10)) {
    VersionRow version;
    read_version_columns(q, 10, version);
    version_rows().keep(db, dbid, version);
    keep_place(db, dbid, out.mtype, &version);
  } else {
    // No version row came along, so only the kind is noted, and version_place still goes to
    // version_row for this object.
    keep_place(db, dbid, out.mtype, nullptr);
  }
  return true;
}

// For callers that need the row to exist. Several changes below call it and drop the result, just
// to refuse an unknown dbid before they write.
ObjectRow object_row(const VobRecord& r, long long dbid) {
  ObjectRow row;
  if (!find_object_row(r, dbid, row)) throw VcsError(TBS_ST_NOT_FOUND, "no such object");
  return row;
}

std::string object_oid(const VobRecord& r, long long dbid) {
  // The kept oids also cover the latest versions of the folders' branches, whose object rows are
  // not among the kept objects, so this saves a query for them.
  if (const ChildrenRows* rows = kept_rows(vob_meta_db(r.storage))) {
    auto found = rows->oids.find(dbid);
    if (found != rows->oids.end()) return found->second;
  }
  return object_row(r, dbid).oid;
}

long long dbid_of_oid(const VobRecord& r, const tbs_oid_t& oid) {
  // Compares by the two-number key, so no text has to be built for an id found here. A miss proves
  // nothing and goes on to the look-up by text.
  if (const ChildrenRows* rows = kept_rows(vob_meta_db(r.storage))) {
    auto found = rows->dbids.find(oid_key(oid));
    if (found != rows->dbids.end()) return found->second;
  }
  char text[TBS_UUID_STR_SIZE];
  return dbid_of_oid(r, std::string(tbs_oid_to_str(&oid, text)));
}

long long dbid_of_oid(const VobRecord& r, const std::string& oid) {
  SqliteDb& db = vob_meta_db(r.storage);
  OidKey key;
  // A text in another form has no key and skips the kept rows; the memo and the database compare
  // it as it stands.
  if (const ChildrenRows* rows = kept_rows(db); rows != nullptr && stored_oid_key(oid, key)) {
    auto found = rows->dbids.find(key);
    if (found != rows->dbids.end()) return found->second;
  }
  if (const long long* kept = oid_dbids().find(db, oid)) return *kept;
  SqliteStmt q(db.handle(), "SELECT dbid FROM object WHERE oid = ?1");
  q.bind_utf8(1, oid);
  // An unknown oid is kept as 0 as well, so asking again inside the snapshot needs no query.
  const long long found = q.step() ? q.int64(0) : 0;
  oid_dbids().keep(db, oid, found);
  return found;
}

// The fourth argument has two meanings: it is the merge type of an element type and the value kind
// of an attribute type, and it is ignored for other kinds. An attribute type made with 1 gets
// merge_type 0 and value_kind 1, and set_attribute later reads that 1.
long long make_type(const VobRecord& r, int mtype, const std::string& name, int merge_or_value_kind,
                    const std::string& name_rule) {
  // A type's name is also a path component of the version ids that name its branches and labels.
  if (name.empty() || name == "." || name == ".." || name.find_first_of("@:/\\ \t\n") != std::string::npos)
    throw VcsError(TBS_ST_INVALID, "bad type name");
  // Names are unique within a kind only: a label type and a branch type may share one.
  if (find_type(r, mtype, name)) throw VcsError(TBS_ST_INVALID, "type name taken");
  Identity me = current_identity();
  // When the current user is not known, the type goes to the repository's owner and group;
  // add_event falls back in the same way.
  long long dbid = insert_object(r, mtype, name, 0, me.known ? me.login : r.owner,
                                 me.known ? me.primary_group : r.group, r.mode);
  SqliteStmt q(db_of(r),
               "INSERT INTO vtype (dbid, merge_type, value_kind, name_rule) VALUES (?1, ?2, ?3, ?4)");
  q.bind(1, dbid).bind(2, mtype == kMtypeElementType ? merge_or_value_kind : 0);
  q.bind(3, mtype == kMtypeAttributeType ? merge_or_value_kind : 0).bind_utf8(4, name_rule).run();
  // A type is made by an event like every other object, so that its creation can be told.
  add_event(r, dbid, kEventCreate, "");
  return dbid;
}

// Answers 0 for no such type, so the result also serves as a yes or no. It compares the name
// exactly.
long long find_type(const VobRecord& r, int mtype, const std::string& name) {
  SqliteStmt q(db_of(r), "SELECT dbid FROM object WHERE mtype = ?1 AND name = ?2");
  q.bind(1, mtype).bind_utf8(2, name);
  return q.step() ? q.int64(0) : 0;
}

// Makes a folder, a file or a symbolic link under `parent`, or the root when `parent` is 0. A
// folder or file also gets its main branch with version 0, so latest_version has something to
// answer from the start. A symbolic link gets neither branch nor version.
long long make_element(const VobRecord& r, long long parent, const std::string& name, int mtype,
                       const std::string& owner, const std::string& group, int mode,
                       const std::string& link_text) {
  if (mtype != kMtypeDirElement && mtype != kMtypeFileElement && mtype != kMtypeSymlink)
    throw VcsError(TBS_ST_INVALID, "bad element kind");
  // Whether the name is taken is read inside the change: nobody takes it meanwhile.
  MetaChange t(r);
  if (parent) {
    // element_by_path splits at both slashes and skips empty and "." components, so an element
    // with such a name could not be reached by its path.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos ||
        name.find("^^") != std::string::npos)
      throw VcsError(TBS_ST_INVALID, "bad element name");
    if (object_row(r, parent).mtype != kMtypeDirElement) throw VcsError(TBS_ST_INVALID, "not a folder");
    if (find_child(r, parent, name)) throw VcsError(TBS_ST_INVALID, "name taken");
  }
  SqliteDb& db = vob_meta_db(r.storage);
  // A new file starts with the element type "text_file"; a symbolic link has no element type and
  // stores 0.
  long long eltype = mtype == kMtypeDirElement    ? find_type(r, kMtypeElementType, "directory")
                     : mtype == kMtypeFileElement ? find_type(r, kMtypeElementType, "text_file")
                                                  : 0;
  long long element = insert_object(r, mtype, name, eltype, owner, group, mode);
  // The element and its main branch refer to each other, so the element is written with
  // main_branch 0 and updated once the branch has its dbid.
  SqliteStmt e(db.handle(),
               "INSERT INTO element (dbid, parent, main_branch, link_text) VALUES (?1, ?2, 0, ?3)");
  e.bind(1, element).bind(2, parent).bind_utf8(3, link_text).run();
  if (mtype != kMtypeSymlink) {
    long long trunk = wk_dbid(r, kWkMainBranchType);
    long long branch = insert_object(r, kMtypeBranch, kMainBranchType, trunk, owner, group, mode);
    SqliteStmt b(db.handle(),
                 "INSERT INTO branch (dbid, element, sprouted_from, parent_branch) VALUES (?1, ?2, 0, 0)");
    b.bind(1, branch).bind(2, element).run();
    SqliteStmt m(db.handle(), "UPDATE element SET main_branch = ?2 WHERE dbid = ?1");
    m.bind(1, element).bind(2, branch).run();
    // A file starts with the empty content, stored like any other.
    std::string empty = mtype == kMtypeFileElement ? store_content_bytes(r.storage, "").hash : std::string();
    // The first version has number 0 and no predecessor (0), which is where walks back through the
    // history end.
    insert_version(r, element, branch, 0, 0, empty, 0, {}, site_now());
  }
  // The root's event is left to ensure_model.
  if (parent) add_event(r, element, kEventCreate, "");
  t.commit();
  return element;
}

long long find_child(const VobRecord& r, long long parent, const std::string& name) {
  SqliteDb& db = vob_meta_db(r.storage);
  std::pair<long long, std::string> key(parent, name);
  if (const long long* known = children_by_name().find(db, key)) return *known;
  // By the folder and the name together (the repository's names by folder, site_db.cpp): neither a folder of
  // many entries nor a name that many folders hold is walked for each one looked up. The first element by
  // dbid answers, should a folder hold a name twice.
  SqliteStmt q(db.handle(),
               "SELECT element FROM child_name WHERE parent = ?1 AND name = ?2 ORDER BY element");
  q.bind(1, parent).bind_utf8(2, name);
  const long long child = q.step() ? q.int64(0) : 0;
  // A name that is not there is kept as 0 too, and find returns a pointer, so a known absence
  // differs from a name not asked for yet.
  children_by_name().keep(db, key, child);
  return child;
}

std::vector<long long> children(const VobRecord& r, long long folder) {
  SqliteStmt q(db_of(r),
               "SELECT e.dbid FROM element e JOIN object o ON o.dbid = e.dbid WHERE e.parent = ?1 "
               "ORDER BY o.name");
  q.bind(1, folder);
  std::vector<long long> out;
  while (q.step()) out.push_back(q.int64(0));
  return out;
}

// The hidden folder is told by its well-known number, so a folder named "lost+found" further down
// is still listed. When no object has that number, `hidden` is 0 and matches no child.
std::vector<long long> visible_children(const VobRecord& r, long long folder) {
  long long hidden = wk_dbid(r, kWkLostFound);
  std::vector<long long> out;
  for (long long child : children(r, folder))
    if (child != hidden) out.push_back(child);
  return out;
}

// Climbs from the element to the root and puts each name in front. For "b" in folder "a" the path
// grows from "" to "b" to "a/b". The root itself gives "", and its own name "." does not appear in
// a path.
std::string element_path(const VobRecord& r, long long element) {
  std::string path;
  // An element met twice means its parents run in a circle; without this check the loop would not
  // end.
  std::set<long long> met;
  long long top = root_element(r);
  for (long long at = element;;) {
    if (at == top) return path;
    if (!met.insert(at).second) throw VcsError(TBS_ST_ERROR, "element path loops");
    SqliteStmt q(db_of(r),
                 "SELECT e.parent, o.name FROM element e JOIN object o ON o.dbid = e.dbid WHERE e.dbid = ?1");
    q.bind(1, at);
    if (!q.step()) throw VcsError(TBS_ST_NOT_FOUND, "no such element");
    long long parent = q.int64(0);
    // An element without a parent that is not the root ends the climb as well, and its own name is
    // left out.
    if (!parent) return path;
    path = path.empty() ? q.utf8(1) : q.utf8(1) + "/" + path;
    at = parent;
  }
}

// Goes down from the root one name at a time. Empty and "." components are skipped, so "/a//b/"
// finds the same element as "a/b" and "" finds the root. ".." has no special meaning here: it is
// looked up like a name, and make_element refuses that name.
long long element_by_path(const VobRecord& r, const std::string& path) {
  long long at = root_element(r);
  std::string name;
  // Runs one step past the last character, so that the end of the text closes the last name just
  // as a slash would.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (!name.empty() && name != ".") {
        at = find_child(r, at, name);
        // The first missing folder or name ends the search with 0.
        if (!at) return 0;
      }
      name.clear();
    } else {
      name += path[i];
    }
  }
  return at;
}

// Throws for an unknown element and also for a symbolic link, whose main_branch stays 0.
long long main_branch(const VobRecord& r, long long element) {
  SqliteStmt q(db_of(r), "SELECT main_branch FROM element WHERE dbid = ?1");
  q.bind(1, element);
  if (!q.step() || !q.int64(0)) throw VcsError(TBS_ST_NOT_FOUND, "no main branch");
  return q.int64(0);
}

// Starts a branch of the type `brtype` at a version: from version 3 of "/trunk" a type "dev" gives
// the branch "/trunk/dev". Its version 0 repeats the content, size and names of the version it
// starts from.
long long make_branch(const VobRecord& r, long long from_version, long long brtype) {
  VersionRow from = version_row(r, from_version);
  // Whether the element has the branch already is read inside the change: nobody makes it meanwhile.
  MetaChange t(r);
  // version_row reports a checkout with the number -1.
  if (from.number < 0) throw VcsError(TBS_ST_INVALID, "a checkout has no branches");
  ObjectRow type = object_row(r, brtype);
  if (type.mtype != kMtypeBranchType) throw VcsError(TBS_ST_INVALID, "not a branch type");
  // An element has at most one branch of a type, wherever on the element it sprouts, so the same
  // type is refused from another of its versions too.
  SqliteStmt taken(
      db_of(r),
      "SELECT 1 FROM branch b JOIN object o ON o.dbid = b.dbid WHERE b.element = ?1 AND o.type = ?2");
  taken.bind(1, from.element).bind(2, brtype);
  if (taken.step()) throw VcsError(TBS_ST_INVALID, "the element has that branch");
  SqliteDb& db = vob_meta_db(r.storage);
  ObjectRow e = object_row(r, from.element);
  long long branch = insert_object(r, kMtypeBranch, type.name, brtype, e.owner, e.group, e.mode);
  SqliteStmt b(db.handle(),
               "INSERT INTO branch (dbid, element, sprouted_from, parent_branch) VALUES (?1, ?2, ?3, ?4)");
  b.bind(1, branch).bind(2, from.element).bind(3, from_version).bind(4, from.branch).run();
  // The predecessor lies on the parent branch. This link is what lets common_ancestor walk from a
  // branch back to where it came from.
  insert_version(r, from.element, branch, 0, from_version, from.content, from.size, from.names, site_now());
  add_event(r, branch, kEventCreate, "");
  t.commit();
  return branch;
}

// Climbs the parent branches and puts "/" and the name in front each time: "/dev", then
// "/trunk/dev". Kept branches and branches read from the database may alternate within one climb.
std::string branch_path(const VobRecord& r, long long branch) {
  std::string path;
  std::set<long long> met;
  const ChildrenRows* rows = kept_rows(vob_meta_db(r.storage));
  for (long long at = branch; at;) {
    // Parent branches that run in a circle would otherwise keep the loop going for ever.
    if (!met.insert(at).second) throw VcsError(TBS_ST_ERROR, "branch path loops");
    if (rows != nullptr) {
      auto found = rows->branches.find(at);
      if (found != rows->branches.end()) {
        path = "/" + found->second.name + path;
        at = found->second.parent;
        continue;
      }
    }
    SqliteStmt q(
        db_of(r),
        "SELECT b.parent_branch, o.name FROM branch b JOIN object o ON o.dbid = b.dbid WHERE b.dbid = ?1");
    q.bind(1, at);
    if (!q.step()) throw VcsError(TBS_ST_NOT_FOUND, "no such branch");
    path = "/" + q.utf8(1) + path;
    at = q.int64(0);
  }
  return path;
}

// Works out the full path of each of the element's branches and compares it with the wanted one,
// so the path needs its leading slash and exact names. Backslashes are taken as slashes. Answers 0
// when nothing matches.
long long branch_by_path(const VobRecord& r, long long element, const std::string& path) {
  std::vector<long long> branches;
  const ChildrenRows* rows = kept_rows(vob_meta_db(r.storage));
  // The set of kept elements decides, not branches_of: a kept element that is missing there has no
  // branches and needs no query.
  if (rows != nullptr && rows->elements.count(element) != 0) {
    auto found = rows->branches_of.find(element);
    if (found != rows->branches_of.end()) branches = found->second;
  } else {
    SqliteStmt q(db_of(r), "SELECT dbid FROM branch WHERE element = ?1");
    q.bind(1, element);
    while (q.step()) branches.push_back(q.int64(0));
  }
  std::string wanted = path;
  for (char& c : wanted)
    if (c == '\\') c = '/';
  for (long long b : branches)
    if (branch_path(r, b) == wanted) return b;
  return 0;
}

long long branch_element(const VobRecord& r, long long branch) {
  SqliteStmt q(db_of(r), "SELECT element FROM branch WHERE dbid = ?1");
  q.bind(1, branch);
  if (!q.step()) throw VcsError(TBS_ST_NOT_FOUND, "no such branch");
  return q.int64(0);
}

// Rewrites the names in every version of the folder, the old ones included, not just in the
// latest.
void set_folder_version_names(const VobRecord& r, long long folder, const std::vector<std::string>& names) {
  MetaChange t(r);
  SqliteStmt q(vob_meta_db(r.storage).handle(), "UPDATE version SET names = ?2 WHERE element = ?1");
  q.bind(1, folder).bind_utf8(2, join_names(names)).run();
  t.commit();
}

// Appends to the branch: when its latest version has number 4, the new one gets 5 and that version
// as predecessor. `content` names content that is already in the store; nothing is stored here.
long long add_version(const VobRecord& r, long long branch, const std::string& content, long long size,
                      const std::vector<std::string>& names, long long time) {
  long long element = branch_element(r, branch);
  long long pred = latest_version(r, branch);
  long long number = version_row(r, pred).number + 1;
  MetaChange t(r);
  long long dbid = insert_version(r, element, branch, number, pred, content, size, names, time);
  add_event(r, dbid, kEventCreate, "");
  t.commit();
  return dbid;
}

// Also answers for a checkout, which has no row in `version`. False means that the dbid is neither
// a version nor a checkout.
bool find_version_row(const VobRecord& r, long long version, VersionRow& out) {
  SqliteDb& db = vob_meta_db(r.storage);
  if (const VersionRow* kept = version_rows().find(db, version)) {
    out = *kept;
    return true;
  }
  if (const ChildrenRows* rows = kept_rows(db)) {
    auto found = rows->versions.find(version);
    if (found != rows->versions.end()) {
      out = found->second;
      return true;
    }
  }
  {
    // The statement goes back to its connection's cache before the checkout's predecessor is read through
    // this same function, which then reuses it instead of preparing the text again.
    SqliteStmt q(db.handle(),
                 "SELECT dbid, element, branch, number, pred, content, size, time, names FROM version "
                 "WHERE dbid = ?1");
    // Only real versions are kept in the memo; the row put together for a checkout further down is
    // not.
    q.bind(1, version);
    if (q.step()) {
      read_version_columns(q, 0, out);
      version_rows().keep(db, version, out);
      keep_place(db, version, -1, &out);
      return true;
    }
  }
  // A checkout is shown as its predecessor with four fields changed. For checkout 90 made from
  // version 57 the row has dbid 90, number -1, pred 57 and the checkout's own branch, while
  // content, size, time and names are those of 57.
  CheckoutRow c;
  if (!find_checkout(r, version, c)) return false;
  // Throws when the predecessor is missing, so a checkout without one is reported as an error and
  // not as false.
  VersionRow pred = version_row(r, c.pred);
  out = pred;
  out.dbid = version;
  out.branch = c.branch;
  out.number = -1;
  out.pred = c.pred;
  return true;
}

int object_mtype(const VobRecord& r, long long dbid) {
  const ObjectPlace* place = places().find(vob_meta_db(r.storage), dbid);
  // A place noted by find_version_row alone still has the kind -1, so the entry's presence is not
  // enough. object_row then reads the kind and throws for an unknown object.
  if (place != nullptr && place->mtype >= 0) return place->mtype;
  return object_row(r, dbid).mtype;
}

// Gives only the branch and number, which the kept places can answer without a full row. A
// checkout comes out with the number -1, through version_row.
void version_place(const VobRecord& r, long long version, long long& branch, long long& number) {
  const ObjectPlace* place = places().find(vob_meta_db(r.storage), version);
  if (place != nullptr && place->version) {
    branch = place->branch;
    number = place->number;
    return;
  }
  const VersionRow row = version_row(r, version);
  branch = row.branch;
  number = row.number;
}

long long branch_version(const VobRecord& r, long long branch, long long number) {
  // -1 is the number of a checkout, which has no numbered row.
  if (number < 0) return 0;
  SqliteDb& db = vob_meta_db(r.storage);
  const std::pair<long long, long long> key(branch, number);
  if (const long long* kept = versions_by_number().find(db, key)) return *kept;
  SqliteStmt q(db.handle(), "SELECT dbid FROM version WHERE branch = ?1 AND number = ?2");
  q.bind(1, branch).bind(2, number);
  // A missing number is not kept, unlike a missing name in find_child.
  if (!q.step()) return 0;
  const long long version = q.int64(0);
  versions_by_number().keep(db, key, version);
  return version;
}

// Lets a caller that already knows the pair save the query in branch_version. The value is
// answered later without a look at the database, so it has to be right for the open snapshot.
void keep_branch_version(const VobRecord& r, long long branch, long long number, long long version) {
  versions_by_number().keep(vob_meta_db(r.storage), {branch, number}, version);
}

VersionRow version_row(const VobRecord& r, long long version) {
  VersionRow row;
  if (!find_version_row(r, version, row)) throw VcsError(TBS_ST_NOT_FOUND, "no such version");
  return row;
}

// The latest version is the one with the highest number. make_element and make_branch give each
// branch a version 0, so a branch without versions is treated as an unknown branch.
long long latest_version(const VobRecord& r, long long branch) {
  if (const ChildrenRows* rows = kept_rows(vob_meta_db(r.storage))) {
    auto found = rows->branches.find(branch);
    if (found != rows->branches.end()) {
      // The branch was read but no version came with it; the error is the same as that of the
      // query below.
      if (found->second.latest == 0) throw VcsError(TBS_ST_NOT_FOUND, "no such branch");
      return found->second.latest;
    }
  }
  SqliteStmt q(db_of(r), "SELECT dbid FROM version WHERE branch = ?1 ORDER BY number DESC LIMIT 1");
  q.bind(1, branch);
  if (!q.step()) throw VcsError(TBS_ST_NOT_FOUND, "no such branch");
  return q.int64(0);
}

std::string version_id(const VobRecord& r, long long version) {
  // The kept latest versions' ids are worked out once for their snapshot.
  ChildrenRows* rows = kept_rows(vob_meta_db(r.storage));
  if (rows != nullptr) {
    auto found = rows->version_ids.find(version);
    if (found != rows->version_ids.end()) return found->second;
  }
  VersionRow v = version_row(r, version);
  // Version 3 of the branch "/trunk/dev" gives "/trunk/dev/3", and a checkout on it gives
  // "/trunk/dev/CHECKEDOUT".
  std::string id =
      branch_path(r, v.branch) + "/" + (v.number < 0 ? std::string("CHECKEDOUT") : std::to_string(v.number));
  // Only the ids of kept latest versions go into the map, so a checkout's id is put together anew
  // each time.
  if (rows != nullptr && rows->versions.count(version) != 0) rows->version_ids.emplace(version, id);
  return id;
}

// The way back from version_id for numbered versions, and "LATEST" is understood too:
// "/trunk/dev/3" is split into the branch path "/trunk/dev" and the number 3. An id ending in
// "CHECKEDOUT" gives 0; checkout_branch handles those.
long long version_by_id(const VobRecord& r, long long element, const std::string& id) {
  std::string text = id;
  for (char& c : text)
    if (c == '\\') c = '/';
  size_t slash = text.rfind('/');
  // Without a slash, or with nothing after the last one, there is no branch or no number to look
  // for.
  if (slash == std::string::npos || slash + 1 >= text.size()) return 0;
  long long branch = branch_by_path(r, element, text.substr(0, slash));
  if (!branch) return 0;
  std::string last = text.substr(slash + 1);
  if (last == "LATEST") return latest_version(r, branch);
  // At most 12 digits are let through, so std::stoll can neither meet a bad character nor
  // overflow.
  if (last.find_first_not_of("0123456789") != std::string::npos || last.size() > 12) return 0;
  SqliteStmt q(db_of(r), "SELECT dbid FROM version WHERE branch = ?1 AND number = ?2");
  q.bind(1, branch).bind(2, std::stoll(last));
  return q.step() ? q.int64(0) : 0;
}

bool names_checkout(const std::string& text) {
  static const std::string suffix = "/CHECKEDOUT";
  // The text must be longer than the suffix, so "/CHECKEDOUT" without a branch in front does not
  // count.
  return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Answers the branch and not the checkout, since an element may have several checkouts on it. 0
// means that the id names no checkout or no branch of this element.
long long checkout_branch(const VobRecord& r, long long element, const std::string& id) {
  const std::string text = slash_path(id.c_str());
  if (!names_checkout(text)) return 0;
  return branch_by_path(r, element, text.substr(0, text.rfind('/')));
}

namespace {

// The versions a version directly comes from: its predecessor and the sources of merge arrows into it.
std::vector<long long> parents_of(const VobRecord& r, long long version, long long merge_type) {
  std::vector<long long> out;
  VersionRow v = version_row(r, version);
  // The predecessor comes first and the merge sources follow; common_ancestor meets them in this
  // order.
  if (v.pred) out.push_back(v.pred);
  // A merge arrow points at the version that received the merge, so its from end is the parent.
  SqliteStmt q(db_of(r),
               "SELECT h.from_obj FROM hyperlink h JOIN object o ON o.dbid = h.dbid WHERE h.to_obj = ?1 AND "
               "o.type = ?2");
  q.bind(1, version).bind(2, merge_type);
  while (q.step()) out.push_back(q.int64(0));
  return out;
}

}  // namespace

// Collects all ancestors of a, lists those of b that are among them, and answers the first of
// these that no other common one comes from. A version counts as its own ancestor: for versions 2
// and 5 of one branch the answer is version 2. Versions with no shared history throw.
long long common_ancestor(const VobRecord& r, long long a, long long b) {
  const long long merge_type = wk_dbid(r, kWkMergeType);
  std::map<long long, std::vector<long long>> parents;  // each version's, read once
  auto parents_of_version = [&](long long v) -> const std::vector<long long>& {
    auto found = parents.find(v);
    // The reference handed out stays valid while further versions are added, as std::map does not
    // move its entries.
    if (found == parents.end()) found = parents.emplace(v, parents_of(r, v, merge_type)).first;
    return found->second;
  };
  // The versions a walk back from `from` meets (itself first), each once, in the order it meets them.
  auto walk_back = [&](const std::vector<long long>& from) {
    std::vector<long long> order;
    std::set<long long> seen;
    std::deque<long long> todo(from.begin(), from.end());
    while (!todo.empty()) {
      long long v = todo.front();
      todo.pop_front();
      // A version reached by two ways is taken once, which also ends the walk when the history
      // runs in a circle.
      if (!seen.insert(v).second) continue;
      order.push_back(v);
      for (long long p : parents_of_version(v)) todo.push_back(p);
    }
    return order;
  };
  const std::vector<long long> of_a_list = walk_back({a});
  const std::set<long long> of_a(of_a_list.begin(), of_a_list.end());
  std::vector<long long> common;  // in the order the walk back from b meets them
  for (long long v : walk_back({b}))
    if (of_a.count(v)) common.push_back(v);
  if (common.empty()) throw VcsError(TBS_ST_NOT_FOUND, "no common ancestor");
  // The first common ancestor met may lie behind another one (a predecessor met before the merge arrow that
  // leads to a later common version): only one that no other common ancestor comes from is the closest.
  std::vector<long long> before;
  // Starts from the parents of the common versions, so that a version is not behind itself. Say b
  // was merged from a side branch off "/trunk/2", while its own branch left at "/trunk/1", and a
  // is "/trunk/3". The walk from b meets "/trunk/1" first, but it is a parent of "/trunk/2" and
  // drops out, so "/trunk/2" is the answer.
  for (long long v : common)
    for (long long p : parents_of_version(v)) before.push_back(p);
  const std::vector<long long> behind_list = walk_back(before);
  const std::set<long long> behind(behind_list.begin(), behind_list.end());
  // When several are equally close, the first met from b is taken, so swapping a and b may give
  // another version.
  for (long long v : common)
    if (!behind.count(v)) return v;
  return common.front();  // the history runs in a circle: the first met, as a walk finds it
}

// An element carries a label type on one version at most. Setting it on version 4 when it is on
// version 2 moves it, through the conflict on element and type.
void set_label(const VobRecord& r, long long version, long long label_type) {
  VersionRow v = version_row(r, version);
  if (v.number < 0) throw VcsError(TBS_ST_INVALID, "a checkout takes no label");
  if (object_row(r, label_type).mtype != kMtypeLabelType) throw VcsError(TBS_ST_INVALID, "not a label type");
  SqliteStmt q(db_of(r),
               "INSERT INTO label (element, type, version) VALUES (?1, ?2, ?3) "
               "ON CONFLICT (element, type) DO UPDATE SET version = excluded.version");
  q.bind(1, v.element).bind(2, label_type).bind(3, version).run();
}

// Answers 0 when no version of the element carries the label type.
long long labelled_version(const VobRecord& r, long long element, long long label_type) {
  SqliteStmt q(db_of(r), "SELECT version FROM label WHERE element = ?1 AND type = ?2");
  q.bind(1, element).bind(2, label_type);
  return q.step() ? q.int64(0) : 0;
}

std::vector<long long> labels_of(const VobRecord& r, long long version) {
  SqliteStmt q(
      db_of(r),
      "SELECT l.type FROM label l JOIN object o ON o.dbid = l.type WHERE l.version = ?1 ORDER BY o.name");
  q.bind(1, version);
  std::vector<long long> out;
  while (q.step()) out.push_back(q.int64(0));
  return out;
}

void set_attribute(const VobRecord& r, long long object, long long attr_type, const std::string& value) {
  // Refuses an unknown object before anything is written.
  object_row(r, object);
  // 15 is the attribute type kind. The value kind is taken from the type, so a caller cannot store
  // a value under another kind.
  SqliteStmt k(
      db_of(r),
      "SELECT value_kind FROM vtype v JOIN object o ON o.dbid = v.dbid WHERE v.dbid = ?1 AND o.mtype = 15");
  k.bind(1, attr_type);
  if (!k.step()) throw VcsError(TBS_ST_INVALID, "not an attribute type");
  int kind = k.int32(0);
  if (kind < 1 || kind > 5) throw VcsError(TBS_ST_INVALID, "bad value kind");
  if (kind == 1 && (value.empty() || value.find_first_not_of("-0123456789") != std::string::npos))
    throw VcsError(TBS_ST_INVALID, "not an integer");
  // An object has one value for each attribute type; setting it again replaces the old value.
  SqliteStmt q(db_of(r),
               "INSERT INTO attribute (object, type, kind, value) VALUES (?1, ?2, ?3, ?4) "
               "ON CONFLICT (object, type) DO UPDATE SET value = excluded.value");
  q.bind(1, object).bind(2, attr_type).bind(3, kind).bind_utf8(4, value).run();
}

std::vector<AttributeRow> attributes_of(const VobRecord& r, long long object) {
  SqliteStmt q(
      db_of(r),
      "SELECT a.type, a.kind, a.value FROM attribute a JOIN object o ON o.dbid = a.type WHERE a.object = ?1 "
      "ORDER BY o.name");
  q.bind(1, object);
  std::vector<AttributeRow> out;
  while (q.step()) out.push_back({q.int64(0), q.int32(1), q.utf8(2)});
  return out;
}

// Both ends must exist in this repository. A link whose other end lies elsewhere, or is absent, is
// first made with `from` at both ends and then changed by add_far_hyperlink.
long long add_hyperlink(const VobRecord& r, long long type, long long from, long long to,
                        const std::string& from_text, const std::string& to_text) {
  if (object_row(r, type).mtype != kMtypeHyperlinkType)
    throw VcsError(TBS_ST_INVALID, "not a hyperlink type");
  object_row(r, from);
  object_row(r, to);
  ObjectRow t = object_row(r, type);
  // The link's object takes the name of its type, which vob_hlink_get_info uses to find the same
  // type in another repository. It belongs to the repository's owner, whoever makes the link.
  long long dbid = insert_object(r, kMtypeHyperlink, t.name, type, r.owner, r.group, r.mode);
  SqliteStmt q(
      db_of(r),
      "INSERT INTO hyperlink (dbid, from_obj, to_obj, from_text, to_text) VALUES (?1, ?2, ?3, ?4, ?5)");
  q.bind(1, dbid).bind(2, from).bind(3, to).bind_utf8(4, from_text).bind_utf8(5, to_text).run();
  return dbid;
}

// Direction 1 gives the links that start from the object; any other value gives those that end at
// it.
std::vector<HyperlinkRow> hyperlinks_of(const VobRecord& r, long long object, int direction) {
  // A walk asks for a version's links when it writes the version and again when it looks for its merge
  // children.
  static auto* kept = new storecommon::SnapshotMemo<std::pair<long long, int>, std::vector<HyperlinkRow>>();
  SqliteDb& db = vob_meta_db(r.storage);
  const std::pair<long long, int> key(object, direction);
  if (const std::vector<HyperlinkRow>* links = kept->find(db, key)) return *links;
  // The table without_links knows only 1 and 0, so other directions are folded to 0 here and in
  // the two places that fill it.
  if (without_links().find(db, {object, direction == 1 ? 1 : 0}) != nullptr) return {};
  SqliteStmt q(db.handle(),
               direction == 1
                   ? "SELECT h.dbid, o.type, h.from_obj, h.to_obj, h.from_text, h.to_text FROM hyperlink h "
                     "JOIN object o ON o.dbid = h.dbid WHERE h.from_obj = ?1 ORDER BY h.dbid"
                   : "SELECT h.dbid, o.type, h.from_obj, h.to_obj, h.from_text, h.to_text FROM hyperlink h "
                     "JOIN object o ON o.dbid = h.dbid WHERE h.to_obj = ?1 ORDER BY h.dbid");
  q.bind(1, object);
  std::vector<HyperlinkRow> out;
  while (q.step()) out.push_back({q.int64(0), q.int64(1), q.int64(2), q.int64(3), q.utf8(4), q.utf8(5)});
  // Having no links is one small fact and goes into the table that serves long walks, while real
  // lists go into the memo.
  if (out.empty())
    without_links().keep(db, {object, direction == 1 ? 1 : 0}, true);
  else
    kept->keep(db, key, out);
  return out;
}

// For a caller that has found out by itself that there are no links; hyperlinks_of then answers an
// empty list without a query.
void keep_without_links(const VobRecord& r, long long object, int direction) {
  without_links().keep(vob_meta_db(r.storage), {object, direction == 1 ? 1 : 0}, true);
}

// Finds the replica by name but stores the dbid of its object, which check_changeable compares
// with that of the local replica.
void set_master(const VobRecord& r, long long object, const std::string& replica) {
  object_row(r, object);
  SqliteStmt q(db_of(r), "SELECT dbid FROM replica WHERE name = ?1");
  q.bind_utf8(1, replica);
  if (!q.step()) throw VcsError(TBS_ST_NOT_FOUND, "no such replica");
  SqliteStmt u(db_of(r), "UPDATE object SET master_replica = ?2 WHERE dbid = ?1");
  u.bind(1, object).bind(2, q.int64(0)).run();
}

// Puts a lock on an object or replaces the one it has, so the list of exempt users is the new one
// and is not added to the old.
void set_lock(const VobRecord& r, long long object, const LockRow& lock) {
  object_row(r, object);
  std::string exempt;
  // Joined with blanks and split again by find_lock, so a login name must not contain white space.
  for (const std::string& u : lock.exempt) exempt += (exempt.empty() ? "" : " ") + u;
  SqliteStmt q(
      db_of(r),
      "INSERT INTO lock (object, by_user, time, comment, exempt, obsolete) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
      "ON CONFLICT (object) DO UPDATE SET by_user = excluded.by_user, time = excluded.time, "
      "comment = excluded.comment, exempt = excluded.exempt, obsolete = excluded.obsolete");
  q.bind(1, object).bind_utf8(2, lock.by).bind(3, lock.time).bind_utf8(4, lock.comment).bind_utf8(5, exempt);
  q.bind(6, lock.obsolete ? 1 : 0).run();
  // `obsolete` is stored on the object as well, so that object rows show it without a look at the
  // locks. remove_lock clears it again.
  SqliteStmt o(db_of(r), "UPDATE object SET obsolete = ?2 WHERE dbid = ?1");
  o.bind(1, object).bind(2, lock.obsolete ? 1 : 0).run();
  add_event(r, object, kEventLock, lock.comment);
}

// On false `out` keeps what it had.
bool find_lock(const VobRecord& r, long long object, LockRow& out) {
  SqliteStmt q(db_of(r), "SELECT by_user, time, comment, exempt, obsolete FROM lock WHERE object = ?1");
  q.bind(1, object);
  if (!q.step()) return false;
  out.by = q.utf8(0);
  out.time = q.int64(1);
  out.comment = q.utf8(2);
  out.exempt = split_words(q.utf8(3));
  out.obsolete = q.int64(4) != 0;
  return true;
}

void remove_lock(const VobRecord& r, long long object) {
  SqliteStmt q(db_of(r), "DELETE FROM lock WHERE object = ?1");
  q.bind(1, object).run();
  SqliteStmt o(db_of(r), "UPDATE object SET obsolete = 0 WHERE dbid = ?1");
  o.bind(1, object).run();
  add_event(r, object, kEventUnlock, "");
}

// Throws unless the current user may change the object here. Locks and masters count on the
// object, on the repository and on its type; for a version also on its element, branch and branch
// type, and for a branch on its element. A lock on the branch type thus stops changes to a version
// on any branch of that type.
void check_changeable(const VobRecord& r, long long object) {
  ObjectRow row = object_row(r, object);
  std::vector<long long> guarded{object, wk_dbid(r, 1)};
  if (row.type) guarded.push_back(row.type);
  VersionRow v;
  // find_version_row also answers for checkouts, so these are guarded by their element and branch
  // like versions.
  if ((row.mtype == kMtypeFileVersion || row.mtype == kMtypeDirVersion) && find_version_row(r, object, v)) {
    guarded.push_back(v.element);
    guarded.push_back(v.branch);
    // insert_version stores type 0 for a version, so the branch type has to be fetched through the
    // branch.
    guarded.push_back(object_row(r, v.branch).type);
  } else if (row.mtype == kMtypeBranch) {
    guarded.push_back(branch_element(r, object));
  }
  Identity me = current_identity();
  for (long long g : guarded) {
    LockRow lock;
    // A dbid of 0 stands for a missing well-known object or type, and there is nothing to check.
    if (!g || !find_lock(r, g, lock)) continue;
    bool exempt = false;
    for (const std::string& u : lock.exempt) exempt = exempt || (me.known && u == me.login);
    // A listed user passes an ordinary lock, but an obsolete one holds for everybody. An unknown
    // user is not exempt.
    if (!exempt || lock.obsolete) throw VcsError(TBS_ST_OBJECT_LOCKED, "object locked");
  }
  // 21 is the well-known number of this replica. All locks are checked before any master, so an
  // object that is both locked and mastered elsewhere is reported as locked.
  long long here = wk_dbid(r, 21);
  for (long long g : guarded) {
    ObjectRow o;
    // Master 0 means that none was set, and the object may be changed here.
    if (g && find_object_row(r, g, o) && o.master && o.master != here)
      throw VcsError(TBS_ST_NOT_MASTERED, "mastered elsewhere");
  }
}

// Records who did what and when, and answers the event's id. Since this is an insert too, callers
// take the dbid of a new object before they call it.
long long add_event(const VobRecord& r, long long object, int kind, const std::string& comment) {
  Identity me = current_identity();
  SqliteStmt q(
      db_of(r),
      "INSERT INTO event (object, kind, time, user, grp, host, comment) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  q.bind(1, object).bind(2, kind).bind(3, site_now()).bind_utf8(4, me.known ? me.login : r.owner);
  q.bind_utf8(5, me.known ? me.primary_group : r.group).bind_utf8(6, site_host()).bind_utf8(7, comment).run();
  return vob_meta_db(r.storage).last_insert_id();
}

namespace {
// The columns must come in the order that events_of and find_event select them.
EventRow read_event(SqliteStmt& q) {
  EventRow e;
  e.id = q.int64(0);
  e.object = q.int64(1);
  e.kind = q.int32(2);
  e.time = q.int64(3);
  e.user = q.utf8(4);
  e.group = q.utf8(5);
  e.host = q.utf8(6);
  e.comment = q.utf8(7);
  return e;
}
}  // namespace

std::vector<EventRow> events_of(const VobRecord& r, long long object) {
  // Newest first, by id and not by time, so events of the same second still come in the order they
  // were added.
  SqliteStmt q(db_of(r),
               "SELECT id, object, kind, time, user, grp, host, comment FROM event WHERE object = ?1 ORDER "
               "BY id DESC");
  q.bind(1, object);
  std::vector<EventRow> out;
  while (q.step()) out.push_back(read_event(q));
  return out;
}

bool find_event(const VobRecord& r, long long object, int kind, EventRow& out) {
  SqliteDb& db = vob_meta_db(r.storage);
  const std::pair<long long, int> key(object, kind);
  if (const std::pair<bool, EventRow>* kept = latest_events().find(db, key)) {
    // On a kept "none" `out` is left alone, just as after a query that finds nothing.
    if (kept->first) out = kept->second;
    return kept->first;
  }
  SqliteStmt q(
      db.handle(),
      "SELECT id, object, kind, time, user, grp, host, comment FROM event WHERE object = ?1 AND kind = ?2 "
      "ORDER BY id DESC LIMIT 1");
  q.bind(1, object).bind(2, kind);
  if (!q.step()) {
    latest_events().keep(db, key, {false, EventRow()});
    return false;
  }
  out = read_event(q);
  latest_events().keep(db, key, {true, out});
  return true;
}

namespace {
// The column order is shared by the checkout queries below, the joined one in keep_children_rows
// included.
CheckoutRow read_checkout(SqliteStmt& q) {
  CheckoutRow c;
  c.version = q.int64(0);
  c.element = q.int64(1);
  c.branch = q.int64(2);
  c.pred = q.int64(3);
  c.view_uuid = q.utf8(4);
  c.reserved = q.int64(5) != 0;
  c.activity = q.utf8(6);
  c.comment = q.utf8(7);
  return c;
}
}  // namespace

std::vector<CheckoutRow> checkouts_of(const VobRecord& r, long long element) {
  SqliteDb& db = vob_meta_db(r.storage);
  const ChildrenRows* rows = kept_rows(db);
  // For a kept element the rows are complete, so no entry means no checkouts and the database is
  // not asked.
  if (rows != nullptr && rows->elements.count(element) != 0) {
    auto found = rows->checkouts_of.find(element);
    return found != rows->checkouts_of.end() ? found->second : std::vector<CheckoutRow>();
  }
  if (const std::vector<CheckoutRow>* kept = element_checkouts().find(db, element)) return *kept;
  SqliteStmt q(db.handle(),
               "SELECT version, element, branch, pred, view_uuid, reserved, activity, comment FROM checkout "
               "WHERE element = ?1 ORDER BY version");
  q.bind(1, element);
  std::vector<CheckoutRow> out;
  while (q.step()) out.push_back(read_checkout(q));
  element_checkouts().keep(db, element, out);
  return out;
}

// Covers the whole repository, whereas the kept rows know only some folders' children, so this
// goes to the database each time.
std::vector<CheckoutRow> checkouts_in_view(const VobRecord& r, const std::string& view_uuid) {
  SqliteStmt q(db_of(r),
               "SELECT version, element, branch, pred, view_uuid, reserved, activity, comment FROM checkout "
               "WHERE view_uuid = ?1 ORDER BY version");
  q.bind_utf8(1, view_uuid);
  std::vector<CheckoutRow> out;
  while (q.step()) out.push_back(read_checkout(q));
  return out;
}

// A miss in the kept rows proves nothing, as the checkout may belong to an element of a folder not
// read yet.
bool find_checkout(const VobRecord& r, long long version, CheckoutRow& out) {
  if (const ChildrenRows* rows = kept_rows(vob_meta_db(r.storage))) {
    auto found = rows->checkouts.find(version);
    if (found != rows->checkouts.end()) {
      out = found->second;
      return true;
    }
  }
  SqliteStmt q(db_of(r),
               "SELECT version, element, branch, pred, view_uuid, reserved, activity, comment FROM checkout "
               "WHERE version = ?1");
  q.bind(1, version);
  if (!q.step()) return false;
  out = read_checkout(q);
  return true;
}

const char* mtype_text(int mtype) {
  static const std::map<int, const char*> texts = {
      {1, "repository"},    {2, "directory element"}, {3, "directory version"}, {5, "file element"},
      {7, "symbolic link"}, {8, "version"},           {10, "hyperlink"},        {11, "branch"},
      {13, "element type"}, {14, "branch type"},      {15, "attribute type"},   {16, "hyperlink type"},
      {17, "trigger type"}, {20, "label type"},       {24, "replica"},          {28, "Oxa object"},
      {33, "baseline"}};
  auto found = texts.find(mtype);
  // The answers are string literals, so a caller may keep the pointer.
  return found == texts.end() ? "unknown" : found->second;
}

const char* event_kind_text(int kind) {
  switch (kind) {
    case kEventCreate: return "create";
    case kEventModify: return "modify";
    case kEventCheckout: return "checkout";
    case kEventLock: return "lock";
    case kEventUnlock: return "unlock";
    default: return "unknown";
  }
}

// Reads in two queries what a walk over a folder's children would otherwise ask for one by one. It
// does nothing outside a read snapshot, where the rows could go out of date. The look-ups above
// find the rows through kept_rows.
void keep_children_rows(const VobRecord& r, long long folder) {
  SqliteDb& db = vob_meta_db(r.storage);
  if (!db.in_read_snapshot()) return;
  ChildrenRows& rows = children_rows();
  // The first call in a new snapshot drops all rows of the one before; further folders are then
  // added to the same set.
  if (rows.serial != db.read_snapshot_serial()) {
    rows = ChildrenRows();
    rows.serial = db.read_snapshot_serial();
  }
  // The folder is noted before it is read, so a failed read must take the note back too, which
  // Undo does by clearing everything.
  if (!rows.folders.insert(folder).second) return;
  // Should a query fail, nothing half-read stays behind.
  struct Undo {
    ChildrenRows& rows;
    bool done = false;
    ~Undo() {
      // This drops the rows of the other folders as well and sets the serial back to 0, so
      // kept_rows answers null and look-ups go to the database again.
      if (!done) rows = ChildrenRows();
    }
  } undo{rows};
  auto keep_oid = [&](long long dbid, std::string oid) {
    OidKey key;
    // The key is made before the text is moved away. An oid in another form gets no key but is
    // still found by dbid.
    if (stored_oid_key(oid, key)) rows.dbids[key] = dbid;
    rows.oids[dbid] = std::move(oid);
  };
  {
    // A row per child and branch (one for a child without branches), with the branch's latest version.
    SqliteStmt q(
        db.handle(),
        "SELECT o.dbid, o.oid, o.mtype, o.name, o.type, o.owner, o.grp, o.mode, o.master_replica, "
        "o.obsolete, b.dbid, b.parent_branch, ob.name, ov.oid, v.dbid, v.element, v.branch, v.number, "
        "v.pred, v.content, v.size, v.time, v.names FROM element e JOIN object o ON o.dbid = e.dbid "
        "LEFT JOIN branch b ON b.element = e.dbid LEFT JOIN object ob ON ob.dbid = b.dbid "
        "LEFT JOIN version v ON v.dbid = (SELECT l.dbid FROM version l WHERE l.branch = b.dbid ORDER BY "
        "l.number DESC LIMIT 1) LEFT JOIN object ov ON ov.dbid = v.dbid WHERE e.parent = ?1");
    q.bind(1, folder);
    while (q.step()) {
      const long long element = q.int64(0);
      // A child with two branches comes in two rows; its object columns are the same in both and
      // are taken from the first.
      if (rows.elements.insert(element).second) {
        ObjectRow row;
        read_object_columns(q, 0, row);
        keep_oid(row.dbid, row.oid);
        rows.objects[row.dbid] = std::move(row);
      }
      // A child without branches, such as a symbolic link, has only its object to keep.
      if (q.is_null(10)) continue;
      const long long dbid = q.int64(10);
      ChildrenRows::Branch& branch = rows.branches[dbid];
      branch.parent = q.int64(11);
      branch.name = q.utf8(12);
      rows.branches_of[element].push_back(dbid);
      // `latest` stays 0 here, and latest_version then throws for this branch.
      if (q.is_null(14)) continue;
      VersionRow version;
      read_version_columns(q, 14, version);
      branch.latest = version.dbid;
      keep_oid(version.dbid, q.utf8(13));
      rows.versions[version.dbid] = std::move(version);
    }
    // The query gives no order, so the lists are sorted here. Those of folders read earlier are
    // sorted already and do not change.
    for (auto& branches : rows.branches_of) std::sort(branches.second.begin(), branches.second.end());
  }
  {
    SqliteStmt q(
        db.handle(),
        "SELECT c.version, c.element, c.branch, c.pred, c.view_uuid, c.reserved, c.activity, c.comment "
        "FROM element e JOIN checkout c ON c.element = e.dbid WHERE e.parent = ?1 ORDER BY c.version");
    q.bind(1, folder);
    while (q.step()) {
      CheckoutRow c = read_checkout(q);
      // Copied into the element's list first and moved into the map by version after that. The
      // query's order leaves each list sorted by version.
      rows.checkouts_of[c.element].push_back(c);
      rows.checkouts[c.version] = std::move(c);
    }
  }
  // Reached only when both queries have been read to the end; from here on the rows stay.
  undo.done = true;
}

}  // namespace vcstore
