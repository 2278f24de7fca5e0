#include "platform/zrstore/ad_date_time.h"

#include "platform/storecommon/store_text.h"

#include <cstdio>
#include <ctime>

namespace {

constexpr long long kLastSecond = 2147483647LL;  // 2038-01-19 03:14:07 UTC

struct Fields {
  int year, month, day, hour, minute, second;
};

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool valid(const Fields& f) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (f.year < 1 || f.year > 9999 || f.month < 1 || f.month > 12 || f.day < 1) return false;
  int last = days[f.month - 1] + (f.month == 2 && is_leap(f.year) ? 1 : 0);
  return f.day <= last && f.hour >= 0 && f.hour <= 23 && f.minute >= 0 && f.minute <= 59 && f.second >= 0 &&
         f.second <= 59;
}

// The forms are read on the UTF-16 text itself: they are all ASCII, so a unit outside ASCII (a lone
// surrogate included) fails the form wherever it stands, as it would once converted.

// Reads exactly `width` digits at `pos`.
bool digits(const std::u16string& text, size_t& pos, size_t width, int& value) {
  if (pos + width > text.size()) return false;
  value = 0;
  for (size_t i = 0; i < width; ++i) {
    char16_t c = text[pos + i];
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
  }
  pos += width;
  return true;
}

bool literal(const std::u16string& text, size_t& pos, char16_t c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// "YYYY-MM-DD hh:mm:ss", the whole text.
bool read_iso(const std::u16string& text, Fields& f) {
  size_t pos = 0;
  return digits(text, pos, 4, f.year) && literal(text, pos, u'-') && digits(text, pos, 2, f.month) &&
         literal(text, pos, u'-') && digits(text, pos, 2, f.day) && literal(text, pos, u' ') &&
         digits(text, pos, 2, f.hour) && literal(text, pos, u':') && digits(text, pos, 2, f.minute) &&
         literal(text, pos, u':') && digits(text, pos, 2, f.second) && pos == text.size() && valid(f);
}

// "MM/DD/YYYY hh:mm:ss", the whole text.
bool read_wiqmar(const std::u16string& text, Fields& f) {
  size_t pos = 0;
  return digits(text, pos, 2, f.month) && literal(text, pos, u'/') && digits(text, pos, 2, f.day) &&
         literal(text, pos, u'/') && digits(text, pos, 4, f.year) && literal(text, pos, u' ') &&
         digits(text, pos, 2, f.hour) && literal(text, pos, u':') && digits(text, pos, 2, f.minute) &&
         literal(text, pos, u':') && digits(text, pos, 2, f.second) && pos == text.size() && valid(f);
}

// Days from 1970-01-01 to the date (proleptic Gregorian calendar).
long long days_from_civil(int y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

long long utc_seconds(const Fields& f) {
  return days_from_civil(f.year, f.month, f.day) * 86400LL + f.hour * 3600LL + f.minute * 60LL + f.second;
}

// The process's offset from UTC at a moment, or false when the C library cannot tell.
bool offset_at(long long seconds, long& offset, struct tm* fields = nullptr) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm tm;
  if (localtime_r(&t, &tm) == nullptr) return false;
  offset = tm.tm_gmtoff;
  if (fields != nullptr) *fields = tm;
  return true;
}

// The moment a local date-time names, worked out with the zone the C library already loaded; false when
// a change of offset lies within a day of it (a skipped or repeated hour may be near), which is left to
// mktime. mktime reads the zone again on every call.
bool local_seconds_off_transition(const Fields& f, long long& result) {
  const long long utc = utc_seconds(f);
  long first = 0, offset = 0, before = 0, after = 0;
  struct tm tm;
  // The zone is asked again only when its answer moves the moment: the same moment gets the same answer.
  if (!offset_at(utc, first, &tm)) return false;
  offset = first;
  if (first != 0 && !offset_at(utc - first, offset, &tm)) return false;
  if (offset != first && !offset_at(utc - offset, offset, &tm)) return false;
  const long long t = utc - offset;
  if (tm.tm_year != f.year - 1900 || tm.tm_mon != f.month - 1 || tm.tm_mday != f.day ||
      tm.tm_hour != f.hour || tm.tm_min != f.minute || tm.tm_sec != f.second)
    return false;
  if (!offset_at(t - 86400, before) || !offset_at(t + 86400, after) || before != offset || after != offset)
    return false;
  result = t;
  return true;
}

long long local_seconds(const Fields& f) {
  long long seconds = 0;
  if (local_seconds_off_transition(f, seconds)) return seconds;
  struct tm tm = {};
  tm.tm_year = f.year - 1900;
  tm.tm_mon = f.month - 1;
  tm.tm_mday = f.day;
  tm.tm_hour = f.hour;
  tm.tm_min = f.minute;
  tm.tm_sec = f.second;
  tm.tm_isdst = -1;
  return static_cast<long long>(mktime(&tm));
}

std::u16string format_tm(const struct tm& tm, const char* format) {
  char buffer[128];
  size_t n = strftime(buffer, sizeof buffer, format, &tm);
  return zrstore::from_utf8(std::string(buffer, n));
}

}  // namespace

AdDuration::AdDuration(int days, int hours, int minutes, int seconds)
    : seconds_(days * 86400LL + hours * 3600LL + minutes * 60LL + seconds) {}

AdDateTime::AdDateTime() : seconds_(0), parsed_(false) {}

bool AdDateTime::ParseDateTime(const std::u16string& text, int /*flags*/) {
  Fields f;
  if (!read_iso(text, f)) return false;
  seconds_ = local_seconds(f);
  parsed_ = true;
  return true;
}

bool AdDateTime::ParseDateTimeGMT(const std::u16string& text) {
  Fields f;
  if (!read_iso(text, f)) return false;
  seconds_ = utc_seconds(f);
  parsed_ = true;
  return true;
}

bool AdDateTime::ParseWiqmarDateTime(const std::u16string& text) {
  const std::u16string utc = u" UTC";
  const bool in_utc =
      text.size() > utc.size() && text.compare(text.size() - utc.size(), utc.size(), utc) == 0;
  Fields f;
  if (!read_wiqmar(in_utc ? text.substr(0, text.size() - utc.size()) : text, f)) {
    parsed_ = false;
    return false;
  }
  seconds_ = in_utc ? utc_seconds(f) : local_seconds(f);
  parsed_ = true;
  return true;
}

bool AdDateTime::IsSet() const { return parsed_ && seconds_ >= 0 && seconds_ <= kLastSecond; }

std::u16string AdDateTime::Format(const char* format) const {
  if (!IsSet()) return std::u16string();
  time_t t = static_cast<time_t>(seconds_);
  struct tm tm;
  localtime_r(&t, &tm);
  return format_tm(tm, format);
}

std::u16string AdDateTime::FormatGMT(const char* format) const {
  if (!IsSet()) return std::u16string();
  time_t t = static_cast<time_t>(seconds_);
  struct tm tm;
  gmtime_r(&t, &tm);
  return format_tm(tm, format);
}

AdDateTime& AdDateTime::operator+=(const AdDuration& duration) {
  seconds_ += duration.GetTotalSeconds();
  return *this;
}

AdDateTime& AdDateTime::operator-=(const AdDuration& duration) {
  seconds_ -= duration.GetTotalSeconds();
  return *this;
}

double AdDateTime::GetUTCOffset() {
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  return static_cast<double>(tm.tm_gmtoff) / 3600.0;
}
