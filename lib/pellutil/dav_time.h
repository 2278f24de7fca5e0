// Kesh::DavTime: a point in time as signed 64-bit seconds since 1970-01-01 00:00:00 UTC, written and read in
// two text forms: ISO 8601 in UTC ("2009-07-03T14:05:09Z") and the RFC 1123 date ("Fri, 03 Jul 2009 14:05:09
// GMT").
#ifndef KESH_DAV_TIME_H
#define KESH_DAV_TIME_H

#include <cstdint>

#include "lib/pellutil/ustring.h"

namespace Kesh {

class DavTime {
 public:
  enum Format { ISO8601 = 0, RFC1123 = 1 };

  DavTime();
  DavTime(std::int64_t seconds);
  // Parsed as told at parse(); a text that cannot be read gives 0.
  DavTime(const UString& text);
  DavTime& operator=(const DavTime& other);
  DavTime& operator=(std::int64_t seconds);
  DavTime& operator=(const UString& text);

  void set_now();
  std::int64_t to_time() const { return seconds_; }
  operator std::int64_t() const { return seconds_; }
  bool operator<(const DavTime& other) const { return seconds_ < other.seconds_; }

  // Always in UTC, with English day and month names; empty for a time the calendar cannot show.
  UString to_string(Format format) const;

 private:
  // A text whose fourth byte is ',' is read as "%3s, %2d %3s %4d %2d:%2d:%2d GMT" (the weekday is ignored,
  // the month must be "Jan" to "Dec" exactly); any other as "%4d-%2d-%2dT%2d:%2d:%2dZ". Every field is
  // required; what follows the seconds is not looked at. The fields are UTC whatever the local time zone.
  // Failures, years before 1970 and results before 1970 give 0.
  static std::int64_t parse(const UString& text);

  std::int64_t seconds_;
};

}  // namespace Kesh

#endif  // KESH_DAV_TIME_H
