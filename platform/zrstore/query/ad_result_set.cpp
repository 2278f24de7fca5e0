#include "platform/zrstore/query/ad_result_set.h"

#include "platform/storecommon/store_db.h"
#include "platform/storecommon/store_text.h"
#include "platform/zrstore/query/declared_sql.h"
#include "platform/zrstore/session/session_state.h"
#include "platform/zrstore/store/store_entry.h"
#include "platform/zrstore/store/user_database.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_types.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/envsettings/env_setting.h"

using storecommon::StoreStmt;

namespace {

// A bound value: a number or a text of the query, or the ids of a page's records as one text.
struct Bound {
  int type;  // SQLITE_INTEGER or SQLITE_TEXT
  long long number;
  std::u16string text;
  bool utf8;  // a text of our own making, in `bytes`
  std::string bytes;
};

Bound number_bound(long long number) { return Bound{SQLITE_INTEGER, number, std::u16string(), false, {}}; }

Bound text_bound(const std::u16string& text) { return Bound{SQLITE_TEXT, 0, text, false, {}}; }

Bound utf8_bound(const std::string& bytes) { return Bound{SQLITE_TEXT, 0, std::u16string(), true, bytes}; }

// Column 0 of every row is the record's database id, column 1 its record type's name, column 2 its own
// name; display fields follow from column 3.
constexpr int kFirstFieldColumn = 3;

int kind_of(int field_type) {
  switch (field_type) {
    case zr_field_type::kMultilineString:
    case zr_field_type::kJournal: return AdResultSet::kLongText;
    case zr_field_type::kInt:
    case zr_field_type::kDbId: return AdResultSet::kInteger;
    case zr_field_type::kDateTime: return AdResultSet::kDateTime;
    case zr_field_type::kFloat: return AdResultSet::kFloat;
    default: return AdResultSet::kShortText;
  }
}

std::u16string date_text(int days_from_today) {
  std::time_t now = std::time(nullptr) + static_cast<std::time_t>(days_from_today) * 86400;
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return zrstore::from_utf8(text);
}

// How many leading bytes of SQLite's UTF-8 text `bytes` hold its first `max_units` UTF-16 units (all of it
// when max_units is 0); npos when SQLite's UTF-16 reading of the bytes, cut to that many units, would not
// come back as exactly those bytes: bytes that are not well-formed UTF-8, U+FFFE and U+FFFF (read as
// U+FFFD), a continuation byte right after the cut (SQLite's reader would join it to the character before)
// and a cut inside a character of two units.
size_t utf8_cut(std::string_view text, size_t max_units) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  const size_t limit = max_units == 0 ? SIZE_MAX : max_units;
  size_t i = 0;
  size_t units = 0;
  while (i < n) {
    if (units == limit) return (b[i] & 0xC0) == 0x80 ? std::string_view::npos : i;
    if (i + 8 <= n && limit - units >= 8) {
      std::uint64_t word;
      std::memcpy(&word, b + i, sizeof word);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        units += 8;
        continue;
      }
    }
    const unsigned lead = b[i];
    if (lead < 0x80) {
      ++i;
      ++units;
      continue;
    }
    size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // no overlong form
      if (lead == 0xED) high = 0x9F;  // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // no overlong form
      if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
      return std::string_view::npos;
    }
    if (n - i < length || b[i + 1] < low || b[i + 1] > high) return std::string_view::npos;
    for (size_t k = 2; k < length; ++k)
      if ((b[i + k] & 0xC0) != 0x80) return std::string_view::npos;
    if (lead == 0xEF && b[i + 1] == 0xBF && (b[i + 2] & 0xFE) == 0xBE) return std::string_view::npos;
    const size_t width = length == 4 ? 2 : 1;
    if (limit - units < width) return std::string_view::npos;
    i += length;
    units += width;
  }
  return n;
}

}  // namespace

