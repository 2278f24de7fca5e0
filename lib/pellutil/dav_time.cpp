/*
 * Converts between seconds since 1970 and two text forms, in UTC in both directions. Construction
 * and assignment from text go through parse, which picks the form by the fourth byte, reads the
 * fields with sscanf and lets timegm compute the seconds. A 0 from it can mean failure or the
 * epoch itself, and callers cannot tell which. The formatter takes day and month names from its
 * own tables, so the locale has no say in them.
 */
#include "lib/pellutil/dav_time.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace Kesh {

namespace {

const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int month_index(const char* name) {
  for (int i = 0; i < 12; ++i) {
    if (std::strcmp(name, kMonths[i]) == 0) {
      return i;
    }
  }
  return -1;
}

}  // namespace

DavTime::DavTime() : seconds_(0) {}

DavTime::DavTime(std::int64_t seconds) : seconds_(seconds) {}

DavTime::DavTime(const UString& text) : seconds_(parse(text)) {}

DavTime& DavTime::operator=(const DavTime& other) = default;

DavTime& DavTime::operator=(std::int64_t seconds) {
  seconds_ = seconds;
  return *this;
}

DavTime& DavTime::operator=(const UString& text) {
  seconds_ = parse(text);
  return *this;
}

void DavTime::set_now() { seconds_ = static_cast<std::int64_t>(std::time(nullptr)); }

UString DavTime::to_string(Format format) const {
  const std::time_t t = static_cast<std::time_t>(seconds_);
  struct tm utc;
  // Fails when the year does not fit the int in tm.
  if (gmtime_r(&t, &utc) == nullptr) {
    return UString();
  }
  char buf[64];
  if (format == ISO8601) {
    if (std::strftime(buf, 30, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0) {
      return UString();
    }
  } else {
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday], utc.tm_mday,
                  kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  }
  return UString(buf, "UTF-8");
}

std::int64_t DavTime::parse(const UString& text) {
  const std::string bytes = text.utf8_str().std_str();
  // Makes sure that the byte at index 3 exists.
  if (bytes.size() < 4) {
    return 0;
  }
  struct tm fields;
  std::memset(&fields, 0, sizeof fields);
  int year = 0;
  if (bytes[3] == ',') {
    char weekday[4] = {0};
    char month[4] = {0};
    // sscanf counts conversions only, so 7 is reached at the seconds and a missing " GMT" goes
    // unnoticed.
    if (std::sscanf(bytes.c_str(), "%3s, %2d %3s %4d %2d:%2d:%2d GMT", weekday, &fields.tm_mday, month, &year,
                    &fields.tm_hour, &fields.tm_min, &fields.tm_sec) != 7) {
      return 0;
    }
    fields.tm_mon = month_index(month);
    if (fields.tm_mon < 0) {
      return 0;
    }
  } else {
    int month = 0;
    if (std::sscanf(bytes.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ", &year, &month, &fields.tm_mday,
                    &fields.tm_hour, &fields.tm_min, &fields.tm_sec) != 6) {
      return 0;
    }
    // tm counts months from 0. Month 13 becomes 12, which timegm carries into January of the next
    // year.
    fields.tm_mon = month - 1;
  }
  if (year < 1970) {
    return 0;
  }
  fields.tm_year = year - 1900;
  // The fields are read as UTC directly: going through local time would be off by the daylight-saving shift
  // for a time that falls into the local clock's spring-forward gap.
  const std::time_t t = timegm(&fields);
  // Day 0 of January 1970 comes out as -86400 and so gives 0.
  return t < 0 ? 0 : static_cast<std::int64_t>(t);
}

}  // namespace Kesh
