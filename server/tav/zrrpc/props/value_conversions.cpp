/*
 * Converts dates between the ISO 8601 form of the wire and the object model's own text, and
 * numbers and paths to and from strings. A client's date enters through parse_client_datetime,
 * which tries parse_iso_datetime first and then the object model's forms, shifted by the client's
 * zone. Except for a plain date, which is returned as it came, the result is formatted and read
 * back by checked_core_text. In the other direction the text is read into an AdDateTime and
 * written by wire_text or, for UTC, by arithmetic into a fixed buffer. Input dates that cannot be
 * read end in refuse, which throws.
 */
#include "server/tav/zrrpc/props/value_conversions.h"

#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <string>

#include "lib/pellutil/tav_exception.h"
#include "platform/zrstore/ad_date_time.h"

namespace ZrRpc {

namespace {

constexpr int kMsgNotIso8601 = 19;
constexpr int kMsgOutOfRange = 20;
constexpr const char* kCoreFormat = "%Y-%m-%d %H:%M:%S";
constexpr const char* kWireFormat = "%Y-%m-%dT%H:%M:%SZ";
// The largest client offset taken: a day, in milliseconds. Zones lie within ±14 hours.
constexpr long long kMaxZoneMillis = 24LL * 60 * 60 * 1000;

// Callers pass the client's original text, not their working copy, so the message quotes what was
// sent. Being noreturn, it lets them go on without a return after the call.
[[noreturn]] void refuse(int message, const Kesh::UString& value) {
  raise_reason(REASON_BAD_REQUEST, Kesh::UMessage(zrrpc_catalogue, message, value));
}

// The formatted time, which the object model must read back.
Kesh::UString checked_core_text(const AdDateTime& time, const Kesh::UString& value) {
  // Reading the text back catches a moment that was fine as sent but has left the object model's
  // range through a zone shift. It gets message 20 rather than 19, since its form was right.
  std::u16string text = time.Format(kCoreFormat);
  AdDateTime check;
  if (!check.ParseDateTime(text, 0)) {
    refuse(kMsgOutOfRange, value);
  }
  return from_om_text(text);
}

// "+hh:mm" or "-hh:mm" with hours 00 to 23 and minutes 00 to 59.
bool read_offset(const std::u16string& offset, int& hours, int& minutes) {
  auto digit = [&](size_t i) { return offset[i] >= u'0' && offset[i] <= u'9'; };
  // The length is tested first, because the digit tests index up to position 5. The sign at
  // position 0 is not looked at here: the caller cuts the text at a '+' or '-'.
  if (offset.size() != 6 || offset[3] != u':' || !digit(1) || !digit(2) || !digit(4) || !digit(5)) {
    return false;
  }
  // Stops hours from 30 and minutes from 60 by their first digit. Hours 24 to 29 still pass, and
  // the last line of the function turns them away.
  if (offset[1] > u'2' || offset[4] > u'5') {
    return false;
  }
  hours = (offset[1] - u'0') * 10 + (offset[2] - u'0');
  minutes = (offset[4] - u'0') * 10 + (offset[5] - u'0');
  return hours <= 23;
}

// The date-time in UTC in the reply form (kWireFormat) written to `out`, and how many units that took: none
// when it is unset. Its moments lie between 1970 and 2038, so the year always has four digits; the calendar
// date comes from the day count (proleptic Gregorian), which needs neither the C library's zone lock nor its
// formatter.
size_t utc_wire_units(const AdDateTime& time, char16_t (&out)[kIsoDateTimeUnits]) {
  if (!time.IsSet()) {
    return 0;
  }
  const long long seconds = time.GetSeconds();
  // The remainder and the quotients below round toward zero, which gives the right day and time
  // because the seconds are not negative.
  const long long day_seconds = seconds % 86400;
  // Counts days from 1 March of the year 0, so that a leap day is the last day of its year. The
  // date 1970-01-01 is day 719468 of this count, and 146097 days make a full cycle of 400 years.
  const long long z = seconds / 86400 + 719468;
  const long long era = z / 146097;
  const long long day_of_era = z - era * 146097;
  const long long year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const long long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months are counted from March as 0. For 0 seconds: z is 719468, era 4, day_of_era 135080,
  // year_of_era 369 and day_of_year 306. This line gives 10, which becomes January, day 1, and the
  // year is 369 + 1600 + 1 = 1970.
  const long long month_from_march = (5 * day_of_year + 2) / 153;
  const int day = static_cast<int>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
  const int month = static_cast<int>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
  // January and February close the year that began in the March before, so they need one more to
  // give the calendar year.
  const int year = static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
  static const char16_t kForm[] = u"YYYY-MM-DDThh:mm:ssZ";
  // The extra unit is the literal's terminating zero. It is not copied, so `out` holds exactly
  // kIsoDateTimeUnits units and callers must go by the returned count.
  static_assert(sizeof kForm / sizeof *kForm == kIsoDateTimeUnits + 1, "the reply form's length");
  std::copy(kForm, kForm + kIsoDateTimeUnits, out);
  // Writes from the last digit to the first and fills the width with zeros: 7 in two places
  // becomes "07". The separators copied from the form stay untouched.
  auto put = [&out](size_t at, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
      out[at + i] = static_cast<char16_t>(u'0' + value % 10);
      value /= 10;
    }
  };
  put(0, year, 4);
  put(5, month, 2);
  put(8, day, 2);
  put(11, static_cast<int>(day_seconds / 3600), 2);
  put(14, static_cast<int>(day_seconds / 60 % 60), 2);
  put(17, static_cast<int>(day_seconds % 60), 2);
  return kIsoDateTimeUnits;
}

Kesh::UString utc_wire_text(const AdDateTime& time) {
  char16_t units[kIsoDateTimeUnits];
  Kesh::UString text;
  const size_t count = utc_wire_units(time, units);
  if (count != 0) {
    // The units have no terminating zero, so the length must be given. An unset time leaves the
    // text empty.
    text.assign(units, static_cast<unsigned>(count));
  }
  return text;
}

Kesh::UString wire_text(const AdDateTime& time, bool local) {
  return local ? from_om_text(time.Format(kWireFormat)) : utc_wire_text(time);
}

}  // namespace