struct AdResultSet::Statement {
  // For the PostgreSQL server: where SQLite's functions have no twin of the same name, the server's
  // fragments that give the same values.
  bool pg = false;
  std::string sql;
  std::vector<Bound> binds;
  std::unique_ptr<StoreStmt> stmt;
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
    binds.push_back(number_bound(value));
    return *this;
  }
  Statement& value(const std::u16string& value) {
    sql += "?";
    binds.push_back(text_bound(value));
    return *this;
  }
  void open(zrstore::StoreDb& db) {
    stmt.reset(new StoreStmt(db, sql.c_str()));
    for (size_t i = 0; i < binds.size(); ++i) {
      const Bound& b = binds[i];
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

namespace {

// Writes the expression of the record that `steps` up to `count` lead to from the row's record.
void entity_expression(std::string& sql, std::vector<Bound>& binds,
                       const std::vector<const AdFieldDef*>& steps, size_t count) {
  // Each step wraps the one before in a fixed fragment; the ids bind innermost first, in text order.
  std::string expression = "e.id";
  for (size_t i = 0; i < count; ++i) {
    expression = "(SELECT ref_entity_id FROM field_value WHERE entity_id = " + expression +
                 " AND field_id = ? ORDER BY position LIMIT 1)";
    binds.push_back(number_bound(steps[i]->GetDbId()));
  }
  sql += expression;
}

// Display fields read from joins at most; the rest read through subqueries, well inside SQLite's limit of
// tables in one join.
constexpr int kMaxValueJoins = 32;

// Writes the value expression of a field path (null for the unique key: the record's name). With `joins`, a
// plain field of the row's own record is read from a join added there: a join's cursor stays open from row
// to row, where a subquery opens its cursors again for each row. The join takes the value at position 0,
// where every writer puts a field's first value; a record without one there (an empty field, values left
// from another numbering) reads its first value through the subquery. Positions are never negative.
void value_expression(AdResultSet::Statement& s, const AdFieldPathPtr& path, int function,
                      AdResultSet::Statement* joins = nullptr, int* join_count = nullptr) {
  if (!path) {
    s.text("e.name");
    return;
  }
  const std::vector<const AdFieldDef*>& steps = path->GetSteps();
  const AdFieldDef* field = steps.back();
  // Stored times are texts "YYYY-MM-DD hh:mm:ss": a day, month or year is their start. The week is SQLite's
  // %W: weeks start on Monday, the days before the year's first Monday are week 00.
  switch (function) {
    case 1: s.text(s.pg ? "substr(" : "date("); break;
    case 2:
      s.text(
          s.pg ? "(SELECT to_char(t, 'YYYY') || '-W' || lpad(CAST((CAST(to_char(t, 'DDD') AS integer) + 7 - "
                 "CAST(to_char(t, 'ID') AS integer)) / 7 AS text), 2, '0') FROM (SELECT CAST(NULLIF("
               : "strftime('%Y-W%W', ");
      break;
    case 3: s.text(s.pg ? "substr(" : "strftime('%Y-%m', "); break;
    case 4: s.text(s.pg ? "substr(" : "strftime('%Y', "); break;
    default: break;
  }
  const auto record = [&] { entity_expression(s.sql, s.binds, steps, steps.size() - 1); };
  // The row's own id and dbid are columns of its entity row.
  const bool own = steps.size() == 1;
  switch (own ? field->GetFieldType() : 0) {
    case zr_field_type::kId: s.text("e.name"); break;
    case zr_field_type::kDbId: s.text("e.id"); break;
    default: break;
  }
  const bool done =
      own && (field->GetFieldType() == zr_field_type::kId || field->GetFieldType() == zr_field_type::kDbId);
  switch (done ? 0 : field->GetFieldType()) {
    case 0: break;
    case zr_field_type::kId:
      s.text("(SELECT name FROM entity WHERE id = ");
      record();
      s.text(")");
      break;
    case zr_field_type::kDbId:
      s.text("(SELECT id FROM entity WHERE id = ");
      record();
      s.text(")");
      break;
    case zr_field_type::kState:
      s.text("(SELECT sd.name FROM entity x JOIN state_def sd ON sd.id = x.state_id WHERE x.id = ");
      record();
      s.text(")");
      break;
    case zr_field_type::kRecordType:
      s.text("(SELECT d.name FROM entity x JOIN entity_def d ON d.id = x.entity_def_id WHERE x.id = ");
      record();
      s.text(")");
      break;
    case zr_field_type::kReference:
      s.text(
          "(SELECT r.name FROM field_value fv JOIN entity r ON r.id = fv.ref_entity_id WHERE fv.entity_id "
          "= ");
      record();
      s.text(" AND fv.field_id = ").number(field->GetDbId()).text(" ORDER BY fv.position LIMIT 1)");
      break;
    case zr_field_type::kReferenceList:
      // The values one a line, in their order.
      s.text(
          s.pg ? "(SELECT string_agg(r.name, E'\\n' ORDER BY fv.position) FROM field_value fv JOIN entity r "
                 "ON "
                 "r.id = fv.ref_entity_id WHERE fv.entity_id = "
               : "(SELECT group_concat(name, char(10)) FROM (SELECT r.name AS name FROM field_value fv JOIN "
                 "entity r ON r.id = fv.ref_entity_id WHERE fv.entity_id = ");
      record();
      s.text(" AND fv.field_id = ").number(field->GetDbId()).text(s.pg ? ")" : " ORDER BY fv.position))");
      break;
    case zr_field_type::kJournal:
      s.text(s.pg ? "(SELECT string_agg(value, E'\\n' ORDER BY position) FROM field_value WHERE entity_id = "
                  : "(SELECT group_concat(value, char(10)) FROM (SELECT value FROM field_value WHERE "
                    "entity_id = ");
      record();
      s.text(" AND field_id = ").number(field->GetDbId()).text(s.pg ? ")" : " ORDER BY position))");
      break;
    default: {
      std::string alias;
      if (own && joins != nullptr && *join_count < kMaxValueJoins) {
        alias = "f" + std::to_string(++*join_count);
        s.sql += "CASE WHEN " + alias + ".entity_id IS NULL THEN ";
        joins->sql += " LEFT JOIN field_value " + alias + " ON " + alias + ".entity_id = e.id AND " + alias +
                      ".field_id = ";
        joins->number(field->GetDbId());
        joins->sql += " AND " + alias + ".position = 0";
        if (joins->pg && joins->range_first <= joins->range_last) {
          // The server bounds a join only by what its own condition says: without the range, it would read
          // the field's every value to find a range's few. SQLite looks each record's value up by its id.
          joins->sql += " AND " + alias + ".entity_id BETWEEN ";
          joins->number(joins->range_first).text(" AND ").number(joins->range_last);
        }
      }
      s.text("(SELECT value FROM field_value WHERE entity_id = ");
      record();
      s.text(" AND field_id = ").number(field->GetDbId()).text(" ORDER BY position LIMIT 1)");
      if (!alias.empty()) s.sql += " ELSE " + alias + ".value END";
      break;
    }
  }
  if (function != 0 && !s.pg) s.text(")");
  switch (s.pg ? function : 0) {
    case 1: s.text(", 1, 10)"); break;
    case 2: s.text(", '') AS timestamp) AS t) AS week)"); break;
    case 3: s.text(", 1, 7)"); break;
    case 4: s.text(", 1, 4)"); break;
    default: break;
  }
}

// The value a filter compares with: a variable's meaning, else the text.
std::u16string filter_value(const std::u16string& value, const std::u16string& login) {
  switch (AdMatchQueryVarString(value)) {
    case zr_query_var::kUser: return login;
    case zr_query_var::kToday: return date_text(0);
    case zr_query_var::kTomorrow: return date_text(1);
    case zr_query_var::kYesterday: return date_text(-1);
    default: return value;
  }
}

bool has_date_variable(const AdFieldFilter& filter) {
  for (const std::u16string& value : filter.GetValues()) {
    const int v = AdMatchQueryVarString(value);
    if (v >= zr_query_var::kToday && v <= zr_query_var::kYesterday) return true;
  }
  return false;
}

void field_condition(AdResultSet::Statement& s, const AdFieldFilter& filter, const std::u16string& login) {
  using namespace zr_comp_op;
  const std::vector<std::u16string>& values = filter.GetValues();
  const int kind = filter.GetDataKind();
  // Dates compared with today, tomorrow or yesterday compare their day.
  const bool by_day = kind == AdFieldPath::kDateTime && has_date_variable(filter);
  const char* cast_open = kind == AdFieldPath::kNumber  ? "CAST("
                          : kind == AdFieldPath::kFloat ? "CAST("
                          : by_day                      ? (s.pg ? "substr(" : "date(")
                                                        : "";
  const char* cast_close = kind == AdFieldPath::kNumber  ? (s.pg ? " AS bigint)" : " AS INTEGER)")
                           : kind == AdFieldPath::kFloat ? (s.pg ? " AS double precision)" : " AS REAL)")
                           : by_day                      ? (s.pg ? ", 1, 10)" : ")")
                                                         : "";
  const auto lhs = [&] {
    s.text(cast_open);
    value_expression(s, filter.GetFieldPath(), 0);
    s.text(cast_close);
  };
  const auto rhs = [&](size_t i) {
    s.text(cast_open);
    s.value(filter_value(values[i], login));
    s.text(cast_close);
  };
  // A float filter's value reaches neither back end unless both read it as the same number (a query loaded
  // from a stored definition was not checked when its values were set).
  if (kind == AdFieldPath::kFloat) {
    std::u16string error;
    for (const std::u16string& value : values)
      if (!filter.IsStringValidForDataType(value, error))
        throw PaMsgException(zr_msg::kInvalidArgument, error);
  }
  const int op = filter.GetCompOp();
  const size_t needed = (op == kBetween || op == kNotBetween) ? 2 : (op == kNull || op == kNotNull) ? 0 : 1;
  if (values.size() < needed) {
    // A filter still waiting for its values restricts nothing.
    s.text(s.pg ? "TRUE" : "1");
    return;
  }
  switch (op) {
    case kNull:
      lhs();
      s.text(" IS NULL");
      return;
    case kNotNull:
      lhs();
      s.text(" IS NOT NULL");
      return;
    case kNotEqual:
      s.text("(");
      lhs();
      s.text(" IS NULL OR ");
      lhs();
      s.text(" <> ");
      rhs(0);
      s.text(")");
      return;
    case kLess:
      lhs();
      s.text(" < ");
      rhs(0);
      return;
    case kLessOrEqual:
      lhs();
      s.text(" <= ");
      rhs(0);
      return;
    case kGreater:
      lhs();
      s.text(" > ");
      rhs(0);
      return;
    case kGreaterOrEqual:
      lhs();
      s.text(" >= ");
      rhs(0);
      return;
    case kSubstring:
      s.text(s.pg ? "strpos(" : "instr(");
      lhs();
      s.text(", ");
      rhs(0);
      s.text(") > 0");
      return;
    case kNotSubstring:
      s.text("(");
      lhs();
      s.text(s.pg ? " IS NULL OR strpos(" : " IS NULL OR instr(");
      lhs();
      s.text(", ");
      rhs(0);
      s.text(") = 0)");
      return;
    case kBetween:
      lhs();
      s.text(" BETWEEN ");
      rhs(0);
      s.text(" AND ");
      rhs(1);
      return;
    case kNotBetween:
      s.text("(");
      lhs();
      s.text(" IS NULL OR ");
      lhs();
      s.text(" NOT BETWEEN ");
      rhs(0);
      s.text(" AND ");
      rhs(1);
      s.text(")");
      return;
    case kInSet:
    case kNotInSet: {
      if (op == kNotInSet) {
        s.text("(");
        lhs();
        s.text(" IS NULL OR ");
      }
      lhs();
      s.text(op == kInSet ? " IN (" : " NOT IN (");
      for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) s.text(", ");
        rhs(i);
      }
      s.text(op == kNotInSet ? "))" : ")");
      return;
    }
    default:
      lhs();
      s.text(" = ");
      rhs(0);
      return;
  }
}

void condition(AdResultSet::Statement& s, const AdFilterNode* node, const std::u16string& login) {
  if (node->IsFieldFilter()) {
    field_condition(s, *static_cast<const AdFieldFilter*>(node), login);
    return;
  }
  if (node->NumChildren() == 0) {
    s.text(s.pg ? "TRUE" : "1");
    return;
  }
  s.text("(");
  for (int i = 0; i < node->NumChildren(); ++i) {
    if (i > 0) s.text(node->GetBoolOp() == zr_bool_op::kAnd ? " AND " : " OR ");
    condition(s, node->GetChild(i), login);
  }
  s.text(")");
}

}  // namespace

