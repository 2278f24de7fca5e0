/*
 * Stores, per stream, the ordered items and source objects of a running integration, plus lasting
 * marks of which objects reached which target stream. Each list write replaces the stream's whole
 * list and numbers its rows from 0, and the readers return them in that order. That number is also
 * how set_item_merged finds an item, so an index holds only until the list is written again. The
 * public functions reach the database through items_db, which makes sure the tables exist.
 */
#include "platform/vcstore/integration_items.h"

#include "platform/vcstore/oxa_model.h"
#include "platform/vcstore/site_db.h"

namespace vcstore {

namespace {

const char* const kItemSchema = R"(
CREATE TABLE IF NOT EXISTS integration_item (
  stream INTEGER NOT NULL, seq INTEGER NOT NULL, vob TEXT NOT NULL, element INTEGER NOT NULL,
  from_version INTEGER NOT NULL, mtype INTEGER NOT NULL, merged INTEGER NOT NULL, PRIMARY KEY (stream, seq));
CREATE TABLE IF NOT EXISTS integration_source (
  stream INTEGER NOT NULL, seq INTEGER NOT NULL, object INTEGER NOT NULL, PRIMARY KEY (stream, seq));
CREATE TABLE IF NOT EXISTS delivered (
  object INTEGER NOT NULL, target_stream INTEGER NOT NULL, PRIMARY KEY (object, target_stream));
)";

// Can run on each call because the script creates only tables that are absent. The handle comes
// from the SqliteDb object that vob_meta_db returns by reference, so callers must not close it.
sqlite3* items_db(const VobRecord& r) {
  ensure_oxa(r);
  SqliteDb& db = vob_meta_db(r.storage);
  db.exec_script(kItemSchema);
  return db.handle();
}

}  // namespace

void write_integration_items(const VobRecord& r, long long stream,
                             const std::vector<IntegrationItem>& items) {
  sqlite3* db = items_db(r);
  // Old rows must go first: the new list starts at seq 0 again, and a plain INSERT would collide
  // with the old row on the key (stream, seq).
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

// The index is the item's place in the vector integration_items returns: 2 marks the third item.
// An index with no row matches nothing in the UPDATE.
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

// Leaves the delivered table alone, since is_delivered must still answer after the operation is
// gone.
void remove_integration_items(const VobRecord& r, long long stream) {
  sqlite3* db = items_db(r);
  SqliteStmt items(db, "DELETE FROM integration_item WHERE stream = ?1");
  items.bind(1, stream).run();
  SqliteStmt sources(db, "DELETE FROM integration_source WHERE stream = ?1");
  sources.bind(1, stream).run();
}

void mark_delivered(const VobRecord& r, long long object, long long target_stream) {
  // IGNORE turns a repeated mark of the same pair into a no-op.
  SqliteStmt q(items_db(r), "INSERT OR IGNORE INTO delivered (object, target_stream) VALUES (?1, ?2)");
  q.bind(1, object).bind(2, target_stream).run();
}

bool is_delivered(const VobRecord& r, long long object, long long target_stream) {
  SqliteStmt q(items_db(r), "SELECT 1 FROM delivered WHERE object = ?1 AND target_stream = ?2");
  q.bind(1, object).bind(2, target_stream);
  return q.step();
}

}  // namespace vcstore
