// Date-times of the object model: the text forms it reads and the range in which a time is set.
#include "platform/zrstore/ad_date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

TEST(AdDateTime, ReadsItsFormsAndIsSetOnlyInsideTheRange) {
  struct Case {
    const char16_t* text;
    int form;  // 0 GMT, 1 the other form
    bool parsed;
    const char* gmt;  // FormatGMT, empty when unset
  };
  const Case cases[] = {
      {u"2007-01-05 10:00:00", 0, true, "2007-01-05T10:00:00Z"},
      {u"1970-01-01 00:00:00", 0, true, "1970-01-01T00:00:00Z"},
      {u"2038-01-19 03:14:07", 0, true, "2038-01-19T03:14:07Z"},
      {u"2038-01-19 03:14:08", 0, true, ""},
      {u"1969-12-31 23:59:59", 0, true, ""},
      {u"2007-02-29 10:00:00", 0, false, ""},
      {u"2007-01-05T10:00:00", 0, false, ""},
      {u"2007-01-05 24:00:00", 0, false, ""},
      {u"01/05/2007 10:00:00 UTC", 1, true, "2007-01-05T10:00:00Z"},
      {u"13/05/2007 10:00:00 UTC", 1, false, ""},
  };
  for (const Case& c : cases) {
    AdDateTime time;
    bool parsed = c.form == 0 ? time.ParseDateTimeGMT(c.text) : time.ParseWiqmarDateTime(c.text);
    EXPECT_EQ(parsed, c.parsed);
    std::u16string formatted = time.FormatGMT("%Y-%m-%dT%H:%M:%SZ");
    EXPECT_EQ(std::string(formatted.begin(), formatted.end()), c.gmt);
  }
  AdDateTime late;
  ASSERT_TRUE(late.ParseDateTimeGMT(u"2038-01-19 02:14:07"));
  late += AdDuration(0, 1, 0, 1);
  EXPECT_FALSE(late.IsSet()) << "moved past the range";
  late -= AdDuration(0, 0, 0, 1);
  EXPECT_TRUE(late.IsSet());
}

}  // namespace
