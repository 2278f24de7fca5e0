// The history of records: one entry per action performed on a record. Each entry is kept twice: as a row of
// the history table, which AdEntity::GetHistory reads, and as a record of the system history record type
// (system kind 5), so that queries can filter and sort history entries like any other records. Times are
// UTC text "YYYY-MM-DD hh:mm:ss".
#ifndef ZRSTORE_HISTORY_LOG_H
#define ZRSTORE_HISTORY_LOG_H

#include "platform/storecommon/store_db.h"

#include <string>

namespace zrstore {

// The system kind of the history record type, and the system roles of its fields.
constexpr int kHistoryEntityKind = 5;
constexpr int kHistoryRecordDbId = 25;
constexpr int kHistoryRecordTypeDbId = 26;
constexpr int kHistoryTime = 28;
constexpr int kHistoryActionName = 29;

struct HistoryEntry {
  long long record_id = 0;
  long long record_type_id = 0;
  std::u16string action_name;
  std::u16string user_login;
  std::u16string time;  // UTC, "YYYY-MM-DD hh:mm:ss"
  std::u16string old_state;
  std::u16string new_state;
};

// Adds the history record type with its fields to a new user database, after every other record type.
void create_history_type(StoreDb& db);
// Writes one entry (both forms). A database without the history record type keeps the table row only.
void append_history(StoreDb& db, const HistoryEntry& entry);
// Deletes every entry of the record (both forms), inside the caller's transaction.
void delete_history(StoreDb& db, long long record_id);

}  // namespace zrstore

#endif  // ZRSTORE_HISTORY_LOG_H
