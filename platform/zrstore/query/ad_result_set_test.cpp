#include "platform/zrstore/query/ad_result_set.h"

#include "platform/zrstore/session/session_state.h"
#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/store_lock.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/store/user_database.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_types.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storecommon/store_text.h"

namespace zrstore {
namespace {

// Every row of an executed result set, its columns joined by "|".
std::vector<std::u16string> rows_of(AdResultSet& rs) {
  std::vector<std::u16string> rows;
  for (int status = rs.MoveNext(); status == AdResultSet::kOnRow; status = rs.MoveNext()) {
    std::u16string row;
    for (int c = 1; c <= rs.GetNumberOfColumns(); ++c) {
      std::u16string value;
      row += (c > 1 ? u"|" : u"") + (rs.GetColumnValue(c, value) ? value : u"-");
    }
    rows.push_back(row);
  }
  return rows;
}

class ResultSets : public SampleInstallationTest {
 protected:
  static AdQueryDefPtr query(const std::u16string& user, const std::u16string& type,
                             const std::vector<std::u16string>& fields) {
    AdSessionPtr s = session_of(user)->GetReal();
    AdQueryDefPtr def = BuildQueryDef(s, LookupEntityDefOrFamily(s, type), 0);
    for (const std::u16string& field : fields) {
      def->AddFieldAt(def->GetNumFields() + 1)->SetFieldPath(def->GetPrimaryEntity()->GetFieldPath(field, 0));
    }
    return def;
  }
};

TEST_F(ResultSets, FiltersSortAndPathsRunAsSql) {
  AdQueryDefPtr def = query(u"alice", u"Defect", {u"id", u"Priority", u"Project.Lead", u"Effort", u"dbid"});
  def->GetField(2)->SetSortType(zr_sort::kDescending);
  AdResultSetPtr rs = BuildResultSet(def);
  rs->Execute();
  EXPECT_EQ(rs->GetRecordCount(), 25);
  EXPECT_EQ(rs->GetColumnType(4), AdResultSet::kInteger);
  EXPECT_EQ(rs->GetColumnName(3), u"Project.Lead");
  std::vector<std::u16string> rows = rows_of(*rs);
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[0], u"DEFCT00000003|4-Low|dave|-|3");
  EXPECT_EQ(rows[1], u"DEFCT00000002|3-Medium|alice|-|2");
  EXPECT_EQ(rows[2], u"DEFCT00000010|2-High|-|-|10");
  // The critical ones come last; DEFCT00000001 is the one with a project and an effort.
  EXPECT_NE(std::find(rows.begin() + 13, rows.end(), u"DEFCT00000001|1-Critical|alice|3|1"), rows.end());

