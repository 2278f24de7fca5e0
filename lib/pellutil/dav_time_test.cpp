/*
 * Runs formatting and parsing through a table of instants and a table of texts, repeated in
 * several time zones to show that the local zone has no influence. TimeZone switches the zone of
 * the whole process and puts it back at the end of its scope, so these tests must not run beside
 * threads that depend on local time. The last test covers assignment, comparison and the current
 * time.
 */
#include "lib/pellutil/dav_time.h"
#include "lib/pellutil/test_support.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

namespace {

using Kesh::DavTime;
using Kesh::UString;

// Runs the process in a time zone for the lifetime of the object.
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) {
      // Copied because setenv may invalidate the pointer that getenv gave.
      old_ = old;
    }
    setenv("TZ", tz, 1);
    // Makes the C library take up the changed variable.
    tzset();
  }
  ~TimeZone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      // An unset TZ means the system's default zone, which an empty one does not.
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

using kesh_test::utf8;

struct Instant {
  std::int64_t seconds;
  const char* iso;
  const char* rfc;
};

// Besides the two New York entries the table has the epoch, a leap day in a century year,
// 2147483648, which is one more than a signed 32-bit number holds, and the last second with a
// four-digit year.
const Instant kInstants[] = {
    {0, "1970-01-01T00:00:00Z", "Thu, 01 Jan 1970 00:00:00 GMT"},
    {1246629909, "2009-07-03T14:05:09Z", "Fri, 03 Jul 2009 14:05:09 GMT"},
    {951782400, "2000-02-29T00:00:00Z", "Tue, 29 Feb 2000 00:00:00 GMT"},
    {946684799, "1999-12-31T23:59:59Z", "Fri, 31 Dec 1999 23:59:59 GMT"},
    {1236479400, "2009-03-08T02:30:00Z",
     "Sun, 08 Mar 2009 02:30:00 GMT"},  // in New York's spring-forward gap
    {1257039000, "2009-11-01T01:30:00Z", "Sun, 01 Nov 2009 01:30:00 GMT"},  // in New York's repeated hour
    {2147483648, "2038-01-19T03:14:08Z", "Tue, 19 Jan 2038 03:14:08 GMT"},
    {2158963200, "2038-06-01T00:00:00Z", "Tue, 01 Jun 2038 00:00:00 GMT"},
    {253402300799, "9999-12-31T23:59:59Z", "Fri, 31 Dec 9999 23:59:59 GMT"},
};

// These POSIX rules carry their own offsets and switch dates, so no zone database is needed.
const char* const kZones[] = {
    "UTC0",
    "EST5EDT,M3.2.0,M11.1.0",       // New York
    "NZST-12NZDT,M9.5.0,M4.1.0/3",  // Auckland: ahead of UTC, daylight time in January
};

TEST(DavTime, FormatsAndParsesBothFormsInEveryTimeZone) {
  for (const char* zone : kZones) {
    TimeZone tz(zone);
    for (const Instant& i : kInstants) {
      SCOPED_TRACE(testing::Message() << zone << " " << i.iso);
      const DavTime t(i.seconds);
      EXPECT_EQ(utf8(t.to_string(DavTime::ISO8601)), i.iso);
      EXPECT_EQ(utf8(t.to_string(DavTime::RFC1123)), i.rfc);
      EXPECT_EQ(DavTime(UString(i.iso, "UTF-8")).to_time(), i.seconds);
      EXPECT_EQ(DavTime(UString(i.rfc, "UTF-8")).to_time(), i.seconds);
    }
  }
}

TEST(DavTime, ParsingIsLenientAtTheEndAndStrictInTheFields) {
  struct Case {
    const char* text;
    std::int64_t expected;
  };
  // 0 is the answer for unreadable text and for the epoch alike; the 00:00:01 case shows that 1970
  // itself is read.
  const Case cases[] = {
      {"Fri, 03 Jul 2009 14:05:09 GMT", 1246629909},
      {"Xyz, 03 Jul 2009 14:05:09 GMT", 1246629909},  // the weekday is ignored
      {"Fri, 03 Jul 2009 14:05:09", 1246629909},      // " GMT" is not required
      {"Fri, 03 Jul 2009 14:05:09 UTC and more", 1246629909},
      {"2009-07-03T14:05:09", 1246629909},        // "Z" is not required
      {"2009-07-03T14:05:09+02:00", 1246629909},  // what follows the seconds is not looked at
      {"Fri, 03 jul 2009 14:05:09 GMT", 0},       // the month's case matters
      {"Fri, 03 Jly 2009 14:05:09 GMT", 0},
      {"Fri, 03 Jul 2009", 0},  // no time part
      {"2009-07-03", 0},
      {"2009-07-03T14:05", 0},
      {"abc", 0},
      {"", 0},
      {"1969-12-31T23:59:59Z", 0},  // before 1970
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01T00:00:01Z", 1},
      {"2009-13-01T00:00:00Z", 1262304000},  // fields out of range carry over: 2010-01-01
  };
  for (const char* zone : kZones) {
    TimeZone tz(zone);
    for (const Case& c : cases) {
      EXPECT_EQ(DavTime(UString(c.text, "UTF-8")).to_time(), c.expected) << zone << " " << c.text;
    }
  }
}

TEST(DavTime, ValueOperations) {
  DavTime t;
  EXPECT_EQ(t.to_time(), 0);
  t = std::int64_t(42);
  EXPECT_EQ(static_cast<std::int64_t>(t), 42);
  t = UString(L"2009-07-03T14:05:09Z");
  EXPECT_EQ(t.to_time(), 1246629909);
  DavTime copy;
  copy = t;
  EXPECT_EQ(copy.to_time(), 1246629909);
  // Negative values can be held, though parse does not produce them.
  EXPECT_TRUE(DavTime(-5) < DavTime(3));
  EXPECT_FALSE(DavTime(3) < DavTime(3));
  const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
  t.set_now();
  EXPECT_GE(t.to_time(), before);
  // A minute of slack lets a slow run pass.
  EXPECT_LE(t.to_time(), before + 60);
}

}  // namespace
