#include "platform/zrstore/query/ad_result_set.h"

#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/zr_exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace zrstore
