// A float filter answers the same on both back ends (the suite runs on SQLite and on PostgreSQL): a decimal
// number a double holds is compared as that number; "nan", "inf", a value out of a double's range and the
// like are refused as values that are not the field's type, whether the filter was checked when its value
// was set or not, and the database never sees them (nor does its error reach the caller).
#include "platform/zrstore/query/ad_filter_node.h"
#include "platform/zrstore/query/ad_result_set.h"
#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_types.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/storecommon/store_text.h"

namespace zrstore {
namespace {

class FloatFilters : public SampleInstallationTest {};

TEST_F(FloatFilters, AnswerTheSameOnBothBackEnds) {
  // The sample's one estimate is 2.5; -1 when the value is refused.
  struct Case {
    std::u16string value;
    int greater;  // records whose estimate is greater
  };
  const Case cases[] = {
      {u"2", 1},      {u"2.5", 0},    {u"+2.4e0", 1}, {u".5", 1},        {u"3.", 0},      {u"-1e308", 1},
      {u"1e-310", 1}, {u"2.5E-0", 0}, {u"1e400", -1}, {u"-1e400", -1},   {u"1e-400", -1}, {u"nan", -1},
      {u"NaN", -1},   {u"inf", -1},   {u"-inf", -1},  {u"Infinity", -1}, {u"0x10", -1},   {u" 2", -1},
      {u"2 ", -1},    {u"1e", -1},    {u".", -1},     {u"", -1},         {u"2,5", -1},    {u"\u0662", -1},
  };
  AdSessionPtr s = session_of(u"alice")->GetReal();
  for (const Case& c : cases) {
    SCOPED_TRACE(to_utf8(c.value));
    AdQueryDefPtr def = BuildQueryDef(s, LookupEntityDefOrFamily(s, u"Defect"), 0);
    def->AddFieldAt(1)->SetFieldPath(def->GetPrimaryEntity()->GetFieldPath(u"id", 0));
    AdFieldFilter* filter = def->BuildFilter(nullptr, def->GetPrimaryEntity()->GetFieldPath(u"Estimate", 0),
                                             zr_comp_op::kGreater, nullptr, 1);
    std::u16string error;
    EXPECT_EQ(filter->IsStringValidForDataType(c.value, error), c.greater >= 0);
    // Set unchecked, as a stored definition's values are.
    filter->AddValue(c.value);
    AdResultSetPtr rs = BuildResultSet(def);
    const std::u16string refusal = u"'" + c.value + u"' is not a value of the field's type.";
    if (c.greater < 0) {
      EXPECT_EQ(error, refusal);
      try {
        rs->Execute();
        ADD_FAILURE() << "taken";
      } catch (const PaMsgException& e) {
        EXPECT_EQ(e.GetMessageText(), refusal);
      }
      continue;
    }
    rs->EnableRecordCount();
    ASSERT_NO_THROW(rs->Execute());
    EXPECT_EQ(rs->GetRecordCount(), c.greater);
  }
}

}  // namespace
}  // namespace zrstore
