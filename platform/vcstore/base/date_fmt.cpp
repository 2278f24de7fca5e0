/*
 * Converts between seconds since the epoch and date texts. The writers break the time into
 * calendar fields, in UTC or local time by form, and pass them to put(), which checks the buffer.
 * date_str_to_time() tries the forms in turn: numeric, UTC with dashes, local time, and last a
 * plain count of seconds.
 */
#include "platform/vcstore/base/date_fmt.h"

#include "platform/vcstore/base/tbs_status.h"

#include <sys/time.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

int put(const char* format, const std::tm& tm, char* buf, size_t size) {
  char text[64];
  size_t n = std::strftime(text, sizeof text, format, &tm);
  // n leaves out the terminator, so a numeric text of 15 characters needs a buffer of 16. A
  // smaller one gets an empty text, not a cut one.
  if (!buf || n + 1 > size) {
    if (buf && size) buf[0] = '\0';
    return TBS_ST_PATH_TOO_LONG;
  }
  std::memcpy(buf, text, n + 1);
  return 0;
}

// True when a parser read the whole text. strptime gives null on a mismatch, and strtoll gives the
// start of the text when it finds no digits.
bool whole(const char* text, const char* end) { return end && *end == '\0' && end != text; }

}  // namespace

extern "C" {

int date_get_timeval(date_timeval_t* tv) {
  timeval now{};
  gettimeofday(&now, nullptr);
  if (tv) *tv = date_timeval_t{static_cast<int64_t>(now.tv_sec), static_cast<int64_t>(now.tv_usec)};
  return 0;
}

int date_fmt_token_general(int64_t time, int style, char* buf, size_t size) {
  std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  if (style == 2) {
    localtime_r(&t, &tm);
    return put("%d-%b-%y.%H:%M:%S", tm, buf, size);
  }
  gmtime_r(&t, &tm);
  return put("%Y-%m-%dT%H:%M:%SZ", tm, buf, size);
}

int date_fmt_token_numeric(int64_t time, int style, char* buf, size_t size) {
  (void)style;
  std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return put("%Y%m%d.%H%M%S", tm, buf, size);
}

int date_fmt_token_date_time(int64_t time, char* buf, size_t size) {
  std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  // localtime_r gives null when the year does not fit the calendar fields.
  if (localtime_r(&t, &tm) == nullptr) {
    if (buf != nullptr && size > 0) buf[0] = '\0';
    return TBS_ST_INVALID;
  }
  return put("%Y-%m-%d %H:%M:%S", tm, buf, size);
}

int date_str_to_time(const char* text, int64_t* time) {
  if (!text || !*text) return TBS_ST_INVALID;
  std::tm tm{};
  const char* end = strptime(text, "%Y%m%d.%H%M%S", &tm);
  // strptime also takes fewer digits than a field's full width: "20261214.10571" would read as
  // second 1. The length, 8 + 1 + 6, keeps such texts out.
  if (whole(text, end) && std::strlen(text) == 15) {
    if (time) *time = static_cast<int64_t>(timegm(&tm));
    return 0;
  }
  // A failed strptime may already have filled some fields, so each attempt starts from a cleared
  // structure.
  tm = std::tm{};
  end = strptime(text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  if (whole(text, end)) {
    if (time) *time = static_cast<int64_t>(timegm(&tm));
    return 0;
  }
  tm = std::tm{};
  end = strptime(text, "%d-%b-%y.%H:%M:%S", &tm);
  if (whole(text, end)) {
    // The text does not say whether summer time applies; -1 makes mktime work it out from the
    // local zone's rules.
    tm.tm_isdst = -1;
    if (time) *time = static_cast<int64_t>(mktime(&tm));
    return 0;
  }
  char* stop = nullptr;
  long long seconds = std::strtoll(text, &stop, 10);
  if (whole(text, stop) && seconds >= 0) {
    if (time) *time = seconds;
    return 0;
  }
  return TBS_ST_INVALID;
}

}  // extern "C"
