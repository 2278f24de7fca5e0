// Date-times of the object model: the text forms it reads and the range in which a time is set.
#include "platform/zrstore/ad_date_time.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// A text is read only when it is the form exactly: a unit outside ASCII anywhere (other scripts' digits, a
// lone surrogate, a no-break space), a zero unit or anything more fails the read and leaves the time unset.
TEST(AdDateTime, RefusesTextsThatAreNotExactlyTheForm) {
  struct Case {
    std::u16string text;
    int form;  // 0 local, 1 GMT, 2 the other form
    bool parsed;
  };
  const std::u16string lone_surrogate(1, static_cast<char16_t>(0xD800));
  const Case cases[] = {
      {u"2007-01-05 10:00:00", 0, true},
      {u"2007-01-05 10:00:00", 1, true},
      {u"01/05/2007 10:00:00", 2, true},
      {u"2007-01-05 10:00:0\uff10", 0, false},  // a full-width zero
      {u"2007-01-05 10:00:0\u0660", 1, false},  // an Arabic-Indic zero
      {u"2007-01-05 10:00:0" + lone_surrogate, 0, false},
      {lone_surrogate + u"2007-01-05 10:00:00", 1, false},
      {u"2007-01-05\u00a010:00:00", 0, false},
      {std::u16string(u"2007-01-05 10:00:00\0", 20), 0, false},
      {std::u16string(u"2007-01-05 10:00:00\0", 20), 1, false},
      {u"2007-01-05 10:00:00 ", 0, false},
      {u"2007-01-05 10:00:00 UTC", 1, false},
      {u"\u00e9007-01-05 10:00:00", 0, false},
      {u"01/05/2007 10:00:00\u00a0UTC", 2, false},
      {u"01/05/2007 10:00:0" + lone_surrogate + u" UTC", 2, false},
      {u"01/05/2007 10:00:00 utc", 2, false},
      {u" UTC", 2, false},
      {u"", 0, false},
      {u"", 2, false},
  };
  for (const Case& c : cases) {
    AdDateTime time;
    const bool parsed = c.form == 0   ? time.ParseDateTime(c.text, 0)
                        : c.form == 1 ? time.ParseDateTimeGMT(c.text)
                                      : time.ParseWiqmarDateTime(c.text);
    EXPECT_EQ(parsed, c.parsed) << c.form << " " << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(time.IsSet(), c.parsed);
  }
}

// A local date-time is the moment mktime gives for it, through every hour of a year of a zone with summer
// time (skipped and repeated hours included) and of a zone without, UTC and zones whose offset is zero for
// part of the year among them.
TEST(AdDateTime, ReadsLocalTimesAsMktimeDoes) {
  const std::string saved = std::getenv("TZ") ? std::getenv("TZ") : "";
  const bool had = std::getenv("TZ") != nullptr;
  for (const char* zone : {"CET-1CEST,M3.5.0,M10.5.0/3", "<+02>-2", "EST5EDT,M3.2.0,M11.1.0", "UTC0",
                           "GMT0BST,M3.5.0/1,M10.5.0", "<-01>1<+00>,M3.5.0/0,M10.5.0/1"}) {
    setenv("TZ", zone, 1);
    tzset();
    for (long long day = 0; day < 366; ++day) {
      for (int minutes = 0; minutes < 24 * 60; minutes += 30) {
        const time_t noon = static_cast<time_t>(1609459200LL + day * 86400 + 43200);  // 2021-01-01 on
        struct tm date;
        gmtime_r(&noon, &date);
        struct tm tm = {};
        tm.tm_year = date.tm_year;
        tm.tm_mon = date.tm_mon;
        tm.tm_mday = date.tm_mday;
        tm.tm_hour = minutes / 60;
        tm.tm_min = minutes % 60;
        tm.tm_isdst = -1;
        char text[64];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:00", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min);
        const long long expected = static_cast<long long>(mktime(&tm));
        AdDateTime time;
        ASSERT_TRUE(time.ParseDateTime(std::u16string(text, text + std::strlen(text)), 0));
        ASSERT_EQ(time.GetSeconds(), expected) << zone << " " << text;
      }
    }
  }
  if (had) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