  // Filters: and/or, operators, a variable, a value that would be SQL text is only ever a value.
  struct Case {
    const char* what;
    int op;
    std::u16string field;
    std::vector<std::u16string> values;
    int rows;
  };
  const Case cases[] = {
      {"equal", zr_comp_op::kEqual, u"Priority", {u"4-Low"}, 1},
      {"not equal counts empty values", zr_comp_op::kNotEqual, u"Owner", {u"alice"}, 24},
      {"number greater", zr_comp_op::kGreater, u"Effort", {u"2"}, 1},
      {"substring", zr_comp_op::kSubstring, u"Headline", {u"date"}, 1},
      {"in set", zr_comp_op::kInSet, u"Priority", {u"4-Low", u"1-Critical"}, 13},
      {"is null", zr_comp_op::kNull, u"Owner", {}, 23},
      {"through a reference", zr_comp_op::kEqual, u"Project.Name", {u"Tavserver"}, 2},
      {"current user", zr_comp_op::kEqual, u"Owner", {u"[CURRENT_USER]"}, 1},
      {"injection is a value", zr_comp_op::kEqual, u"Owner", {u"x' OR '1'='1"}, 0},
      {"between", zr_comp_op::kBetween, u"Estimate", {u"2", u"3"}, 1},
  };
  for (const Case& c : cases) {
    AdQueryDefPtr filtered = query(u"alice", u"Defect", {u"id"});
    AdFieldFilter* filter = filtered->BuildFilter(
        nullptr, filtered->GetPrimaryEntity()->GetFieldPath(c.field, 0), c.op, nullptr, 1);
    for (const std::u16string& v : c.values) filter->AddValue(v);
    AdResultSetPtr frs = BuildResultSet(filtered);
    frs->Execute();
    EXPECT_EQ(static_cast<int>(rows_of(*frs).size()), c.rows) << c.what;
    EXPECT_EQ(frs->GetRecordCount(), c.rows) << c.what;
  }
}

TEST_F(ResultSets, GroupsAndAggregatesGiveOneRowPerGroup) {
  AdQueryDefPtr def = query(u"alice", u"Defect", {u"Project.Name", u"id", u"Effort"});
  def->GetField(1)->SetIsGroupBy(1);
  def->GetField(1)->SetSortType(zr_sort::kAscending);
  def->GetField(2)->SetAggregate(zr_aggregate::kCount);
  def->GetField(3)->SetAggregate(zr_aggregate::kSum);
  AdResultSetPtr rs = BuildResultSet(def);
  rs->EnableRecordCount();
  rs->Execute();
  EXPECT_EQ(rs->GetRecordCount(), 3);
  EXPECT_EQ(rs->GetColumnType(2), AdResultSet::kInteger);
  // The defects without a project form a group of their own.
  EXPECT_EQ(rows_of(*rs), (std::vector<std::u16string>{u"-|22|-", u"Tavserver|2|3.0", u"Website|1|-"}));
  // Aggregates without a grouping column make one row, of no records too.
  AdQueryDefPtr all = query(u"alice", u"Defect", {u"id", u"Effort"});
  all->GetField(1)->SetAggregate(zr_aggregate::kCount);
  all->GetField(2)->SetAggregate(zr_aggregate::kSum);
  AdResultSetPtr whole = BuildResultSet(all);
  whole->Execute();
  EXPECT_EQ(rows_of(*whole), (std::vector<std::u16string>{u"25|3.0"}));
  AdQueryDefPtr none = query(u"alice", u"Defect", {u"id"});
  none->GetField(1)->SetAggregate(zr_aggregate::kCount);
  none->BuildFilter(nullptr, none->GetPrimaryEntity()->GetFieldPath(u"id", 0), zr_comp_op::kEqual, nullptr, 1)
      ->AddValue(u"no such record");
  AdResultSetPtr empty = BuildResultSet(none);
  empty->Execute();
  EXPECT_EQ(rows_of(*empty), (std::vector<std::u16string>{u"0"}));
}

// A record type's rows read in id order, or in the order of their id field, take no sort of all its records:
// SQLite's own count of the sorts made by the statements of the query's order and of the first page says so.
// Both run inside a change, so that they run on the writer connection, where the test finds them.
TEST_F(ResultSets, ATypesRowsComeInOrderWithoutASort) {
  struct Case {
    const char* what;
    std::vector<std::u16string> fields;
    int sort_type;  // of the first field
  };
  const Case cases[] = {
      {"unsorted", {u"Headline", u"id"}, zr_sort::kNone},
      {"by the id", {u"id", u"Headline"}, zr_sort::kAscending},
      {"by the id downwards", {u"id", u"Headline"}, zr_sort::kDescending},
      {"by the database id", {u"dbid", u"Headline"}, zr_sort::kAscending},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AdQueryDefPtr def = query(u"alice", u"Defect", c.fields);
    def->GetField(1)->SetSortType(c.sort_type);
    AdResultSetPtr rs = BuildResultSet(def);
    {
      StoreGuard change;
      rs->Execute();
      ASSERT_EQ(rs->MoveNext(), AdResultSet::kOnRow);
    }
    sqlite3* db = logged_on_state(def->GetSession()).userdb->connections().writer().sqlite()->handle();
    int cursors = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s != nullptr; s = sqlite3_next_stmt(db, s)) {
      const std::string sql = sqlite3_sql(s);
      // The statements run since the case before.
      if (sqlite3_stmt_status(s, SQLITE_STMTSTATUS_RUN, 1) == 0 ||
          sql.find(" FROM entity e ") == std::string::npos)
        continue;
      ++cursors;
      EXPECT_EQ(sqlite3_stmt_status(s, SQLITE_STMTSTATUS_SORT, 1), 0) << sql;
    }
    // The query's order (in id order its count, the database having a hard limit) and the first page.
    EXPECT_EQ(cursors, 2);
  }
}

