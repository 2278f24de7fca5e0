// AdResultSet at Execute: the query's sort keys, and its order taken once (the ids of its records in that
// order, group after group), or in id order only the count.
#include "platform/zrstore/query/ad_result_set_sql.h"

#include "platform/zrstore/query/declared_sql.h"
#include "platform/zrstore/store/user_database.h"
#include "platform/zrstore/zr_types.h"

#include <algorithm>
#include <exception>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

using storecommon::StoreStmt;
using zrstore::result_sql::kFirstFieldColumn;

std::vector<AdResultSet::SortKey> AdResultSet::SortKeys() const {
  // Sort keys by their order; the record's id follows them (BuildOrder) so that the order is total.
  std::vector<std::pair<int, int>> keys;  // sort order, position
  for (int i = 1; i <= query_->GetNumFields(); ++i)
    if (query_->GetField(i)->GetSortType() != zr_sort::kNone)
      keys.emplace_back(query_->GetField(i)->GetSortOrder(), i);
  std::stable_sort(keys.begin(), keys.end(), [](const std::pair<int, int>& a, const std::pair<int, int>& b) {
    return a.first < b.first;
  });
  std::vector<SortKey> sorted;
  for (const auto& key : keys)
    sorted.push_back(SortKey{key.second + kFirstFieldColumn - 1,
                             query_->GetField(key.second)->GetSortType() == zr_sort::kDescending});
  // A result column number of our own making: column 0 is the record's id (its group's last on the server).
  sorted.push_back(SortKey{0, false});
  return sorted;
}

void AdResultSet::BuildOrder(Statement& s, int column, int limit) const {
  // The query's rows under fixed column names, in the query's order.
  const int width = GetNumberOfColumns() + kFirstFieldColumn;
  s.text("WITH q(");
  for (int c = 0; c < width; ++c) s.sql += (c ? ", c" : "c") + std::to_string(c);
  s.text(") AS (");
  BuildStatement(s, Select::kRows);
  s.sql += ") SELECT c" + std::to_string(column) + " FROM q ORDER BY ";
  const std::vector<SortKey> keys = SortKeys();
  for (size_t i = 0; i < keys.size(); ++i) {
    // A number field's values sort as numbers (a group's value and a least or greatest one are numbers
    // already).
    const char* type = keys[i].column >= kFirstFieldColumn
                           ? zrstore::result_sql::number_type(
                                 *query_->GetField(keys[i].column - kFirstFieldColumn + 1), s.pg)
                           : nullptr;
    const std::string column = "c" + std::to_string(keys[i].column);
    s.sql += i ? ", " : "";
    s.sql += type != nullptr ? "CAST(" + column + " AS " + type + ")" : column;
    // SQLite sorts NULL below every value; the server above them unless told. The id is never NULL, and
    // said plainly it reads the records' index in its order.
    if (s.pg && keys[i].column != 0)
      s.text(keys[i].descending ? " DESC NULLS LAST" : " NULLS FIRST");
    else if (keys[i].descending)
      s.text(" DESC");
  }
  if (limit > 0) s.text(" LIMIT ").number(limit);
}

namespace {

// A value as the database holds it, read before anything else of its row reads it, so that two values are
// one key exactly when the database takes them for one group: a float by its bits (its text holds 15 digits,
// which two numbers may share), zero of either sign as one.
std::string key_of(StoreStmt& stmt, int column) {
  const int type = stmt.type(column);
  std::string key(1, static_cast<char>(type));
  if (type == SQLITE_FLOAT) {
    const double number = stmt.real(column) == 0 ? 0.0 : stmt.real(column);
    key.append(reinterpret_cast<const char*>(&number), sizeof number);
  } else if (type != SQLITE_NULL) {
    key += stmt.utf8(column);
  }
  return key;
}

// While it lasts, the server plans no hash join where it has another plan. The order of a sorted query joins
// each plain field's values to the records; the server would hash the records and read every value of the
// table, where merging the records' index with the values' (kept in the records' order) costs a quarter
// less (100,000 records: 78 against 106 ms). The setting is made for the transaction the statement runs in
// (a read's snapshot, a change's transaction), through statements that read, so that the snapshot stays, and
// it is put back as it was when the statement is done; a failure that ends the transaction takes it back
// with it. Outside a transaction it would last for its own statement only, and the plan is the server's.
class WithoutHashJoins {
 public:
  explicit WithoutHashJoins(zrstore::StoreDb& db) : db_(db.pg()), failures_(std::uncaught_exceptions()) {
    if (db_ == nullptr) return;
    // The setting as it was, then off (the columns are evaluated in their order).
    storecommon::PgStmt off(
        *db_, "SELECT current_setting('enable_hashjoin'), set_config('enable_hashjoin', 'off', true)");
    if (off.step()) was_ = off.utf8(0);
  }
  ~WithoutHashJoins() {
    // A failure leaves the setting to the end of its transaction (or of its connection).
    if (db_ == nullptr || std::uncaught_exceptions() > failures_) return;
    try {
      storecommon::PgStmt back(*db_, "SELECT set_config('enable_hashjoin', ?1, true)");
      back.bind_utf8(1, was_);
      back.step();
    } catch (...) {
      // The connection went: the setting went with it.
    }
  }
  WithoutHashJoins(const WithoutHashJoins&) = delete;
  WithoutHashJoins& operator=(const WithoutHashJoins&) = delete;

