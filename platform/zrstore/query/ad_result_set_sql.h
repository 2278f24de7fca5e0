// The statements of a result set as they are put together (ad_result_set_sql.cpp), for the parts of
// AdResultSet that run them: taking the query's order at Execute (ad_result_set_order.cpp) and reading its
// pages of rows (ad_result_set_rows.cpp).
#ifndef ZRSTORE_AD_RESULT_SET_SQL_H
#define ZRSTORE_AD_RESULT_SET_SQL_H

#include "platform/storecommon/store_db.h"
#include "platform/zrstore/query/ad_result_set.h"

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

namespace zrstore::result_sql {

// A bound value: a number or a text of the query, or the ids of a page's records as one text.
struct Bound {
  int type;  // SQLITE_INTEGER or SQLITE_TEXT
  long long number;
  std::u16string text;
  bool utf8;  // a text of our own making, in `bytes`
  std::string bytes;
};

inline Bound number_bound(long long number) {
  return Bound{SQLITE_INTEGER, number, std::u16string(), false, {}};
}

inline Bound text_bound(const std::u16string& text) { return Bound{SQLITE_TEXT, 0, text, false, {}}; }

inline Bound utf8_bound(const std::string& bytes) {
  return Bound{SQLITE_TEXT, 0, std::u16string(), true, bytes};
}

// Column 0 of every row is the record's database id, column 1 its record type's name, column 2 its own
// name; display fields follow from column 3.
constexpr int kFirstFieldColumn = 3;

// The SQL type the stored texts of an integer or a float field are read as where a query sorts or groups by
// them or takes their least and greatest, so that they order as numbers, as the query's filters compare
// them; null for fields of other types (a date-time's text "YYYY-MM-DD hh:mm:ss" orders as its time already)
// and for counts, sums, averages and functions of a date, which are not the field's values.
const char* number_type(const AdQueryFieldDef& field, bool pg);

}  // namespace zrstore::result_sql

struct AdResultSet::Statement {
  // For the PostgreSQL server: where SQLite's functions have no twin of the same name, the server's
  // fragments that give the same values.
  bool pg = false;
  std::string sql;
  std::vector<zrstore::result_sql::Bound> binds;
  std::unique_ptr<storecommon::StoreStmt> stmt;
  // The ids of the records the statement reads lie in [range_first, range_last], which each join's values
  // are bounded by too on the server (when range_first <= range_last).
  long long range_first = 0;
  long long range_last = -1;

  Statement& text(const char* fragment) {
    sql += fragment;
    return *this;
  }
  Statement& number(long long value) {
    sql += "?";
    binds.push_back(zrstore::result_sql::number_bound(value));
    return *this;
  }
  Statement& value(const std::u16string& value) {
    sql += "?";
    binds.push_back(zrstore::result_sql::text_bound(value));
    return *this;
  }
  void open(zrstore::StoreDb& db) {
    stmt.reset(new storecommon::StoreStmt(db, sql.c_str()));
    for (size_t i = 0; i < binds.size(); ++i) {
      const zrstore::result_sql::Bound& b = binds[i];
      const int index = static_cast<int>(i + 1);
      if (b.type == SQLITE_INTEGER) {
        stmt->bind(index, b.number);
      } else if (b.utf8) {
        stmt->bind_utf8(index, b.bytes);
      } else {
        stmt->bind(index, b.text);
      }
    }
  }
};

#endif  // ZRSTORE_AD_RESULT_SET_SQL_H
