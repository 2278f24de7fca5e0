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
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/envsettings/env_setting.h"

using storecommon::StoreStmt;

namespace {

// A bound value: a number or a text of the query, or the value of a sort key read from the last row of a
// page, bound with the type it was read with so that it compares as the column does.
struct Bound {
  int type;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB
  long long number;
  double real;
  std::u16string text;
  bool utf8;  // a text read from the database, in `bytes`
  std::string bytes;
};

Bound number_bound(long long number) { return Bound{SQLITE_INTEGER, number, 0, std::u16string(), false, {}}; }

Bound text_bound(const std::u16string& text) { return Bound{SQLITE_TEXT, 0, 0, text, false, {}}; }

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
  // kCursor for the rows the caller pages through between calls.
  void open(zrstore::StoreDb& db, StoreStmt::Rows rows) {
    stmt.reset(new StoreStmt(db, sql.c_str(), rows));
    for (size_t i = 0; i < binds.size(); ++i) {
      const Bound& b = binds[i];
      const int index = static_cast<int>(i + 1);
      switch (b.type) {
        case SQLITE_INTEGER: stmt->bind(index, b.number); break;
        case SQLITE_FLOAT: stmt->bind_real(index, b.real); break;
        case SQLITE_BLOB:
          stmt->bind_blob(index, std::vector<unsigned char>(b.bytes.begin(), b.bytes.end()));
          break;
        default: b.utf8 ? (void)stmt->bind_utf8(index, b.bytes) : (void)stmt->bind(index, b.text); break;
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
  }
}

namespace {

constexpr int kDefaultMaxOpenResultSets = 64;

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

void AdResultSet::BuildStatement(Statement& s, bool count_only) const {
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
  int group_position = 0;
  for (int i = 1; i <= query_->GetNumFields() && group_position == 0; ++i)
    if (query_->GetField(i)->GetIsGroupBy()) group_position = i;
  // SQLite gives a group's columns that are neither grouped nor aggregated from one of its rows; the server
  // wants them aggregated: the group's record is its last by id, and a column shown without an aggregate
  // its highest value.
  const bool grouped_on_server = s.pg && group_position != 0;
  Statement joins;
  joins.pg = s.pg;
  int join_count = 0;
  if (count_only) {
    s.text(grouped_on_server ? "SELECT count(*) FROM (SELECT max(e.id)"
                             : "SELECT count(*) FROM (SELECT e.id");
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
  if (!count_only) {
    // Aggregates wrap the column's value; the numbers of sums and averages are read as numbers.
    static const char* const kAggregateOpen[] = {"", "count(", "sum(CAST(", "avg(CAST(", "min(", "max("};
    static const char* const kAggregateClose[] = {"", ")", " AS REAL))", " AS REAL))", ")", ")"};
    static const char* const kAggregateClosePg[] = {
        "", ")", " AS double precision))", " AS double precision))", ")", ")"};
    // Rows of one record each read their plain fields from joins; grouped and aggregated rows keep the
    // subqueries, so that the rows a group's bare columns come from stay those of the plan without joins.
    bool plain_rows = true;
    for (int i = 1; i <= query_->GetNumFields(); ++i)
      plain_rows = plain_rows && !query_->GetField(i)->GetIsGroupBy() &&
                   !(query_->GetField(i)->GetAggregate() >= 1 && query_->GetField(i)->GetAggregate() <= 5);
    for (int i = 1; i <= query_->GetNumFields(); ++i) {
      const AdQueryFieldDef* field = query_->GetField(i);
      const int aggregate =
          field->GetAggregate() >= 1 && field->GetAggregate() <= 5 ? field->GetAggregate() : 0;
      const bool bare = grouped_on_server && aggregate == 0 && i != group_position;
      s.text(", ").text(bare ? "max(" : kAggregateOpen[aggregate]);
      value_expression(s, field->IsUniqueKey() ? AdFieldPathPtr() : field->GetFieldPath(),
                       field->GetFunction(), plain_rows ? &joins : nullptr, &join_count);
      s.text(bare ? ")" : s.pg ? kAggregateClosePg[aggregate] : kAggregateClose[aggregate]);
    }
  }
  s.text(count_only || !primary->IsFamily() ? " FROM entity e"
                                            : " FROM entity e JOIN entity_def d ON d.id = e.entity_def_id");
  // The joins' field ids bind after the columns' values and before the filters', in the text's order.
  s.sql += joins.sql;
  s.binds.insert(s.binds.end(), joins.binds.begin(), joins.binds.end());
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
  if (query_->GetTopFilterNode() != nullptr) {
    s.text(" AND ");
    condition(s, query_->GetTopFilterNode(), state.user.login);
  }
  for (int i = 1; i <= query_->GetNumFields(); ++i) {
    const AdQueryFieldDef* field = query_->GetField(i);
    if (field->GetIsGroupBy()) {
      // One row per value of the grouping column. The server matches a grouped column with its expression
      // only when they are one text, which their bound values are not: it groups by the column's number.
      s.text(" GROUP BY ");
      if (grouped_on_server && !count_only)
        s.sql += std::to_string(i + kFirstFieldColumn);
      else
        value_expression(s, field->IsUniqueKey() ? AdFieldPathPtr() : field->GetFieldPath(),
                         field->GetFunction());
      break;
    }
  }
  if (!count_only) return;
  int limit = GetQueryLimit(kHardLimit);
  if (max_rows_ > 0 && (limit <= 0 || max_rows_ < limit)) limit = max_rows_;
  if (limit > 0) s.text(" LIMIT ").number(limit);
  s.text(") AS counted");
}

std::vector<AdResultSet::SortKey> AdResultSet::SortKeys() const {
  // Sort keys by their order; the record's id follows them (BuildPage) so that the order is total.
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

void AdResultSet::BuildPage(Statement& s, int rows) const {
  // The query's rows under fixed column names, then those after the last row read in the query's order,
  // as many as the page takes.
  const int width = GetNumberOfColumns() + kFirstFieldColumn;
  s.text("WITH q(");
  for (int c = 0; c < width; ++c) s.sql += (c ? ", c" : "c") + std::to_string(c);
  s.text(") AS (");
  BuildStatement(s, false);
  s.text(") SELECT * FROM q");
  const std::vector<SortKey> keys = SortKeys();
  const auto name = [](const SortKey& key) { return "c" + std::to_string(key.column); };
  if (!after_.empty()) {
    // After (k1, ..., id): a row whose first keys equal the last row's and whose next key sorts after its
    // value. NULL sorts below every value, as SQLite sorts it: first going up, last going down.
    s.text(" WHERE (");
    bool any = false;
    for (size_t i = 0; i < keys.size(); ++i) {
      const KeyValue& last = after_[i];
      const std::string column = name(keys[i]);
      // Nothing sorts after NULL going down.
      if (keys[i].descending && last.type == SQLITE_NULL) continue;
      s.text(any ? " OR (" : "(");
      any = true;
      for (size_t j = 0; j < i; ++j) {
        s.sql += name(keys[j]);
        if (after_[j].type == SQLITE_NULL) {
          s.text(" IS NULL AND ");
        } else {
          s.text(" = ");
          bind_key(s, after_[j]);
          s.text(" AND ");
        }
      }
      if (last.type == SQLITE_NULL) {
        s.sql += column + " IS NOT NULL)";
      } else if (keys[i].descending) {
        s.sql += "(" + column + " < ";
        bind_key(s, last);
        s.sql += " OR " + column + " IS NULL))";
      } else {
        s.sql += column + " > ";
        bind_key(s, last);
        s.text(")");
      }
    }
    if (!any) s.text(s.pg ? "FALSE" : "0");
    s.text(")");
  }
  s.text(" ORDER BY ");
  for (size_t i = 0; i < keys.size(); ++i) {
    s.sql += (i ? ", " : "") + name(keys[i]);
    // SQLite sorts NULL below every value; the server above them unless told. The id is never NULL, and
    // said plainly it reads the records' index in its order.
    if (s.pg && keys[i].column != 0)
      s.text(keys[i].descending ? " DESC NULLS LAST" : " NULLS FIRST");
    else if (keys[i].descending)
      s.text(" DESC");
  }
  s.text(" LIMIT ").number(rows);
}

void AdResultSet::bind_key(Statement& s, const KeyValue& value) {
  s.sql += "?";
  s.binds.push_back(Bound{value.type, value.number, value.real, std::u16string(), true, value.bytes});
}

bool AdResultSet::FetchPage(int wanted) {
  if (query_done_) return false;
  int rows = wanted > 0 ? std::min(wanted, kMaxPageRows) : next_page_rows_;
  int limit = GetQueryLimit(kHardLimit);
  if (max_rows_ > 0 && (limit <= 0 || max_rows_ < limit)) limit = max_rows_;
  if (limit > 0) rows = std::min(rows, limit - fetched_);
  if (rows <= 0) {
    query_done_ = true;
    return false;
  }
  // Read aside: a page that fails (its connection lost) leaves the result set on the row it was on, and
  // the next move runs the page again.
  std::vector<Cell> page;
  std::vector<KeyValue> after;
  int count = 0;
  Statement statement;
  statement.pg = userdb_->db().is_pg();
  BuildPage(statement, rows);
  statement.open(userdb_->db(), StoreStmt::Rows::kWhole);
  StoreStmt& stmt = *statement.stmt;
  const int width = GetNumberOfColumns() + kFirstFieldColumn;
  while (count < rows && stmt.step()) {
    for (int c = 0; c < width; ++c) {
      Cell cell;
      cell.null = stmt.is_null(c);
      if (!cell.null) {
        cell.number = stmt.int64(c);
        std::string_view text;
        if (stmt.utf8_view(c, text)) cell.utf8.assign(text.data(), text.size());
        // Bytes whose UTF-16 reading does not give them back: GetColumnValue reads the database's own.
        if (utf8_cut(cell.utf8, 0) == std::string_view::npos) {
          cell.utf16_only = true;
          cell.utf16 = stmt.text(c);
        }
      }
      page.push_back(std::move(cell));
    }
    if (++count < rows) continue;
    // The last row of a full page: the next page starts after it.
    for (const SortKey& key : SortKeys()) {
      const int c = key.column;
      KeyValue value;
      value.type = stmt.type(c);
      value.number = value.type == SQLITE_INTEGER ? stmt.int64(c) : 0;
      value.real = value.type == SQLITE_FLOAT ? stmt.real(c) : 0;
      if (value.type == SQLITE_TEXT) value.bytes = stmt.utf8(c);
      if (value.type == SQLITE_BLOB) {
        const std::vector<unsigned char> blob = stmt.blob(c);
        value.bytes.assign(blob.begin(), blob.end());
      }
      after.push_back(std::move(value));
    }
  }
  page_.swap(page);
  page_rows_ = count;
  page_row_ = -1;
  if (!after.empty()) after_.swap(after);
  fetched_ += count;
  if (count < rows) query_done_ = true;
  if (wanted <= 0) next_page_rows_ = std::min(next_page_rows_ * 2, kMaxPageRows);
  return count > 0;
}

void AdResultSet::Restart() {
  page_.clear();
  page_rows_ = 0;
  page_row_ = -1;
  after_.clear();
  fetched_ = 0;
  query_done_ = false;
  next_page_rows_ = kFirstPageRows;
  row_ = 0;
  on_row_ = false;
  at_end_ = false;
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
    row_ = 0;
    on_row_ = false;
    at_end_ = false;
    executed_ = true;
    return;
  }
  zrstore::StoreDb& db = userdb_->db();
  // The rows are counted in a pass of their own, only when the count is asked for or a limit may cut them.
  const int hard = GetQueryLimit(kHardLimit);
  count_ = 0;
  limited_ = false;
  if (count_enabled_ || max_rows_ > 0 || hard > 0) {
    Statement count;
    BuildStatement(count, true);
    count.open(db, StoreStmt::Rows::kWhole);
    count.stmt->step();
    count_ = count.stmt->int32(0);
    limited_ = (max_rows_ > 0 && count_ >= max_rows_) || (hard > 0 && count_ >= hard);
  }
  // The rows are read a page at a time when they are asked for (FetchPage).
  Restart();
  executed_ = true;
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
    row.clear();
    for (int c = 1; on_row_ && c <= GetNumberOfColumns(); ++c) {
      Utf8Column column;
      column.read = ReadUtf8(c, column.value);
      row.push_back(column);
    }
    return status;
  });
}

int AdResultSet::ReadRows(bool move_first, int most, Utf8Rows& rows) {
  return zrstore::ad_read_entry([&] {
    CheckExecuted();
    rows.columns.clear();
    rows.texts.clear();
    rows.count = 0;
    // Where each column's text starts in `texts`, which may move as it grows.
    std::vector<size_t> starts;
    bool on_row = move_first ? Step(most) == kOnRow : on_row_;
    while (on_row) {
      bool ends_run = false;
      for (int c = 1; c <= GetNumberOfColumns(); ++c) {
        Utf8Column column;
        column.read = ReadUtf8(c, column.value);
        ends_run = ends_run || column.read == Utf8Read::kUtf16Only;
        starts.push_back(rows.texts.size());
        rows.texts.append(column.value.data(), column.value.size());
        rows.columns.push_back(column);
      }
      ++rows.count;
      if (ends_run || rows.count >= most) break;
      on_row = Step(most - rows.count) == kOnRow;
    }
    const std::string_view texts(rows.texts);
    for (size_t i = 0; i < rows.columns.size(); ++i)
      rows.columns[i].value = texts.substr(starts[i], rows.columns[i].value.size());
    return rows.count > 0 ? kOnRow : kNoRow;
  });
}

int AdResultSet::Step(int wanted) {
  CheckExecuted();
  // Past the end the cursor stays there: stepping a finished statement would start it again.
  if (at_end_) return kNoRow;
  if (declared_) {
    on_row_ = declared_->step();
  } else {
    on_row_ = page_row_ + 1 < page_rows_ || FetchPage(wanted);
    if (on_row_) ++page_row_;
  }
  at_end_ = !on_row_;
  if (on_row_) ++row_;
  if (on_row_ && declared_ && row_ == 1) {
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
  return on_row_ ? kOnRow : kNoRow;
}

int AdResultSet::MoveToRow(int row) {
  CheckExecuted();
  if (row < 1) return kNoRow;
  if (row <= row_) {
    zrstore::ad_read_entry([&] {
      // From the first row again, in the same order.
      if (declared_) declared_->reset();
      Restart();
    });
  }
  return zrstore::ad_read_entry([&] {
    int status = on_row_ && row_ == row ? kOnRow : kNoRow;
    while (row_ < row) {
      status = Step(row - row_);
      if (status != kOnRow) break;
    }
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
  if (!on_row_ || column < 1 || column > GetNumberOfColumns()) return false;
  if (declared_) {
    return zrstore::ad_entry([&] {
      if (declared_->is_null(column - 1)) return false;
      value = declared_->text(column - 1);
      return true;
    });
  }
  const Cell& value_cell = cell(column + kFirstFieldColumn - 1);
  if (value_cell.null) return false;
  value = value_cell.utf16_only ? value_cell.utf16 : zrstore::from_utf8(value_cell.utf8);
  if (GetColumnType(column) == kLongText && max_text_ > 0 && value.size() > static_cast<size_t>(max_text_))
    value.resize(static_cast<size_t>(max_text_));
  return true;
}

AdResultSet::Utf8Read AdResultSet::GetColumnValueUtf8(int column, std::string_view& value) const {
  if (!on_row_ || column < 1 || column > GetNumberOfColumns()) return Utf8Read::kNone;
  return ReadUtf8(column, value);
}

void AdResultSet::GetRowValuesUtf8(std::vector<Utf8Column>& row) const {
  row.clear();
  if (!on_row_) return;
  for (int c = 1; c <= GetNumberOfColumns(); ++c) {
    Utf8Column column;
    column.read = ReadUtf8(c, column.value);
    row.push_back(column);
  }
}

AdResultSet::Utf8Read AdResultSet::ReadUtf8(int column, std::string_view& value) const {
  if (!on_row_ || column < 1 || column > GetNumberOfColumns()) return Utf8Read::kNone;
  if (declared_) return Utf8Read::kUtf16Only;
  // SQLite keeps the text in UTF-8: reading it as stored spares the conversion to UTF-16 and back, which
  // is most of the cost of a row. Only bytes whose UTF-16 reading gives them back are handed out.
  const Cell& value_cell = cell(column + kFirstFieldColumn - 1);
  if (value_cell.null) return Utf8Read::kNone;
  // The cell keeps its bytes even when they read back only as UTF-16 whole: a cut before the bytes that do
  // not may still be handed out as they are.
  const std::string_view text(value_cell.utf8);
  const size_t max_units =
      GetColumnType(column) == kLongText && max_text_ > 0 ? static_cast<size_t>(max_text_) : 0;
  const size_t length = utf8_cut(text, max_units);
  if (length == std::string_view::npos) return Utf8Read::kUtf16Only;
  value = text.substr(0, length);
  return Utf8Read::kText;
}

bool AdResultSet::GetColumnValueAsInt(int column, long long& value) const {
  if (!on_row_ || column < 1 || column > GetNumberOfColumns()) return false;
  if (declared_) {
    return zrstore::ad_entry([&] {
      if (declared_->is_null(column - 1)) return false;
      value = declared_->int64(column - 1);
      return true;
    });
  }
  const Cell& value_cell = cell(column + kFirstFieldColumn - 1);
  if (value_cell.null) return false;
  value = value_cell.number;
  return true;
}

std::u16string AdResultSet::GetRowEntityDefName() const {
  if (!on_row_ || declared_) return std::u16string();
  if (!query_->GetPrimaryEntity()->IsFamily()) return query_->GetPrimaryEntity()->GetName();
  const Cell& name = cell(1);
  return name.utf16_only ? name.utf16 : zrstore::from_utf8(name.utf8);
}

std::u16string AdResultSet::GetRowDisplayName() const {
  if (!on_row_ || declared_) return std::u16string();
  const Cell& name = cell(2);
  return name.utf16_only ? name.utf16 : zrstore::from_utf8(name.utf8);
}

int AdResultSet::GetRowDbId() const {
  if (!on_row_ || declared_) return 0;
  return static_cast<int>(cell(0).number);
}

const AdResultSet::Cell& AdResultSet::cell(int index) const {
  return page_[static_cast<size_t>(page_row_) *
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
