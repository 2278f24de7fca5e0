/*
 * Keeps history in two stored forms: a row of the history table, and a record of the history
 * record type with its values in field_value. create_history_type sets up that type and its fields
 * once per database. append_history writes the table row first, because the id it gets back
 * becomes part of the record's name. delete_history works back through the same name, so the table
 * rows must still exist when it looks for the records.
 */
#include "platform/zrstore/records/history_log.h"

#include "platform/storecommon/store_text.h"
#include "platform/zrstore/zr_types.h"

#include <string>

namespace zrstore {

namespace {

struct HistoryField {
  const char16_t* name;
  int type;
  int role;
};

// The names here must match those in append_history, which finds each field by name. Array order
// becomes the field position, counted from 0. No value is written for dbid or record_type.
const HistoryField kHistoryFields[] = {
    {u"dbid", zr_field_type::kDbId, 0},
    {u"record_type", zr_field_type::kRecordType, 0},
    {u"entity_dbid", zr_field_type::kInt, kHistoryRecordDbId},
    {u"entity_def_dbid", zr_field_type::kInt, kHistoryRecordTypeDbId},
    {u"action_timestamp", zr_field_type::kDateTime, kHistoryTime},
    {u"action_name", zr_field_type::kShortString, kHistoryActionName},
    {u"user_name", zr_field_type::kShortString, 0},
    {u"old_state", zr_field_type::kShortString, 0},
    {u"new_state", zr_field_type::kShortString, 0},
};

}  // namespace

// The type's position is one past the highest in entity_def: 8 after a highest of 7, or 1 in an
// empty table. The literal system kind 5 must stay equal to kHistoryEntityKind, by which the other
// two functions find the type.
void create_history_type(StoreDb& db) {
  StoreStmt d(db,
              "INSERT INTO entity_def(name, db_name, kind, is_family, submittable, position, system_kind) "
              "SELECT 'history', 'history', 2, 0, 0, coalesce(max(position), 0) + 1, 5 FROM entity_def "
              "RETURNING id");
  if (!d.step()) throw StoreError("the history record type got no id");
  const long long def = d.int64(0);
  long long position = 0;
  for (const HistoryField& f : kHistoryFields) {
    StoreStmt s(db,
                "INSERT INTO field_def(entity_def_id, name, db_name, field_type, is_system, requiredness, "
                "position, system_role) VALUES(?1, ?2, ?2, ?3, 1, 3, ?4, ?5)");
    s.bind(1, def).bind(2, std::u16string(f.name)).bind(3, f.type).bind(4, position++).bind(5, f.role);
    s.run();
  }
}

void append_history(StoreDb& db, const HistoryEntry& entry) {
  StoreStmt h(db,
              "INSERT INTO history(entity_id, action_name, user_login, time, old_state, new_state) "
              "VALUES(?1, ?2, ?3, ?4, ?5, ?6) RETURNING id");
  h.bind(1, entry.record_id)
      .bind(2, entry.action_name)
      .bind(3, entry.user_login)
      .bind(4, entry.time)
      .bind(5, entry.old_state)
      .bind(6, entry.new_state);
  if (!h.step()) throw StoreError("the history entry got no id");
  const long long history_id = h.int64(0);
  StoreStmt t(db, "SELECT id FROM entity_def WHERE system_kind = ?1");
  t.bind(1, kHistoryEntityKind);
  if (!t.step()) return;
  const long long def = t.int64(0);
  StoreStmt e(db, "INSERT INTO entity(entity_def_id, name) VALUES(?1, ?2) RETURNING id");
  // Entry 42 is named HISTORY42. delete_history builds the same text in SQL, so both must change
  // together.
  e.bind(1, def).bind(2, u"HISTORY" + decimal(history_id));
  if (!e.step()) throw StoreError("the history record got no id");
  const long long record = e.int64(0);
  const std::pair<const char16_t*, std::u16string> values[] = {
      {u"entity_dbid", decimal(entry.record_id)},
      {u"entity_def_dbid", decimal(entry.record_type_id)},
      {u"action_timestamp", entry.time},
      {u"action_name", entry.action_name},
      {u"user_name", entry.user_login},
      {u"old_state", entry.old_state},
      {u"new_state", entry.new_state}};
  for (const auto& value : values) {
    // The row is selected from field_def, so a name the type lacks inserts nothing and raises no
    // error.
    StoreStmt v(db,
                "INSERT INTO field_value(entity_id, field_id, position, value) "
                "SELECT CAST(?1 AS BIGINT), id, 0, CAST(?2 AS TEXT) FROM field_def WHERE entity_def_id = ?3 "
                "AND name = ?4");
    v.bind(1, record).bind(2, value.second).bind(3, def).bind(4, std::u16string(value.first));
    v.run();
  }
}

void delete_history(StoreDb& db, long long record_id) {
  // The entries' records, found by their names (append_history), go with their values, then the entries.
  const std::string records =
      "(SELECT x.id FROM entity x WHERE x.entity_def_id = (SELECT id FROM entity_def WHERE system_kind = ?2) "
      "AND x.name IN (SELECT 'HISTORY' || h.id FROM history h WHERE h.entity_id = ?1))";
  // Values go before records, since the subquery finds both through the entity rows. Deleting
  // those first would leave the values unreachable.
  for (const char* rows :
       {"DELETE FROM field_value WHERE entity_id IN ", "DELETE FROM entity WHERE id IN "}) {
    StoreStmt s(db, (rows + records).c_str());
    s.bind(1, record_id).bind(2, kHistoryEntityKind);
    s.run();
  }
  StoreStmt entries(db, "DELETE FROM history WHERE entity_id = ?1");
  entries.bind(1, record_id);
  entries.run();
}

}  // namespace zrstore
