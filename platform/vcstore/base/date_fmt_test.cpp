// Date texts: each form is written as documented and read back to the same second.
#include "platform/vcstore/base/date_fmt.h"

#include <gtest/gtest.h>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

TEST(DateFmt, TextsReadBackToTheSameSecond) {
  const int64_t when = 1797245838;  // 2026-12-14T10:57:18Z
  char buf[64];
  ASSERT_EQ(date_fmt_token_numeric(when, 6, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "20261214.105718");
  int64_t back = 0;
  EXPECT_EQ(date_str_to_time(buf, &back), 0);
  EXPECT_EQ(back, when);
  ASSERT_EQ(date_fmt_token_general(when, 0, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "2026-12-14T10:57:18Z");
  EXPECT_EQ(date_str_to_time(buf, &back), 0);
  EXPECT_EQ(back, when);
  ASSERT_EQ(date_fmt_token_general(when, 2, buf, sizeof buf), 0);
  // The local text depends on the machine's zone, so only its length is checked: 9 for the date, 1
  // for the dot and 8 for the time.
  EXPECT_EQ(std::string(buf).size(), 18u);
  EXPECT_EQ(date_str_to_time(buf, &back), 0);
  EXPECT_EQ(back, when);
  EXPECT_EQ(date_str_to_time("1797245838", &back), 0);
  EXPECT_EQ(back, when);
}

TEST(DateFmt, OtherTextsAndSmallBuffersFail) {
  int64_t t = 0;
  // "2026-12-14" is no count of seconds because reading stops at the first dash, and "-5" is read
  // whole but refused as negative.
  const char* bad[] = {"", "yesterday", "2026121x", "20261214.105718x", "-5", "2026-12-14"};
  for (const char* b : bad) EXPECT_EQ(date_str_to_time(b, &t), 1072) << b;
  char small[8];
  // The numeric text needs 16 bytes with its terminator; with 8 the call fails and leaves the
  // buffer empty.
  EXPECT_EQ(date_fmt_token_numeric(0, 6, small, sizeof small), 1084);
  EXPECT_STREQ(small, "");
  date_timeval_t now{};
  EXPECT_EQ(date_get_timeval(&now), 0);
  EXPECT_GT(now.sec, 1700000000);
  EXPECT_LT(now.usec, 1000000);
}

}  // namespace

TEST(DateFmt, DateTimeOfAnEntry) {
  char buf[32];
  const char* old_tz = getenv("TZ");
  // Copied now because the setenv below may invalidate the pointer getenv returned; old_tz then
  // serves only to tell an unset variable from an empty one.
  std::string saved = old_tz != nullptr ? old_tz : "";
  setenv("TZ", "UTC", 1);
  // Makes the C library take up the changed zone, so that local time is UTC and the expected text
  // is fixed.
  tzset();
  EXPECT_EQ(date_fmt_token_date_time(1797159438, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "2026-12-13 10:57:18");
  char small[8];
  EXPECT_EQ(date_fmt_token_date_time(1797159438, small, sizeof small), 1084);
  EXPECT_STREQ(small, "");
  // A time beyond any calendar year.
  EXPECT_EQ(date_fmt_token_date_time(INT64_MAX, buf, sizeof buf), 1072);
  // The text written by the first call is gone: a failure empties the buffer.
  EXPECT_STREQ(buf, "");
  if (old_tz != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}