AdResultSet::AdResultSet(AdQueryDefPtr query) : query_(std::move(query)) {
  prompted_ = query_->GetPromptedFilters();
  for (int i = 1; i <= query_->GetNumFields(); ++i) {
    const AdQueryFieldDef* field = query_->GetField(i);
    int kind = kind_of(field->GetFieldType());
    if (field->GetFunction() != zr_function::kNone) kind = kShortText;
    if (field->GetAggregate() == zr_aggregate::kCount) kind = kInteger;
    if (field->GetAggregate() == zr_aggregate::kSum || field->GetAggregate() == zr_aggregate::kAverage)
      kind = kFloat;
    columns_.push_back(
        Column{field->GetName(), field->GetLabel().empty() ? field->GetName() : field->GetLabel(), kind});
    grouped_ =
        grouped_ || field->GetIsGroupBy() || (field->GetAggregate() >= 1 && field->GetAggregate() <= 5);
    if (group_position_ == 0 && field->GetIsGroupBy()) group_position_ = i;
  }
}

namespace {

constexpr int kDefaultMaxOpenResultSets = 64;

// The fewest of a page's records read as a range of their own (a statement of its own) while others are
// looked up by id: fewer are looked up with the others.
constexpr size_t kMinRangeRows = 32;

// The most executed result sets a session may hold on SQLite.
const envsettings::NumberSetting kMaxOpenResultSets("ZRSTORE_MAX_OPEN_RESULT_SETS", {1, 1000000},
                                                    kDefaultMaxOpenResultSets);

int max_open_result_sets() { return static_cast<int>(kMaxOpenResultSets.value()); }

}  // namespace

AdResultSet::~AdResultSet() {
  if (counted_) --*counted_;
  if (declared_) {
    // The statement goes under the store lock, like every use of the store; a result set may end inside a
    // read.
    zrstore::StoreReadGuard guard;
    declared_.reset();
  }
}

int AdResultSet::GetQueryLimit(int kind) const {
  const AdSessionPtr& session = query_->GetSession();
  if (kind == kHardLimit) return session->GetSessionHardQueryLimit();
  if (kind == kSoftLimit) return session->GetSessionSoftQueryLimit();
  return 0;
}

AdFieldFilter* AdResultSet::GetDynamicFilter(int number) const {
  return number >= 1 && number <= GetNumDynamicFilters() ? prompted_[static_cast<size_t>(number - 1)]
                                                         : nullptr;
}

void AdResultSet::SetDynamicFilterCompOp(int number, int comp_op) {
  AdFieldFilter* filter = GetDynamicFilter(number);
  if (filter == nullptr) throw PaMsgException(zr_msg::kInvalidArgument, u"There is no such prompted filter.");
  filter->SetCompOp(comp_op);
}

void AdResultSet::AddDynamicFilterValue(int number, const std::u16string& value) {
  AdFieldFilter* filter = GetDynamicFilter(number);
  if (filter == nullptr) throw PaMsgException(zr_msg::kInvalidArgument, u"There is no such prompted filter.");
  filter->AddValue(value);
}