size_t decimal_units(long n, char16_t* out) {
  char digits[kLongUnits + 4];
  // to_chars writes no terminating zero, and neither does this function. It returns the count, 3
  // for -42, and the caller adds the zero where it needs one.
  const char* const end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  size_t count = 0;
  for (const char* p = digits; p != end; ++p) {
    out[count++] = static_cast<char16_t>(*p);
  }
  return count;
}

Kesh::UString to_ustring(long n) {
  char16_t units[kLongUnits + 1];
  units[decimal_units(n, units)] = u'\0';
  return Kesh::UString(units);
}

Kesh::UString ids_text(long first, long second) {
  // Room for two numbers, the slash and the terminating zero. The numbers 12 and 345 give
  // "12/345".
  char16_t units[2 * kLongUnits + 2];
  size_t count = decimal_units(first, units);
  units[count++] = u'/';
  count += decimal_units(second, units + count);
  units[count] = u'\0';
  return Kesh::UString(units);
}

Kesh::UString parse_iso_datetime(const Kesh::UString& value) {
  const std::u16string v = om_text(value);
  const size_t pos = v.find(u'T');
  if (pos == std::u16string::npos) {
    AdDateTime check;
    // A date alone is checked by reading it with midnight added, but the client's own text is
    // returned. It names no moment, so no zone is applied to it.
    if (!check.ParseDateTime(v + u" 00:00:00", 0)) {
      refuse(kMsgNotIso8601, value);
    }
    return value;
  }
  std::u16string work = v;
  // The object model separates date and time with a space. From "2024-03-01T10:30:00+02:00" the
  // steps below make the work text "2024-03-01 10:30:00" and the offset "+02:00".
  work[pos] = u' ';
  std::u16string offset;
  const size_t zulu = v.find(u'Z', pos + 1);
  if (zulu != std::u16string::npos) {
    work.resize(zulu);
  } else {
    // The search starts behind the 'T', since the hyphens of the date would otherwise be taken for
    // a negative offset. A time with neither 'Z' nor an offset is refused, as its moment would be
    // unknown.
    size_t sign = v.find(u'+', pos + 1);
    if (sign == std::u16string::npos) {
      sign = v.find(u'-', pos + 1);
    }
    if (sign == std::u16string::npos) {
      refuse(kMsgNotIso8601, value);
    }
    offset = v.substr(sign);
    work.resize(sign);
  }
  AdDateTime time;
  if (!time.ParseDateTimeGMT(work)) {
    refuse(kMsgNotIso8601, value);
  }
  if (!offset.empty()) {
    int hours = 0;
    int minutes = 0;
    if (!read_offset(offset, hours, minutes)) {
      refuse(kMsgNotIso8601, value);
    }
    AdDuration shift(0, hours, minutes, 0);
    // A positive offset means a clock ahead of UTC, so it is taken off: 10:30 at +02:00 is 08:30
    // UTC.
    if (offset[0] == u'+') {
      time -= shift;
    } else {
      time += shift;
    }
  }
  return checked_core_text(time, value);
}

