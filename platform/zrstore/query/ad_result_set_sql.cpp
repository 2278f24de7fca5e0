// AdResultSet's statements: the query's rows, its records' group values, and the records of a page (by their
// ids, a range of ids, or those after an id), put together from fixed fragments with every value bound.
#include "platform/zrstore/query/ad_result_set_sql.h"

#include "platform/storecommon/store_text.h"
#include "platform/zrstore/session/session_state.h"
#include "platform/zrstore/store/user_database.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_types.h"

#include <ctime>
#include <string>
#include <vector>

using zrstore::result_sql::Bound;
using zrstore::result_sql::kFirstFieldColumn;
using zrstore::result_sql::number_bound;
using zrstore::result_sql::utf8_bound;

namespace {

std::u16string date_text(int days_from_today) {
  std::time_t now = std::time(nullptr) + static_cast<std::time_t>(days_from_today) * 86400;
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return zrstore::from_utf8(text);
}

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

// The type a stored integer or float value is read as where it must compare or order as a number.
const char* sql_number_type(bool is_float, bool pg) {
  if (is_float) return pg ? "double precision" : "REAL";
  return pg ? "bigint" : "INTEGER";
}

void field_condition(AdResultSet::Statement& s, const AdFieldFilter& filter, const std::u16string& login) {
  using namespace zr_comp_op;
  const std::vector<std::u16string>& values = filter.GetValues();
  const int kind = filter.GetDataKind();
  // Dates compared with today, tomorrow or yesterday compare their day.
  const bool by_day = kind == AdFieldPath::kDateTime && has_date_variable(filter);
  const bool number = kind == AdFieldPath::kNumber || kind == AdFieldPath::kFloat;
  const std::string number_close =
      number ? std::string(" AS ") + sql_number_type(kind == AdFieldPath::kFloat, s.pg) + ")" : "";
  const char* cast_open = number ? "CAST(" : by_day ? (s.pg ? "substr(" : "date(") : "";
  const char* cast_close = number ? number_close.c_str() : by_day ? (s.pg ? ", 1, 10)" : ")") : "";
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

// Writes a query field's value as the query groups by it or takes its least or greatest: a number field's
// as a number.
void key_expression(AdResultSet::Statement& s, const AdQueryFieldDef& field) {
  const char* type = zrstore::result_sql::number_type(field, s.pg);
  if (type != nullptr) s.text("CAST(");
  value_expression(s, field.IsUniqueKey() ? AdFieldPathPtr() : field.GetFieldPath(), field.GetFunction());
  if (type != nullptr) s.text(" AS ").text(type).text(")");
}

}  // namespace

const char* zrstore::result_sql::number_type(const AdQueryFieldDef& field, bool pg) {
  const int aggregate = field.GetAggregate();
  if (field.IsUniqueKey() || field.GetFunction() != zr_function::kNone || aggregate == zr_aggregate::kCount ||
      aggregate == zr_aggregate::kSum || aggregate == zr_aggregate::kAverage)
    return nullptr;
  switch (field.GetFieldType()) {
    case zr_field_type::kInt: return sql_number_type(false, pg);
    case zr_field_type::kFloat: return sql_number_type(true, pg);
    default: return nullptr;
  }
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
      key_expression(s, *group_field);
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
      // A group's value and a least or greatest one are those of the field's numbers; a row of one record
      // shows the value as stored.
      if (i == group_position_ || aggregate == zr_aggregate::kMinimum ||
          aggregate == zr_aggregate::kMaximum) {
        key_expression(s, *field);
      } else {
        value_expression(s, field->IsUniqueKey() ? AdFieldPathPtr() : field->GetFieldPath(),
                         field->GetFunction(), plain_rows ? &joins : nullptr, &join_count);
      }
      s.text(bare ? ")" : s.pg ? kAggregateClosePg[aggregate] : kAggregateClose[aggregate]);
    }
  }
  s.text(select == Select::kGroupValues || !primary->IsFamily()
             ? " FROM entity e"
             : " FROM entity e JOIN entity_def d ON d.id = e.entity_def_id");
  // The joins' field ids bind after the columns' values and before the filters', in the text's order.
  s.sql += joins.sql;
  s.binds.insert(s.binds.end(), joins.binds.begin(), joins.binds.end());
  const bool by_ids = records == Records::kEach || records == Records::kListed;
  if (records == Records::kEach) {
    s.text(" WHERE e.id = p.id AND ");
  } else if (records == Records::kListed) {
    // A page's records, by their ids. The ids are the only constraint an index serves, so that each record
    // is looked up by its id and no other record is visited (a grouped page's records on the server: those
    // of the whole table where it plans a scan, the ids found by their hash).
    s.text(s.pg ? " WHERE e.id = ANY(?) AND " : " WHERE e.id IN (SELECT value FROM json_each(?)) AND ");
    s.binds.push_back(utf8_bound(*ids));
  } else {
    s.text(" WHERE ");
  }
  // Records of types the user may not see are left out. A record looked up by an id taken at Execute is
  // checked as well: the id may name another record by now (one of another type given a deleted record's
  // id), passed over as a record that no longer passes the filter is; SQLite checks the record it found
  // (the unary plus keeps it from looking the records up by their type instead).
  s.text(by_ids && !s.pg ? "+e.entity_def_id IN (" : "e.entity_def_id IN (");
  bool first = true;
  for (const AdEntityDef* type : types) {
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
  if (group_field != nullptr && select == Select::kRows) {
    // One row per value of the grouping column. The server matches a grouped column with its expression
    // only when they are one text, which their bound values are not: it groups by the column's number.
    s.text(" GROUP BY ");
    if (grouped_on_server)
      s.sql += std::to_string(group_position_ + kFirstFieldColumn);
    else
      key_expression(s, *group_field);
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