void AdResultSet::AddDynamicFilterVariable(int number, int variable) {
  AdFieldFilter* filter = GetDynamicFilter(number);
  if (filter == nullptr) throw PaMsgException(zr_msg::kInvalidArgument, u"There is no such prompted filter.");
  filter->AddVariable(variable);
}

void AdResultSet::BuildStatement(Statement& s, Select select, Records records, const std::string* ids) const {
  s.pg = userdb_->db().is_pg();
  const AdSessionPtr& session = query_->GetSession();
  zrstore::SessionState& state = zrstore::logged_on_state(session);
  const AdEntityDef* primary = query_->GetPrimaryEntity();
  std::vector<const AdEntityDef*> types;
  if (primary->IsFamily()) {
    types = primary->GetFamilyMembers();
  } else {
    types.push_back(primary);
  }
  // SQLite gives a group's columns that are neither grouped nor aggregated from one of its rows; the server
  // wants them aggregated: the group's record is its last by id, and a column shown without an aggregate
  // its highest value. Aggregates without a grouping column make one group of every record.
  const bool grouped_on_server = s.pg && grouped_;
  Statement joins;
  joins.pg = s.pg;
  joins.range_first = s.range_first;
  joins.range_last = s.range_last;
  int join_count = 0;
  const AdQueryFieldDef* group_field = group_position_ != 0 ? query_->GetField(group_position_) : nullptr;
  if (select == Select::kGroupValues) {
    // Each record with the value its group is made by (none: every record makes the one group).
    s.text("SELECT e.id, ");
    if (group_field != nullptr) {
      value_expression(s, group_field->IsUniqueKey() ? AdFieldPathPtr() : group_field->GetFieldPath(),
                       group_field->GetFunction());
    } else {
      s.text("NULL");
    }
  } else if (grouped_on_server) {
    s.text(primary->IsFamily()
               ? "SELECT max(e.id), (SELECT dd.name FROM entity x JOIN entity_def dd ON dd.id = "
                 "x.entity_def_id WHERE x.id = max(e.id))"
               : "SELECT max(e.id), NULL");
    s.text(", (SELECT x.name FROM entity x WHERE x.id = max(e.id))");
  } else {
    // Only a family's rows need their record type's name from the schema.
    s.text(primary->IsFamily() ? "SELECT e.id, d.name, e.name" : "SELECT e.id, NULL, e.name");
  }
  if (select == Select::kRows) {
    // Aggregates wrap the column's value; the numbers of sums and averages are read as numbers.
    static const char* const kAggregateOpen[] = {"", "count(", "sum(CAST(", "avg(CAST(", "min(", "max("};
    static const char* const kAggregateClose[] = {"", ")", " AS REAL))", " AS REAL))", ")", ")"};
    static const char* const kAggregateClosePg[] = {
        "", ")", " AS double precision))", " AS double precision))", ")", ")"};
    // Rows of one record each read their plain fields from joins; grouped and aggregated rows keep the
    // subqueries, so that the rows a group's bare columns come from stay those of the plan without joins.
    // The server reads records looked up one by one through the subqueries too, an index look-up a value:
    // it plans a join there as a merge over the field's every value. The joins of a range (BuildRange) are
    // bounded by the range too, so that it merges two index ranges.
    const bool plain_rows =
        !grouped_ && !(s.pg && (records == Records::kAfterId || records == Records::kEach));
    for (int i = 1; i <= query_->GetNumFields(); ++i) {
      const AdQueryFieldDef* field = query_->GetField(i);
      const int aggregate =
          field->GetAggregate() >= 1 && field->GetAggregate() <= 5 ? field->GetAggregate() : 0;
      const bool bare = grouped_on_server && aggregate == 0 && i != group_position_;
      s.text(", ").text(bare ? "max(" : kAggregateOpen[aggregate]);
      value_expression(s, field->IsUniqueKey() ? AdFieldPathPtr() : field->GetFieldPath(),
                       field->GetFunction(), plain_rows ? &joins : nullptr, &join_count);
      s.text(bare ? ")" : s.pg ? kAggregateClosePg[aggregate] : kAggregateClose[aggregate]);
    }
  }
  s.text(select == Select::kGroupValues || !primary->IsFamily()
             ? " FROM entity e"
             : " FROM entity e JOIN entity_def d ON d.id = e.entity_def_id");
  // The joins' field ids bind after the columns' values and before the filters', in the text's order.
  s.sql += joins.sql;
  s.binds.insert(s.binds.end(), joins.binds.begin(), joins.binds.end());
  if (records == Records::kEach) {
    s.text(" WHERE e.id = p.id");
  } else if (records == Records::kListed) {
    // A page's records, by their ids: taken from the records of the types the user may see, and a record's
    // type never changes. The ids are the only constraint an index serves, so that each record is looked up
    // by its id and no other record is visited (a grouped page's records on the server: those of the whole
    // table where it plans a scan, the ids found by their hash).
    s.text(s.pg ? " WHERE e.id = ANY(?)" : " WHERE e.id IN (SELECT value FROM json_each(?))");
    s.binds.push_back(utf8_bound(*ids));
  } else {
    s.text(" WHERE e.entity_def_id IN (");
    bool first = true;
    for (const AdEntityDef* type : types) {
      // Records of types the user may not see are left out.
      if (!state.may_see(type)) continue;
      if (!first) s.text(", ");
      s.number(type->GetDbId());
      first = false;
    }
    if (first) s.text("NULL");
    s.text(")");
  }
  if (query_->GetTopFilterNode() != nullptr) {
    s.text(" AND ");
    condition(s, query_->GetTopFilterNode(), state.user.login);
  }
  if (group_field != nullptr && select == Select::kRows) {
    // One row per value of the grouping column. The server matches a grouped column with its expression
    // only when they are one text, which their bound values are not: it groups by the column's number.
    s.text(" GROUP BY ");
    if (grouped_on_server)
      s.sql += std::to_string(group_position_ + kFirstFieldColumn);
    else
      value_expression(s, group_field->IsUniqueKey() ? AdFieldPathPtr() : group_field->GetFieldPath(),
                       group_field->GetFunction());
  }
}

