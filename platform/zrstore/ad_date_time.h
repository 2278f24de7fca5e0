// Date-times of the object model. A date-time holds seconds since 1970-01-01 00:00:00 UTC and is set only
// between that moment and 2038-01-19 03:14:07 UTC; outside that range, or before anything was parsed, it is
// unset and formats as the empty text.
//
// Text forms it reads:
//   ParseDateTime(text, 0)   "YYYY-MM-DD hh:mm:ss" in the process's time zone
//   ParseDateTimeGMT(text)   "YYYY-MM-DD hh:mm:ss" in UTC
//   ParseWiqmarDateTime(text) "MM/DD/YYYY hh:mm:ss" in the process's time zone, or in UTC when the text ends
//                            with " UTC"
// A parse answers whether the text had the form with valid fields; a well-formed text outside the range
// leaves the date-time unset.
#ifndef ZRSTORE_AD_DATE_TIME_H
#define ZRSTORE_AD_DATE_TIME_H

#include <string>

class AdDuration {
 public:
  AdDuration(int days, int hours, int minutes, int seconds);
  long long GetTotalSeconds() const { return seconds_; }

 private:
  long long seconds_;
};

class AdDateTime {
 public:
  AdDateTime();

  bool ParseDateTime(const std::u16string& text, int flags);
  bool ParseDateTimeGMT(const std::u16string& text);
  bool ParseWiqmarDateTime(const std::u16string& text);

  // Whether the date-time holds a moment of the range.
  bool IsSet() const;
  // strftime formats, in the process's time zone or in UTC; the empty text when unset.
  std::u16string Format(const char* format) const;
  std::u16string FormatGMT(const char* format) const;

  AdDateTime& operator+=(const AdDuration& duration);
  AdDateTime& operator-=(const AdDuration& duration);

  // The process's offset from UTC now, in hours (east positive).
  static double GetUTCOffset();

  // Seconds since 1970 (meaningful only when set).
  long long GetSeconds() const { return seconds_; }

 private:
  long long seconds_;
  bool parsed_;
};

#endif  // ZRSTORE_AD_DATE_TIME_H