Kesh::UString parse_client_datetime(const Kesh::UString& value, const Kesh::UString& zone) {
  try {
    // A text accepted here states its own offset or is a plain date, so `zone` plays no part in
    // it.
    return parse_iso_datetime(value);
  } catch (const Kesh::TAVException&) {
    // Not ISO 8601: one of the object model's own forms follows.
  }
  const std::u16string v = om_text(value);
  AdDateTime time;
  bool shift = true;
  if (time.ParseWiqmarDateTime(v) && time.IsSet()) {
    // A text that names UTC already fixes its moment. Shifting it by the client's zone as well
    // would move it twice.
    shift = v.find(u"UTC") == std::u16string::npos;
  } else if (!time.ParseDateTime(v, 0)) {
    refuse(kMsgNotIso8601, value);
  }
  if (shift) {
    const std::u16string z = om_text(zone);
    long long n = 0;
    bool negative = false;
    // Reads the client's offset in milliseconds, up to a '#' if there is one: "-18000000" gives
    // -300 minutes. An empty zone counts as offset 0.
    for (char16_t c : z) {
      if (c == u'#') {
        break;
      }
      if (c >= u'0' && c <= u'9') {
        n = n * 10 + (c - u'0');
        // Tested after every digit, so the number stays far from overflow however long the text
        // is. Exactly one day is still accepted.
        if (n > kMaxZoneMillis) {
          refuse(kMsgNotIso8601, value);
        }
      } else if (c == u'-') {
        negative = true;
      } else if (c != u'+') {
        refuse(kMsgNotIso8601, value);
      }
    }
    const long long client = (negative ? -n : n) / 60000;
    const long long server = static_cast<long long>(AdDateTime::GetUTCOffset() * 60.0);
    // Moves the time from the client's clock to the server's. With the client at -300 minutes and
    // the server at 60 the difference is 360, so 10:00 becomes 16:00. The two branches keep the
    // difference positive for the split into hours and minutes.
    if (server < client) {
      const long long d = client - server;
      time -= AdDuration(0, static_cast<int>(d / 60), static_cast<int>(d % 60), 0);
    } else {
      const long long d = server - client;
      time += AdDuration(0, static_cast<int>(d / 60), static_cast<int>(d % 60), 0);
    }
  }
  return checked_core_text(time, value);
}

Kesh::UString core_to_iso_datetime(const Kesh::UString& text, bool local) {
  AdDateTime time;
  // The result of the parse is not tested. If the time stays unset, the UTC form is an empty text.
  time.ParseDateTime(om_text(text), 0);
  return wire_text(time, local);
}

namespace {

// The moment of an object-model text, read up to its first zero unit.
AdDateTime read_core_time(const std::u16string& text) {
  AdDateTime time;
  const size_t zero = text.find(u'\0');
  if (zero == std::u16string::npos) {
    time.ParseDateTime(text, 0);
  } else {
    time.ParseDateTime(text.substr(0, zero), 0);
  }
  return time;
}

}  // namespace

Kesh::UString core_to_iso_datetime(const std::u16string& text, bool local) {
  return wire_text(read_core_time(text), local);
}

// Writes the UTC form straight into the caller's buffer without building a string. A return of 0
// means an unset time, and the buffer has then not been written.
size_t core_to_utc_iso_units(const std::u16string& text, char16_t (&out)[kIsoDateTimeUnits]) {
  return utc_wire_units(read_core_time(text), out);
}

unsigned long to_ulong(const Kesh::UString& text, bool& ok) {
  // Up to 19 decimal digits and nothing else (most texts) always fit: they are read directly. Any other
  // text goes through the stream, whose reading (spaces, signs, overflow) decides.
  const char16_t* units = reinterpret_cast<const char16_t*>(text.data());
  const size_t count = text.length();
  // The largest text of 19 digits, all nines, is below 2 to the power of 64, so with a 64-bit
  // unsigned long the loop cannot overflow. At the first unit that is not a digit the partial
  // value is dropped and the stream starts over.
  if (count > 0 && count <= 19) {
    unsigned long value = 0;
    size_t i = 0;
    while (i < count && units[i] >= u'0' && units[i] <= u'9') {
      value = value * 10 + static_cast<unsigned long>(units[i] - u'0');
      ++i;
    }
    if (i == count) {
      ok = true;
      return value;
    }
  }
  const std::u16string t(units, count);
  std::wstring wide(t.begin(), t.end());
  std::wistringstream in(wide);
  unsigned long value = 0;
  in >> value;
  // The leading minus is tested separately because the stream would accept "-1" and wrap it to a
  // huge number. The end-of-input test refuses trailing text, as in "12x". The value returned is
  // meaningful just when `ok` is true.
  ok = !t.empty() && t[0] != u'-' && !in.fail() && !in.bad() && in.eof();
  return value;
}

Kesh::UString last_path_segment(const Kesh::UString& path) {
  const std::u16string p = om_text(path);
  const size_t slash = p.rfind(u'/');
  // "Public Queries/Reports" gives "Reports", a path without a slash is returned whole, and one
  // that ends in a slash gives an empty text.
  return slash == std::u16string::npos ? path : from_om_text(p.substr(slash + 1));
}

Kesh::UString replace_prefix(const Kesh::UString& old_prefix, const Kesh::UString& new_prefix,
                             const Kesh::UString& text) {
  Kesh::UString result = new_prefix;
  // Only the length of the old prefix is used, so the caller must know that the text begins with
  // it. Replacing "a/b" by "c" in "a/b/d" gives "c/d".
  result += text.substr(old_prefix.length());
  return result;
}

}  // namespace ZrRpc