void AdResultSet::BuildEachId(Statement& s, const std::string& ids) const {
  // The server looks a page's records up one id after another: planned as one statement, the look-up of a
  // thousand ids in a table of many thousands may be a scan of the table, each page's cost growing with it.
  // OFFSET 0 keeps the look-up of one id a plan of its own.
  s.text("SELECT r.* FROM unnest(CAST(? AS bigint[])) AS p(id) CROSS JOIN LATERAL (");
  s.binds.push_back(utf8_bound(ids));
  BuildStatement(s, Select::kRows, Records::kEach);
  s.text(" OFFSET 0) AS r");
}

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
    s.sql += (i ? ", c" : "c") + std::to_string(keys[i].column);
    // SQLite sorts NULL below every value; the server above them unless told. The id is never NULL, and
    // said plainly it reads the records' index in its order.
    if (s.pg && keys[i].column != 0)
      s.text(keys[i].descending ? " DESC NULLS LAST" : " NULLS FIRST");
    else if (keys[i].descending)
      s.text(" DESC");
  }
  if (limit > 0) s.text(" LIMIT ").number(limit);
}

void AdResultSet::BuildAfterId(Statement& s, long long after, int limit) const {
  BuildStatement(s, Select::kRows, Records::kAfterId);
  s.text(" AND e.id > ").number(after).text(" ORDER BY e.id LIMIT ").number(limit);
}

void AdResultSet::BuildRange(Statement& s, long long first, long long last) const {
  s.range_first = first;
  s.range_last = last;
  BuildStatement(s, Select::kRows);
  s.text(" AND e.id BETWEEN ").number(first).text(" AND ").number(last);
}

namespace {

// A value as the database holds it, read before anything else of its row reads it, so that two values are
// one key exactly when the database takes them for one group.
std::string key_of(StoreStmt& stmt, int column) {
  const int type = stmt.type(column);
  std::string key(1, static_cast<char>(type));
  if (type != SQLITE_NULL) key += stmt.utf8(column);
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

std::shared_ptr<const AdResultSet::Page> AdResultSet::FetchPage(int first, int count,
                                                                const Page* before) const {
  auto page = std::make_shared<Page>();
  page->first = first;
  page->end = by_id_ ? first : std::min(first + count, count_);
  // The records of the page's entries with the entry each belongs to, by id.
  std::vector<long long> ids;
  std::vector<std::pair<long long, int>> entry_of;
  if (by_id_) {
    // As many rows as the page takes after the last one read, no more than a limit leaves.
    const int limit = RowLimit();
    if (limit > 0) count = std::min(count, limit - first);
    if (count <= 0) return page;
  } else if (!grouped_) {
    ids_.read(static_cast<size_t>(first), static_cast<size_t>(page->end - first), ids);
    for (size_t i = 0; i < ids.size(); ++i) entry_of.emplace_back(ids[i], first + static_cast<int>(i));
  } else {
    std::vector<long long> ends;
    const int from = first > 0 ? first - 1 : 0;
    group_ends_.read(static_cast<size_t>(from), static_cast<size_t>(page->end - from), ends);
    long long start = first > 0 && !ends.empty() ? ends.front() : 0;
    const size_t skip = first > 0 ? 1 : 0;
    const long long stop = ends.size() > skip ? ends.back() : start;
    ids_.read(static_cast<size_t>(start), static_cast<size_t>(stop - start), ids);
    const long long base = start;
    for (size_t g = skip; g < ends.size(); ++g) {
      for (long long i = start; i < ends[g]; ++i)
        entry_of.emplace_back(ids[static_cast<size_t>(i - base)], first + static_cast<int>(g - skip));
      start = ends[g];
    }
  }
  if (!std::is_sorted(entry_of.begin(), entry_of.end())) std::sort(entry_of.begin(), entry_of.end());
  const bool pg = userdb_->db().is_pg();
  // The statements that read the page: in id order, the records after the last row read; else the largest
  // run of the page's records whose ids lie close together, read as a range of the records' index, which the
  // database walks where it would look each id up (the records of the range that are not the page's are
  // passed over), and the others looked up by their ids.
  std::vector<Statement> statements;
  // In id order on the server, the end of the page's range when it reads one.
  long long window_last = LLONG_MIN;
  if (by_id_) {
    // The records after the last one read, in their index (the first page's after the least id).
    long long after = LLONG_MIN;
    if (before != nullptr && before->rows() > 0) {
      after = before
                  ->cells[static_cast<size_t>(before->rows() - 1) *
                          static_cast<size_t>(GetNumberOfColumns() + kFirstFieldColumn)]
                  .number;
    }
    statements.emplace_back();
    if (pg && after != LLONG_MIN && after != LLONG_MAX) {
      // On the server the ids of twice the page's rows after the last one read are one range, which its
      // fields' joins are bounded by: it merges the values of those records alone with them. The rows the
      // range does not hold come after it (remainder below).
      window_last = after < LLONG_MAX - 2LL * count ? after + 2LL * count : LLONG_MAX;
      BuildRange(statements.back(), after + 1, window_last);
      statements.back().text(" ORDER BY e.id LIMIT ").number(count);
    } else {
      BuildAfterId(statements.back(), after, count);
    }
  } else {
    // [run_from, run_to) of the entries by id: the whole page when its ids' span is below twice their
    // number, else the longest run of them found so, from the least id up.
    size_t run_from = 0, run_to = 0;
    if (!grouped_ && !entry_of.empty() &&
        entry_of.back().first - entry_of.front().first < 2 * static_cast<long long>(entry_of.size())) {
      run_to = entry_of.size();
    } else if (!grouped_) {
      for (size_t from = 0, to = 0; to < entry_of.size(); ++to) {
        while (entry_of[to].first - entry_of[from].first >= 2 * static_cast<long long>(to - from + 1)) ++from;
        if (to + 1 - from > run_to - run_from) {
          run_from = from;
          run_to = to + 1;
        }
      }
      if (run_to - run_from < kMinRangeRows && run_to - run_from < entry_of.size()) run_from = run_to = 0;
    }
    if (run_to > run_from) {
      statements.emplace_back();
      BuildRange(statements.back(), entry_of[run_from].first, entry_of[run_to - 1].first);
    }
    // Aggregates without a grouping column make their one row of no records too.
    if (grouped_ || run_to - run_from < entry_of.size()) {
      std::string list;
      list.reserve((entry_of.size() - (run_to - run_from)) * 8 + 2);
      list += pg ? '{' : '[';
      bool first_id = true;
      for (size_t i = 0; i < entry_of.size(); ++i) {
        if (i >= run_from && i < run_to) continue;
        char digits[24];
        const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, entry_of[i].first);
        if (!first_id) list += ',';
        list.append(digits, written.ptr);
        first_id = false;
      }
      list += pg ? '}' : ']';
      statements.emplace_back();
      if (pg && !grouped_) {
        BuildEachId(statements.back(), list);
      } else {
        BuildStatement(statements.back(), Select::kRows, Records::kListed, &list);
      }
    }
  }
  const int width = GetNumberOfColumns() + kFirstFieldColumn;
  // The rows as the statements give them, then in their entries' order.
  const size_t expected = by_id_ ? static_cast<size_t>(count) : ids.size();
  std::vector<Cell> cells;
  cells.reserve(expected * static_cast<size_t>(width));
  std::vector<std::pair<int, int>> rows;  // entry, row as given
  rows.reserve(expected);
  std::vector<long long> row_ids;  // in id order, the ids of the rows as given
  for (size_t k = 0; k < statements.size(); ++k) {
    Statement& statement = statements[k];
    statement.open(userdb_->db());
    StoreStmt& stmt = *statement.stmt;
    while (stmt.step()) {
      int entry = first;
      if (by_id_) row_ids.push_back(stmt.int64(0));
      if (!by_id_ && !stmt.is_null(0)) {
        const long long id = stmt.int64(0);
        const auto at = std::lower_bound(entry_of.begin(), entry_of.end(), std::make_pair(id, INT_MIN));
        if (at != entry_of.end() && at->first == id) {
          entry = at->second;
        } else if (!grouped_) {
          continue;
        }
      }
      // Aggregates without a grouping column make one row, whatever its records.
      rows.emplace_back(entry, static_cast<int>(rows.size()));
      for (int c = 0; c < width; ++c) {
        cells.emplace_back();
        Cell& cell = cells.back();
        const int type = stmt.type(c);
        cell.null = type == SQLITE_NULL;
        if (cell.null) continue;
        // A text's number is read from it when asked for (number_of).
        cell.number = type == SQLITE_TEXT ? 0 : stmt.int64(c);
        cell.text_number = type == SQLITE_TEXT;
        // The record's id is only a number.
        if (c == 0) continue;
        // The text as stored first: a text read as UTF-16 first may come back as other bytes.
        std::string_view text;
        stmt.utf8_view(c, text);
        cell.at = page->texts.size();
        cell.size = text.size();
        page->texts.append(text.data(), text.size());
        // Bytes whose UTF-16 reading does not give them back: GetColumnValue reads the database's own.
        if (utf8_cut(text, 0) == std::string_view::npos) {
          const std::u16string utf16 = stmt.text(c);
          cell.utf16_only = true;
          cell.at16 = page->texts16.size();
          cell.size16 = utf16.size();
          page->texts16 += utf16;
        }
      }
    }
    // Each statement's own: a page's statements do not stay open side by side.
    statement.stmt.reset();
    if (k == 0 && window_last != LLONG_MIN && rows.size() < static_cast<size_t>(count) &&
        window_last < LLONG_MAX) {
      // The range held fewer rows than the page takes: the others are those after it, read as the records of
      // a query look them up one by one.
      statements.emplace_back();
      BuildAfterId(statements.back(), window_last, count - static_cast<int>(rows.size()));
    }
  }
  if (by_id_) {
    // In id order the rows' entries follow their ids.
    std::vector<int> order(rows.size());
    for (size_t r = 0; r < order.size(); ++r) order[r] = static_cast<int>(r);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      return row_ids[static_cast<size_t>(a)] < row_ids[static_cast<size_t>(b)];
    });
    for (size_t k = 0; k < order.size(); ++k)
      rows[static_cast<size_t>(order[k])].first = first + static_cast<int>(k);
    page->end = first + static_cast<int>(rows.size());
  }
  for (const auto& row : rows) page->entries.push_back(row.first);
  // Records looked up by their ids come in the ids' order when that is the order of the ids themselves.
  if (std::is_sorted(page->entries.begin(), page->entries.end())) {
    page->cells = std::move(cells);
    return page;
  }
  std::stable_sort(rows.begin(), rows.end(), [](const std::pair<int, int>& a, const std::pair<int, int>& b) {
    return a.first < b.first;
  });
  page->cells.reserve(cells.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    page->entries[r] = rows[r].first;
    for (int c = 0; c < width; ++c)
      page->cells.push_back(cells[static_cast<size_t>(rows[r].second * width + c)]);
  }
  return page;
}