 private:
  storecommon::PgDb* db_;
  const int failures_;
  std::string was_ = "on";
};

}  // namespace

int AdResultSet::TakeOrder(int limit) {
  ids_ = zrstore::CompactIds();
  group_ends_ = zrstore::CompactIds();
  zrstore::StoreDb& db = userdb_->db();
  if (!grouped_) {
    Statement order;
    BuildOrder(order, 0, limit);
    {
      const WithoutHashJoins merged(db);
      order.open(db);
      while (order.stmt->step()) ids_.push_back(order.stmt->int64(0));
    }
    ids_.shrink_to_fit();
    return static_cast<int>(ids_.size());
  }
  // A grouped query: the groups' order from the grouped rows, then every record of the query put in its
  // group's place.
  std::unordered_map<std::string, int> rank_of;
  if (group_position_ != 0) {
    Statement groups;
    BuildOrder(groups, group_position_ + kFirstFieldColumn - 1, limit);
    groups.open(db);
    while (groups.stmt->step()) rank_of.emplace(key_of(*groups.stmt, 0), static_cast<int>(rank_of.size()));
  }
  Statement values;
  BuildStatement(values, Select::kGroupValues);
  values.open(db);
  std::vector<std::pair<int, long long>> records;  // group rank, id
  while (values.stmt->step()) {
    int rank = 0;
    if (group_position_ != 0) {
      const auto found = rank_of.find(key_of(*values.stmt, 1));
      // A group past the limit.
      if (found == rank_of.end()) continue;
      rank = found->second;
    }
    records.emplace_back(rank, values.stmt->int64(0));
  }
  std::sort(records.begin(), records.end());
  for (size_t i = 0; i < records.size(); ++i) {
    ids_.push_back(records[i].second);
    if (i + 1 == records.size() || records[i + 1].first != records[i].first)
      group_ends_.push_back(static_cast<long long>(i + 1));
  }
  ids_.shrink_to_fit();
  group_ends_.shrink_to_fit();
  // Aggregates without a grouping column make one row, of no records too.
  if (group_position_ == 0) return 1;
  return static_cast<int>(group_ends_.size());
}

void AdResultSet::ExecuteCounted() {
  cursor_ = Cursor();
  if (!query_->GetDeclaredSQL().empty()) {
    // Declared SQL runs confined in a connection of its own to the user database, made as the writer is (a
    // reader is made read-only, and the guard may have to make its role first).
    declared_.reset(new zrstore::DeclaredSql(query_->GetSession(), userdb_->connections().writer(),
                                             query_->GetDeclaredSQL()));
    columns_.clear();
    for (int i = 0; i < declared_->column_count(); ++i)
      columns_.push_back(Column{declared_->column_name(i), declared_->column_name(i), kShortText});
    count_ = 0;
    if (count_enabled_) {
      while (declared_->step()) {
        declared_->check_row();
        ++count_;
      }
      declared_->reset();
    }
    executed_ = true;
    return;
  }
  const int hard = GetQueryLimit(kHardLimit);
  const int limit = RowLimit();
  count_ = 0;
  limited_ = false;
  by_id_ = !grouped_ && SortKeys().size() == 1;
  if (!by_id_) {
    // The order and the count are taken once, here; the pages read their rows by the ids when asked for.
    count_ = TakeOrder(limit);
  } else if (count_enabled_ || limit > 0) {
    // In id order the pages seek the records' index after the last row read: only the count, when it is
    // asked for or a limit may cut the rows, is a pass of its own.
    Statement count;
    count.text("SELECT count(*) FROM (");
    BuildStatement(count, Select::kGroupValues);
    if (limit > 0) count.text(" LIMIT ").number(limit);
    count.text(") AS counted");
    count.open(userdb_->db());
    count.stmt->step();
    count_ = count.stmt->int32(0);
  }
  limited_ = (max_rows_ > 0 && count_ >= max_rows_) || (hard > 0 && count_ >= hard);
  executed_ = true;
}