// The statement of a result set's page, read inside a change so that it runs on the writer connection: the
// one of its text that ran last.
sqlite3_stmt* page_statement_of(const AdQueryDefPtr& def) {
  sqlite3* db = logged_on_state(def->GetSession()).userdb->connections().writer().sqlite()->handle();
  for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s != nullptr; s = sqlite3_next_stmt(db, s)) {
    if (std::string(sqlite3_sql(s)).find(" FROM entity e") != std::string::npos &&
        sqlite3_stmt_status(s, SQLITE_STMTSTATUS_RUN, 1) > 0)
      return s;
  }
  return nullptr;
}

// Plain fields of a row's own record come in every column as the record's first value of the field (empty
// when it has none), whatever the column's place, sort, function and filter, and however many columns read
// them, as a look-up of each record's values by itself finds them; also when a record's values of a field
// are numbered from elsewhere than 0.
TEST_F(ResultSets, PlainFieldsGiveEachRecordsFirstValue) {
  sqlite3* db =
      logged_on_state(session_of(u"alice")->GetReal()).userdb->connections().writer().sqlite()->handle();
  // Every other defect without a platform gets one or two values numbered from 1; every third defect's
  // headline gets a second value.
  const char* const kMore =
      "INSERT INTO field_value(entity_id, field_id, position, value) "
      "SELECT e.id, f.id, p.n + e.id % 2, 'P' || e.id || '-' || p.n FROM entity e JOIN entity_def d ON d.id "
      "= "
      "e.entity_def_id AND d.name = 'Defect' JOIN field_def f ON f.entity_def_id = d.id AND f.name = "
      "'Platform' JOIN (SELECT 1 AS n UNION ALL SELECT 2) p WHERE e.id % 2 = 0 AND (p.n = 1 OR e.id % 4 = 0) "
      "AND NOT EXISTS(SELECT 1 FROM field_value v WHERE v.entity_id = e.id AND v.field_id = f.id) "
      "UNION ALL SELECT e.id, f.id, 1, 'second' FROM entity e JOIN entity_def d ON d.id = e.entity_def_id "
      "AND d.name = 'Defect' JOIN field_def f ON f.entity_def_id = d.id AND f.name = 'Headline' "
      "WHERE e.id % 3 = 0";
  ASSERT_EQ(sqlite3_exec(db, kMore, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  ASSERT_GT(sqlite3_changes(db), 8);
  struct Restore {
    sqlite3* db;
    ~Restore() {
      sqlite3_exec(db, "DELETE FROM field_value WHERE value = 'second' OR value LIKE 'P%-_'", nullptr,
                   nullptr, nullptr);
    }
  } restore{db};
  const std::vector<std::u16string> plain = {u"Headline", u"Description", u"Platform",   u"Owner",
                                             u"Effort",   u"Estimate",    u"Submit_Date"};
  struct Case {
    const char* what;
    std::u16string type;
    std::vector<std::u16string> fields;
    int sort_field;        // 1.. of the field sorted downwards; 0 for none
    int function;          // of the last field
    std::u16string owner;  // filter on Owner when not empty
  };
  std::vector<std::u16string> many;
  for (int i = 0; i < 40; ++i) many.insert(many.end(), {u"Headline", u"Owner"});
  std::vector<std::u16string> with_id = plain;
  with_id.insert(with_id.begin(), u"id");
  const Case cases[] = {
      {"filled and empty fields", u"Defect", with_id, 0, zr_function::kNone, u""},
      {"sorted by a field some records leave empty", u"Defect", with_id, 5, zr_function::kNone, u""},
      {"a date's day", u"Defect", {u"id", u"Submit_Date"}, 0, zr_function::kDay, u""},
      {"filtered on a shown field", u"Defect", {u"Owner", u"Headline"}, 0, zr_function::kNone, u"alice"},
      {"a family", u"AllIssues", {u"Headline", u"id"}, 0, zr_function::kNone, u""},
      {"more columns than one join may take tables", u"Defect", many, 2, zr_function::kNone, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AdQueryDefPtr def = query(u"alice", c.type, c.fields);
    if (c.sort_field != 0) def->GetField(c.sort_field)->SetSortType(zr_sort::kDescending);
    def->GetField(def->GetNumFields())->SetFunction(c.function);
    if (!c.owner.empty()) {
      def->BuildFilter(nullptr, def->GetPrimaryEntity()->GetFieldPath(u"Owner", 0), zr_comp_op::kEqual,
                       nullptr, 1)
          ->AddValue(c.owner);
    }
    AdResultSetPtr rs = BuildResultSet(def);
    rs->Execute();
    sqlite3_stmt* first = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT CASE ?3 WHEN 1 THEN date(value) ELSE value END FROM field_value "
                                 "WHERE entity_id = ?1 AND field_id = ?2 ORDER BY position LIMIT 1",
                                 -1, &first, nullptr),
              SQLITE_OK);
    std::vector<std::pair<std::u16string, int>> keys;  // the sort field's value and the record's id
    int rows = 0;
    for (int status = rs->MoveNext(); status == AdResultSet::kOnRow; status = rs->MoveNext(), ++rows) {
      for (int column = 1; column <= rs->GetNumberOfColumns(); ++column) {
        std::u16string value;
        const bool has_value = rs->GetColumnValue(column, value);
        const AdFieldDef* field = def->GetField(column)->GetFieldPath()->GetFieldDef();
        std::u16string expected = rs->GetRowDisplayName();
        bool expected_value = true;
        if (field->GetFieldType() != zr_field_type::kId) {
          sqlite3_bind_int(first, 1, rs->GetRowDbId());
          sqlite3_bind_int(first, 2, field->GetDbId());
          sqlite3_bind_int(first, 3, column == rs->GetNumberOfColumns() ? c.function : 0);
          expected_value = sqlite3_step(first) == SQLITE_ROW && sqlite3_column_type(first, 0) != SQLITE_NULL;
          expected = expected_value ? from_utf8(reinterpret_cast<const char*>(sqlite3_column_text(first, 0)))
                                    : std::u16string();
          sqlite3_reset(first);
        }
        EXPECT_EQ(has_value, expected_value) << "row " << rows << " column " << column;
        if (has_value) {
          EXPECT_EQ(value, expected) << "row " << rows << " column " << column;
        }
        if (column == c.sort_field) keys.emplace_back(has_value ? value : std::u16string(), rs->GetRowDbId());
      }
    }
    sqlite3_finalize(first);
    EXPECT_GT(rows, 0);
    EXPECT_EQ(rows, rs->GetRecordCount());
    // Downwards by the value, then by id; empty values sort as the least.
    for (size_t i = 1; i < keys.size(); ++i) {
      EXPECT_TRUE(keys[i - 1].first > keys[i].first ||
                  (keys[i - 1].first == keys[i].first && keys[i - 1].second < keys[i].second))
          << "row " << i;
    }
  }
}

// A plain field of a row's own record that has a value costs a row a few steps of SQLite's machine, not a
// subquery's opening and closing of its cursors (19 steps on its own): every defect read with and without
// three more such columns.
TEST_F(ResultSets, PlainFieldsWithValuesCostARowFewSteps) {
  // The steps of reading every defect with `fields`, and the number of defects.
  const auto steps = [&](const std::vector<std::u16string>& fields, int& rows) {
    AdQueryDefPtr def = query(u"alice", u"Defect", fields);
    AdResultSetPtr rs = BuildResultSet(def);
    rs->Execute();
    rows = 0;
    StoreGuard change;
    if (rs->MoveNext() != AdResultSet::kOnRow) return -1;
    for (rows = 1; rs->MoveNext() == AdResultSet::kOnRow; ++rows) {
    }
    sqlite3_stmt* page = page_statement_of(def);
    if (page == nullptr) return -1;
    return sqlite3_stmt_status(page, SQLITE_STMTSTATUS_VM_STEP, 1);
  };
  int base_rows = 0;
  const int base = steps({u"id"}, base_rows);
  int rows = 0;
  const int more = steps({u"id", u"Headline", u"Priority", u"Headline"}, rows);
  ASSERT_EQ(rows, 25);
  ASSERT_EQ(base_rows, rows);
  ASSERT_GT(base, 0);
  EXPECT_LE((more - base) / rows / 3, 15);
}

TEST_F(ResultSets, PromptedValuesGoToTheCopyAndUnseenTypesAreLeftOut) {
  try {
    AdQueryDefPtr def = query(u"alice", u"Defect", {u"id"});
    def->BuildFilter(nullptr, def->GetPrimaryEntity()->GetFieldPath(u"Priority", 0), 1, nullptr, 1)
        ->SetPrompt(u"p?");
    AdResultSetPtr rs = BuildResultSet(def);
    ASSERT_EQ(rs->GetNumDynamicFilters(), 1);
    rs->SetDynamicFilterCompOp(1, zr_comp_op::kNotEqual);
    rs->AddDynamicFilterValue(1, u"2-High");
    rs->Execute();
    EXPECT_EQ(rows_of(*rs).size(), 14u);
    EXPECT_TRUE(static_cast<AdFieldFilter*>(def->GetTopFilterNode())->GetValues().empty());

    // The cursor moves to a row and past the end.
    EXPECT_EQ(rs->MoveToRow(14), AdResultSet::kOnRow);
    EXPECT_EQ(rs->MoveToRow(1), AdResultSet::kOnRow);
    EXPECT_EQ(rs->MoveToRow(15), AdResultSet::kNoRow);
    // Past the end the cursor stays there.
    EXPECT_EQ(rs->MoveNext(), AdResultSet::kNoRow);
    EXPECT_EQ(rs->MoveNext(), AdResultSet::kNoRow);

    // Incidents are for managers: alice is one, bob is not.
    for (const auto& user : {std::make_pair(u"alice", 26u), std::make_pair(u"bob", 25u)}) {
      AdQueryDefPtr family = query(user.first, u"AllIssues", {u"id"});
      AdResultSetPtr frs = BuildResultSet(family);
      frs->Execute();
      EXPECT_EQ(rows_of(*frs).size(), user.second);
    }
  } catch (const PaMsgException& e) {
    const std::u16string text = e.GetMessageText();
    ADD_FAILURE() << std::string(text.begin(), text.end());
  }
}

// Texts read in UTF-8 straight from SQLite: the bytes of what GetColumnValue reads, where they come back
// unchanged from SQLite's UTF-16 reading; otherwise only GetColumnValue reads them.
// The rows of an executed result set read in runs of `run_rows` (a page each), as rows_of joins them.
std::vector<std::u16string> runs_of(AdResultSet& rs, int run_rows) {
  AdResultSet::Utf8Rows run;
  std::vector<std::u16string> rows;
  const int width = rs.GetNumberOfColumns();
  while (rs.ReadRows(true, run_rows, run) == AdResultSet::kOnRow) {
    for (int r = 0; r < run.count; ++r) {
      std::u16string row;
      for (int c = 1; c <= width; ++c) {
        const AdResultSet::Utf8Column& column = run.columns[static_cast<size_t>(r * width + c - 1)];
        row += (c > 1 ? u"|" : u"") +
               (column.read == AdResultSet::Utf8Read::kText ? from_utf8(std::string(column.value)) : u"-");
      }
      rows.push_back(row);
    }
  }
  return rows;
}

// Read in runs of 3 rows, a result set reads a page of 3 after another; the rows are those of one page
// holding them all and of reading a row at a time, in the same order, as many as the count: with sort keys
// up and down, ties, empty values, numbers, a path, a group's sum, a family.
TEST_F(ResultSets, PagesGiveTheRowsOfOnePageInTheQuerysOrder) {
  struct Sort {
    int field;  // from 1
    int type;
  };
  struct Case {
    const char* what;
    std::u16string type;
    std::vector<std::u16string> fields;
    std::vector<Sort> sorts;
    int group_field;  // 0 for none
    int sum_field;    // 0 for none
  };
  const Case cases[] = {
      {"unsorted", u"Defect", {u"id", u"Headline"}, {}, 0, 0},
      {"ties downwards", u"Defect", {u"Priority", u"id"}, {{1, zr_sort::kDescending}}, 0, 0},
      {"empty values upwards", u"Defect", {u"Owner", u"id"}, {{1, zr_sort::kAscending}}, 0, 0},
      {"empty values downwards", u"Defect", {u"Owner", u"id"}, {{1, zr_sort::kDescending}}, 0, 0},
      {"two keys, a number",
       u"Defect",
       {u"Effort", u"Priority", u"id"},
       {{2, zr_sort::kAscending}, {1, zr_sort::kDescending}},
       0,
       0},
      {"a float downwards", u"Defect", {u"Estimate", u"id"}, {{1, zr_sort::kDescending}}, 0, 0},
      {"a path", u"Defect", {u"Project.Lead", u"id"}, {{1, zr_sort::kAscending}}, 0, 0},
      {"groups by their sum", u"Defect", {u"Headline", u"Estimate"}, {{2, zr_sort::kDescending}}, 1, 2},
      {"a family", u"AllIssues", {u"Headline", u"id"}, {{1, zr_sort::kAscending}}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AdQueryDefPtr def = query(u"alice", c.type, c.fields);
    for (size_t i = 0; i < c.sorts.size(); ++i) {
      def->GetField(c.sorts[i].field)->SetSortType(c.sorts[i].type);
      def->GetField(c.sorts[i].field)->SetSortOrder(static_cast<int>(i + 1));
    }
    if (c.group_field != 0) def->GetField(c.group_field)->SetIsGroupBy(1);
    if (c.sum_field != 0) def->GetField(c.sum_field)->SetAggregate(zr_aggregate::kSum);
    AdResultSetPtr whole = BuildResultSet(def);
    whole->EnableRecordCount();
    whole->Execute();
    const std::vector<std::u16string> expected = runs_of(*whole, AdResultSet::kMaxPageRows);
    EXPECT_GT(expected.size(), 12u);
    EXPECT_EQ(static_cast<int>(expected.size()), whole->GetRecordCount());
    AdResultSetPtr paged = BuildResultSet(def);
    paged->Execute();
    EXPECT_EQ(runs_of(*paged, 3), expected);
    AdResultSetPtr by_row = BuildResultSet(def);
    by_row->Execute();
    EXPECT_EQ(rows_of(*by_row), expected);
    // Back to a row already read: its page is read again.
    EXPECT_EQ(paged->MoveToRow(2), AdResultSet::kOnRow);
    std::u16string second;
    if (!paged->GetColumnValue(paged->GetNumberOfColumns(), second)) second = u"-";
    EXPECT_EQ(expected[1].substr(expected[1].rfind(u'|') + 1), second);
  }
}

// A session holds at most ZRSTORE_MAX_OPEN_RESULT_SETS executed result sets: one more is refused
// until one of them goes, and another session's queries are not held back.
TEST_F(ResultSets, ASessionHoldsABoundedNumberOfOpenResultSets) {
  AdQueryDefPtr def = query(u"alice", u"Defect", {u"id"});
  setenv("ZRSTORE_MAX_OPEN_RESULT_SETS", "3", 1);
  std::vector<AdResultSetPtr> open;
  for (int i = 0; i < 3; ++i) {
    open.push_back(BuildResultSet(def));
    open.back()->Execute();
    EXPECT_EQ(open.back()->MoveNext(), AdResultSet::kOnRow);
  }
  AdResultSetPtr extra = BuildResultSet(def);
  try {
    extra->Execute();
    ADD_FAILURE() << "a fourth result set ran";
  } catch (const PaMsgException& e) {
    ASSERT_NE(e.GetExcpMsg().First(), nullptr);
    EXPECT_EQ(e.GetExcpMsg().First()->GetID(), zr_msg::kInvalidArgument);
  }
  AdResultSetPtr other = BuildResultSet(query(u"bob", u"Defect", {u"id"}));
  other->Execute();
  EXPECT_EQ(rows_of(*other).size(), 25u);
  open.pop_back();
  extra->Execute();
  EXPECT_EQ(rows_of(*extra).size(), 25u);
  unsetenv("ZRSTORE_MAX_OPEN_RESULT_SETS");
}

class Utf8Values : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new TestHome();
    std::string notes;
    for (int i = 0; i < kNotes; ++i) notes += "<record type=\"Note\" state=\"Open\"/>";
    home_->build(
        "<installation><dbset name=\"TXT\"><userdb name=\"NOTES\">"
        "<record-type name=\"Note\" kind=\"stateful\"><state name=\"Open\"/>"
        "<field name=\"Title\" type=\"short-string\"/><field name=\"Body\" type=\"multiline-string\"/>"
        "<action name=\"Submit\" type=\"submit\" to=\"Open\"/></record-type>" +
        notes +
        "</userdb><user login=\"reader\" password=\"pw-reader\" subscribe-all=\"true\"/></dbset>"
        "</installation>");
    session_ = new ZRSmartPtr<ZRSession>(ZRSession::Build());
    (*session_)->WebUserLogon(u"reader", u"pw-reader", u"localhost", u"localhost", u"NOTES", u"TXT");
  }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
    delete home_;
    home_ = nullptr;
  }

  // Stores `bytes` as the text of field `field` of the n-th note (from 1): SQLite keeps the bytes of a text
  // as given, well formed or not.
  static void store(int note, const char* field, const std::string& bytes) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((home_->path() + "/" + userdb_file()).c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "INSERT OR REPLACE INTO field_value(entity_id, field_id, position, value) "
                                 "SELECT e.id, f.id, 1, ?1 FROM entity e, field_def f WHERE e.id = "
                                 "(SELECT x.id FROM entity x JOIN entity_def d ON d.id = x.entity_def_id "
                                 "WHERE d.name = 'Note' ORDER BY x.id LIMIT 1 OFFSET ?2) "
                                 "AND f.name = ?3 AND f.entity_def_id = e.entity_def_id",
                                 -1, &s, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_bind_text(s, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 2, note - 1);
    sqlite3_bind_text(s, 3, field, -1, SQLITE_STATIC);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE) << sqlite3_errmsg(db);
    EXPECT_EQ(sqlite3_changes(db), 1);
    sqlite3_finalize(s);
    sqlite3_close(db);
  }

  static std::string userdb_file() {
    sqlite3* db = nullptr;
    sqlite3_open((home_->path() + "/installation.zrdb").c_str(), &db);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT file FROM userdb WHERE name = 'NOTES'", -1, &s, nullptr);
    std::string file =
        sqlite3_step(s) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(s, 0)) : "";
    sqlite3_finalize(s);
    sqlite3_close(db);
    return file;
  }

  // A result set of every note's Title and Body, long texts cut to `max_units`, executed.
  static AdResultSetPtr notes(int max_units) {
    AdSessionPtr s = (*session_)->GetReal();
    AdQueryDefPtr def = BuildQueryDef(s, LookupEntityDefOrFamily(s, u"Note"), 0);
    for (const char16_t* field : {u"Title", u"Body"})
      def->AddFieldAt(def->GetNumFields() + 1)->SetFieldPath(def->GetPrimaryEntity()->GetFieldPath(field, 0));
    AdResultSetPtr rs = BuildResultSet(def);
    rs->SetMaxMultiLineTextLength(max_units);
    rs->Execute();
    return rs;
  }

  // The same on the n-th row.
  static AdResultSetPtr on_note(int note, int max_units) {
    AdResultSetPtr rs = notes(max_units);
    EXPECT_EQ(rs->MoveToRow(note), AdResultSet::kOnRow);
    return rs;
  }

  static constexpr int kNotes = 24;
  static inline TestHome* home_ = nullptr;
  static inline ZRSmartPtr<ZRSession>* session_ = nullptr;
};