bool AdResultSet::Advance(Cursor& cursor, int wanted) const {
  if (cursor.at_end) return false;
  if (cursor.page && cursor.page_row + 1 < cursor.page->rows()) {
    ++cursor.page_row;
  } else {
    const int rows = wanted > 0 ? std::min(wanted, kMaxPageRows) : cursor.next_page_rows;
    int next = cursor.page ? cursor.page->end : cursor.next_entry;
    std::shared_ptr<const Page> page;
    if (by_id_) {
      page = FetchPage(next, rows, cursor.page.get());
    } else {
      // Past entries whose records went since Execute.
      while (next < count_ && !(page && page->rows() > 0)) {
        page = FetchPage(next, rows, nullptr);
        next = page->end;
      }
    }
    if (wanted <= 0) cursor.next_page_rows = std::min(cursor.next_page_rows * 2, kMaxPageRows);
    if (!page || page->rows() == 0) {
      cursor.on_row = false;
      cursor.at_end = true;
      return false;
    }
    cursor.page = std::move(page);
    cursor.page_row = 0;
  }
  cursor.row = cursor.page->entries[static_cast<size_t>(cursor.page_row)] + 1;
  cursor.on_row = true;
  return true;
}

void AdResultSet::Execute() {
  zrstore::ad_read_entry([&] {
    userdb_ = zrstore::logged_on_state(query_->GetSession()).userdb;
    if (!userdb_) throw PaMsgException(zr_msg::kNotLoggedOn, u"The session has no user database.");
    const bool newly_counted = !counted_;
    if (!counted_) {
      const std::shared_ptr<std::atomic<int>>& open =
          zrstore::logged_on_state(query_->GetSession()).open_result_sets;
      const int most = max_open_result_sets();
      if (++*open > most) {
        --*open;
        throw PaMsgException(
            zr_msg::kInvalidArgument,
            u"The session holds " + storecommon::decimal(most) +
                u" open result sets, the most it may: close one before running another query.");
      }
      counted_ = open;
    }
    try {
      ExecuteCounted();
    } catch (...) {
      // A result set that did not run holds no place.
      if (newly_counted) {
        --*counted_;
        counted_.reset();
      }
      throw;
    }
  });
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
      while (declared_->step()) ++count_;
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

int AdResultSet::RowLimit() const {
  int limit = GetQueryLimit(kHardLimit);
  if (max_rows_ > 0 && (limit <= 0 || max_rows_ < limit)) limit = max_rows_;
  return limit;
}

void AdResultSet::CheckExecuted() const {
  if (!executed_) throw PaMsgException(zr_msg::kInvalidArgument, u"The result set was not executed.");
}

int AdResultSet::MoveNext() {
  return zrstore::ad_read_entry([&] { return Step(); });
}

int AdResultSet::MoveNext(std::vector<Utf8Column>& row) {
  return zrstore::ad_read_entry([&] {
    const int status = Step();
    GetRowValuesUtf8(row);
    return status;
  });
}

int AdResultSet::ReadRows(bool move_first, int most, Utf8Rows& rows) {
  return zrstore::ad_read_entry([&] {
    CheckExecuted();
    rows.columns.clear();
    rows.records.clear();
    rows.pages.clear();
    rows.texts16.clear();
    rows.count = 0;
    // The rows' bytes stay in the pages they were read into, which the rows hold. Texts only GetColumnValue
    // reads are copied into texts16, which may move as it grows: their views are made once the run is read.
    enum Target { kColumn, kType, kName };
    struct Place {
      Target target;
      size_t index;
      size_t at;
      size_t size;
    };
    std::vector<Place> places;
    const auto add16 = [&](Target target, size_t index, const std::u16string& text) {
      places.push_back(Place{target, index, rows.texts16.size(), text.size()});
      rows.texts16 += text;
    };
    const bool family = query_->GetPrimaryEntity()->IsFamily();
    const size_t most_rows = static_cast<size_t>(std::min(std::max(most, 1), kMaxPageRows + 1));
    rows.columns.reserve(most_rows * static_cast<size_t>(GetNumberOfColumns()));
    rows.records.reserve(most_rows);
    // The rows are read on a copy of the cursor, taken only once the run is read whole.
    Cursor cursor = cursor_;
    bool on_row = move_first ? StepCursor(cursor, most) : cursor.on_row;
    while (on_row) {
      if (cursor.page && (rows.pages.empty() || rows.pages.back() != cursor.page))
        rows.pages.push_back(cursor.page);
      for (int c = 1; c <= GetNumberOfColumns(); ++c) {
        Utf8Column column;
        if (declared_) {
          if (!declared_->is_null(c - 1)) {
            column.read = Utf8Read::kUtf16Only;
            column.number = declared_->int64(c - 1);
            add16(kColumn, rows.columns.size(), declared_->text(c - 1));
          }
        } else {
          column.read = ReadUtf8(cursor, c, column.value);
          column.number = number_of(cursor, cell(cursor, c + kFirstFieldColumn - 1));
          std::u16string text;
          if (column.read == Utf8Read::kUtf16Only && ValueText(cursor, c, text))
            add16(kColumn, rows.columns.size(), text);
        }
        rows.columns.push_back(column);
      }
      Utf8Record record;
      if (!declared_) {
        record.dbid = static_cast<int>(cell(cursor, 0).number);
        if (family) add16(kType, rows.records.size(), text_of(cursor, cell(cursor, 1)));
        const Cell& name = cell(cursor, 2);
        record.name.read = name.utf16_only ? Utf8Read::kUtf16Only : Utf8Read::kText;
        if (name.utf16_only) add16(kName, rows.records.size(), text_of(cursor, name));
        if (!name.utf16_only) record.name.value = bytes_of(cursor, name);
      }
      rows.records.push_back(record);
      if (++rows.count >= most) break;
      on_row = StepCursor(cursor, most - rows.count);
    }
    cursor_ = std::move(cursor);
    const std::u16string_view texts16(rows.texts16);
    for (const Place& place : places) {
      const std::u16string_view text = texts16.substr(place.at, place.size);
      switch (place.target) {
        case kColumn: rows.columns[place.index].utf16 = text; break;
        case kType: rows.records[place.index].type = text; break;
        case kName: rows.records[place.index].name.utf16 = text; break;
      }
    }
    return rows.count > 0 ? kOnRow : kNoRow;
  });
}

bool AdResultSet::StepCursor(Cursor& cursor, int wanted) {
  if (!declared_) return Advance(cursor, wanted);
  // Past the end the cursor stays there: stepping a finished statement would start it again.
  if (cursor.at_end) return false;
  cursor.on_row = declared_->step();
  cursor.at_end = !cursor.on_row;
  if (!cursor.on_row) return false;
  if (++cursor.row == 1) {
    // Declared columns take the kind of their first row's values.
    for (size_t i = 0; i < columns_.size(); ++i) {
      switch (declared_->column_type(static_cast<int>(i))) {
        case SQLITE_INTEGER: columns_[i].kind = kInteger; break;
        case SQLITE_FLOAT: columns_[i].kind = kFloat; break;
        case SQLITE_BLOB: columns_[i].kind = kBinary; break;
        default: columns_[i].kind = kShortText; break;
      }
    }
  }
  return true;
}

int AdResultSet::Step(int wanted) {
  CheckExecuted();
  return StepCursor(cursor_, wanted) ? kOnRow : kNoRow;
}

int AdResultSet::MoveToRow(int row) {
  CheckExecuted();
  if (row < 1) return kNoRow;
  return zrstore::ad_read_entry([&] {
    if (cursor_.on_row && cursor_.row == row) return kOnRow;
    if (declared_) {
      if (row <= cursor_.row) {
        // From the first row again, in the same order.
        declared_->reset();
        cursor_ = Cursor();
      }
      int status = kNoRow;
      while (cursor_.row < row) {
        status = Step();
        if (status != kOnRow) break;
      }
      return status;
    }
    Cursor cursor = cursor_;
    const Page* page = cursor.page.get();
    if (by_id_) {
      // Pages in id order are read on from the last one: a row before the cursor is read again from the
      // first.
      if (row < cursor.row || cursor.at_end) cursor = Cursor();
      while (cursor.row < row && Advance(cursor, row - cursor.row)) {
      }
      cursor_ = std::move(cursor);
      return cursor_.on_row && cursor_.row == row ? kOnRow : kNoRow;
    }
    if (page != nullptr && row - 1 >= page->first && row - 1 < page->end) {
      // A row of the page read last: the first one of its entry or after it.
      int at = 0;
      while (at < page->rows() && page->entries[static_cast<size_t>(at)] < row - 1) ++at;
      cursor.page_row = at - 1;
    } else {
      cursor.page.reset();
      cursor.page_row = -1;
      cursor.next_entry = row - 1;
    }
    cursor.at_end = false;
    const int status = Advance(cursor, 0) ? kOnRow : kNoRow;
    cursor_ = std::move(cursor);
    return status;
  });
}

int AdResultSet::GetColumnType(int column) const {
  return column >= 1 && column <= GetNumberOfColumns() ? columns_[static_cast<size_t>(column - 1)].kind : 0;
}

std::u16string AdResultSet::GetColumnLabel(int column) const {
  return column >= 1 && column <= GetNumberOfColumns() ? columns_[static_cast<size_t>(column - 1)].label
                                                       : std::u16string();
}

std::u16string AdResultSet::GetColumnName(int column) const {
  return column >= 1 && column <= GetNumberOfColumns() ? columns_[static_cast<size_t>(column - 1)].name
                                                       : std::u16string();
}

bool AdResultSet::GetColumnValue(int column, std::u16string& value) const {
  if (!cursor_.on_row || column < 1 || column > GetNumberOfColumns()) return false;
  if (declared_) {
    return zrstore::ad_entry([&] {
      if (declared_->is_null(column - 1)) return false;
      value = declared_->text(column - 1);
      return true;
    });
  }
  return ValueText(cursor_, column, value);
}

bool AdResultSet::ValueText(const Cursor& cursor, int column, std::u16string& value) const {
  const Cell& value_cell = cell(cursor, column + kFirstFieldColumn - 1);
  if (value_cell.null) return false;
  value = text_of(cursor, value_cell);
  if (GetColumnType(column) == kLongText && max_text_ > 0 && value.size() > static_cast<size_t>(max_text_))
    value.resize(static_cast<size_t>(max_text_));
  return true;
}

std::string_view AdResultSet::bytes_of(const Cursor& cursor, const Cell& cell) {
  return std::string_view(cursor.page->texts).substr(cell.at, cell.size);
}

long long AdResultSet::number_of(const Cursor& cursor, const Cell& cell) {
  if (!cell.text_number) return cell.number;
  // As SQLite reads a text as an integer: blanks, a sign and the digits that follow, the rest left aside,
  // held at the ends of 64 bits.
  const std::string_view text = bytes_of(cursor, cell);
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  unsigned long long value = 0;
  const unsigned long long most = negative ? 1ULL << 63 : (1ULL << 63) - 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    value = value > (most - digit) / 10 ? most : value * 10 + digit;
  }
  return negative ? static_cast<long long>(0ULL - value) : static_cast<long long>(value);
}

std::u16string AdResultSet::text_of(const Cursor& cursor, const Cell& cell) {
  return cell.utf16_only ? cursor.page->texts16.substr(cell.at16, cell.size16)
                         : zrstore::from_utf8(std::string(bytes_of(cursor, cell)));
}

AdResultSet::Utf8Read AdResultSet::GetColumnValueUtf8(int column, std::string_view& value) const {
  return ReadUtf8(cursor_, column, value);
}

void AdResultSet::GetRowValuesUtf8(std::vector<Utf8Column>& row) const {
  row.clear();
  if (!cursor_.on_row) return;
  for (int c = 1; c <= GetNumberOfColumns(); ++c) {
    Utf8Column column;
    column.read = ReadUtf8(cursor_, c, column.value);
    row.push_back(column);
  }
}

AdResultSet::Utf8Read AdResultSet::ReadUtf8(const Cursor& cursor, int column, std::string_view& value) const {
  if (!cursor.on_row || column < 1 || column > GetNumberOfColumns()) return Utf8Read::kNone;
  if (declared_) return Utf8Read::kUtf16Only;
  // SQLite keeps the text in UTF-8: reading it as stored spares the conversion to UTF-16 and back, which
  // is most of the cost of a row. Only bytes whose UTF-16 reading gives them back are handed out.
  const Cell& value_cell = cell(cursor, column + kFirstFieldColumn - 1);
  if (value_cell.null) return Utf8Read::kNone;
  // The cell keeps its bytes even when they read back only as UTF-16 whole: a cut before the bytes that do
  // not may still be handed out as they are.
  const std::string_view text = bytes_of(cursor, value_cell);
  const size_t max_units =
      GetColumnType(column) == kLongText && max_text_ > 0 ? static_cast<size_t>(max_text_) : 0;
  // Bytes that read back whole were found so when the page was read.
  if (max_units == 0 && !value_cell.utf16_only) {
    value = text;
    return Utf8Read::kText;
  }
  const size_t length = utf8_cut(text, max_units);
  if (length == std::string_view::npos) return Utf8Read::kUtf16Only;
  value = text.substr(0, length);
  return Utf8Read::kText;
}