TEST_F(Utf8Values, AreTheBytesOfTheUtf16ValueOrLeftToIt) {
  using Read = AdResultSet::Utf8Read;
  const std::string kSmile = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
  struct Case {
    const char* what;
    const char* field;
    int max_units;
    std::string stored;
    Read read;
    std::string utf8;  // the bytes kText gives
  };
  const Case cases[] = {
      {"ASCII past a word", "Title", 0, "plain ASCII text, longer than a word", Read::kText,
       "plain ASCII text, longer than a word"},
      {"two, three and four bytes", "Title", 0, "\xC3\xA9\xE2\x82\xAC" + kSmile, Read::kText,
       "\xC3\xA9\xE2\x82\xAC" + kSmile},
      {"U+FFFD and U+10FFFF", "Title", 0, "\xEF\xBF\xBD\xF4\x8F\xBF\xBF", Read::kText,
       "\xEF\xBF\xBD\xF4\x8F\xBF\xBF"},
      {"a zero byte stays", "Title", 0, std::string("a\0b", 3), Read::kText, std::string("a\0b", 3)},
      {"empty", "Title", 0, "", Read::kText, ""},
      {"stray continuation byte", "Title", 0, "a\x80", Read::kUtf16Only, ""},
      {"surrogate code point", "Title", 0, "\xED\xA0\x80", Read::kUtf16Only, ""},
      {"U+FFFE", "Title", 0, "x\xEF\xBF\xBE", Read::kUtf16Only, ""},
      {"U+FFFF", "Title", 0, "\xEF\xBF\xBF", Read::kUtf16Only, ""},
      {"overlong two bytes", "Title", 0, "\xC0\xAF", Read::kUtf16Only, ""},
      {"overlong three bytes", "Title", 0, "\xE0\x80\xAF", Read::kUtf16Only, ""},
      {"overlong four bytes", "Title", 0, "\xF0\x80\x80\xAF", Read::kUtf16Only, ""},
      {"past U+10FFFF", "Title", 0, "\xF4\x90\x80\x80", Read::kUtf16Only, ""},
      {"five-byte lead", "Title", 0, "\xF8\x88\x80\x80\x80", Read::kUtf16Only, ""},
      {"sequence cut short", "Title", 0, "ab\xE2\x82", Read::kUtf16Only, ""},
      {"long text kept whole without a limit", "Body", 0, "abcdefghij", Read::kText, "abcdefghij"},
      {"long text cut to units", "Body", 3, "abcdefghij", Read::kText, "abc"},
      {"cut counts units, not bytes", "Body", 3, "\xC3\xA9\xE2\x82\xACxyz", Read::kText,
       "\xC3\xA9\xE2\x82\xACx"},
      {"cut after a pair", "Body", 4, "ab" + kSmile + "c", Read::kText, "ab" + kSmile},
      {"cut inside a pair", "Body", 3, "ab" + kSmile, Read::kUtf16Only, ""},
      {"cut counts a zero unit", "Body", 5, std::string("ab\0cdefg", 8), Read::kText,
       std::string("ab\0cd", 5)},
      {"cut before a lead byte cut short", "Body", 2, "ab\xC3", Read::kText, "ab"},
      {"cut before a continuation byte", "Body", 2, "ab\x80", Read::kUtf16Only, ""},
  };
  static_assert(sizeof cases / sizeof cases[0] < kNotes, "one note a case, and one left without values");
  int note = 0;
  for (const Case& c : cases) store(++note, c.field, c.stored);
  note = 0;
  for (const Case& c : cases) {
    ++note;
    const int column = std::string(c.field) == "Title" ? 1 : 2;
    AdResultSetPtr rs = on_note(note, c.max_units);
    std::string_view view;
    const Read read = rs->GetColumnValueUtf8(column, view);
    EXPECT_EQ(read, c.read) << c.what;
    if (read != c.read) continue;
    // A row read whole, with the move onto it and on it, reads every column as the column's own read.
    AdResultSetPtr stepped = notes(c.max_units);
    for (int before = 1; before < note; ++before) stepped->MoveNext();
    std::vector<AdResultSet::Utf8Column> moved;
    EXPECT_EQ(stepped->MoveNext(moved), AdResultSet::kOnRow) << c.what;
    std::vector<AdResultSet::Utf8Column> whole;
    stepped->GetRowValuesUtf8(whole);
    for (const auto& row : {moved, whole}) {
      ASSERT_EQ(row.size(), 2u) << c.what;
      EXPECT_EQ(row[column - 1].read, c.read) << c.what;
      if (c.read == Read::kText) {
        EXPECT_EQ(std::string(row[column - 1].value), c.utf8) << c.what;
      }
    }
    // The bytes are valid until the column is read in another form.
    const std::string utf8(view);
    std::u16string value;
    EXPECT_TRUE(rs->GetColumnValue(column, value)) << c.what;
    if (c.read == Read::kText) {
      EXPECT_EQ(utf8, c.utf8) << c.what;
      EXPECT_EQ(utf8, to_utf8(value)) << c.what;
    }
    // Reading the UTF-8 first leaves the UTF-16 value as it reads alone; a UTF-8 read after it gives that
    // value's bytes (SQLite now converts back from its UTF-16), or leaves it to GetColumnValue still.
    std::u16string alone;
    on_note(note, c.max_units)->GetColumnValue(column, alone);
    EXPECT_EQ(value, alone) << c.what;
    std::string_view again;
    const Read second = rs->GetColumnValueUtf8(column, again);
    if (c.read == Read::kText) {
      EXPECT_EQ(second, Read::kText) << c.what;
    }
    if (second == Read::kText) {
      EXPECT_EQ(std::string(again), to_utf8(value)) << c.what;
    }
  }
  // A note without values has none in either form.
  AdResultSetPtr rs = on_note(kNotes, 0);
  std::string_view utf8;
  EXPECT_EQ(rs->GetColumnValueUtf8(1, utf8), Read::kNone);
  std::u16string value;
  EXPECT_FALSE(rs->GetColumnValue(1, value));
  std::vector<AdResultSet::Utf8Column> row;
  rs->GetRowValuesUtf8(row);
  ASSERT_EQ(row.size(), 2u);
  EXPECT_EQ(row[0].read, Read::kNone);
  // Past the last row there is no row to read.
  EXPECT_EQ(rs->MoveNext(row), AdResultSet::kNoRow);
  EXPECT_TRUE(row.empty());
  rs->GetRowValuesUtf8(row);
  EXPECT_TRUE(row.empty());
}

}  // namespace
}  // namespace zrstore