bool AdResultSet::GetColumnValueAsInt(int column, long long& value) const {
  if (!cursor_.on_row || column < 1 || column > GetNumberOfColumns()) return false;
  if (declared_) {
    return zrstore::ad_entry([&] {
      if (declared_->is_null(column - 1)) return false;
      value = declared_->int64(column - 1);
      return true;
    });
  }
  const Cell& value_cell = cell(cursor_, column + kFirstFieldColumn - 1);
  if (value_cell.null) return false;
  value = number_of(cursor_, value_cell);
  return true;
}

std::u16string AdResultSet::GetRowEntityDefName() const {
  if (!cursor_.on_row || declared_) return std::u16string();
  if (!query_->GetPrimaryEntity()->IsFamily()) return query_->GetPrimaryEntity()->GetName();
  return text_of(cursor_, cell(cursor_, 1));
}

std::u16string AdResultSet::GetRowDisplayName() const {
  if (!cursor_.on_row || declared_) return std::u16string();
  return text_of(cursor_, cell(cursor_, 2));
}

int AdResultSet::GetRowDbId() const {
  if (!cursor_.on_row || declared_) return 0;
  return static_cast<int>(cell(cursor_, 0).number);
}

const AdResultSet::Cell& AdResultSet::cell(const Cursor& cursor, int index) const {
  return cursor.page->cells[static_cast<size_t>(cursor.page_row) *
                                static_cast<size_t>(GetNumberOfColumns() + kFirstFieldColumn) +
                            static_cast<size_t>(index)];
}

AdResultSetPtr BuildResultSet(const AdQueryDefPtr& query) {
  return zrstore::ad_read_entry([&] {
    if (!query || query->GetPrimaryEntity() == nullptr)
      throw PaMsgException(zr_msg::kInvalidArgument, u"A result set needs a query with a record type.");
    zrstore::logged_on_state(query->GetSession());
    return std::make_shared<AdResultSet>(CopyQueryDef(query));
  });
}
