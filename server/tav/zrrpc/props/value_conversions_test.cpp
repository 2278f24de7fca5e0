// The conversions between wire texts and object-model values, under two server time zones.
#include "server/tav/zrrpc/props/value_conversions.h"

#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/ustring_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "lib/pellutil/tav_exception.h"
#include "platform/zrstore/ad_date_time.h"

namespace {

using ZrRpc::utext;
using ZrRpc::utf8_text;

// Runs the process in a fixed time zone (POSIX form: no zone files needed) for the test's life.
class ServerZone {
 public:
  // getenv may hand back a pointer into the environment that setenv then changes, so the old value
  // is copied into old_ before TZ is replaced. tzset makes the C library take up the new zone;
  // without it, some time functions could keep using the earlier one.
  explicit ServerZone(const char* tz) {
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    if (had_) {
      old_ = old;
    }
    setenv("TZ", tz, 1);
    tzset();
  }
  // Puts TZ back as it was found and calls tzset again, so a later test does not run in this zone.
  // A TZ that was unset is removed rather than set to an empty text, because the two states can
  // mean different zones.
  ~ServerZone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Tells an unset TZ from one that was set to the empty text; old_ alone would be empty in both
  // cases.
  bool had_ = false;
  std::string old_;
};

// tz goes to ServerZone; name labels failures and, compared with "UTC", picks the column of
// expected results.
struct Zone {
  const char* tz;
  const char* name;
};
// POSIX zone texts count the offset westward, so "<+02>-2" is two hours east of UTC: 10:00 UTC
// reads 12:00 there. The angle brackets let the abbreviation hold a sign and digits. Neither zone
// has a daylight saving rule, so the offset is the same on every date tested.
const Zone kZones[] = {{"UTC0", "UTC"}, {"<+02>-2", "UTC+2"}};

// The converted text, or "!<reason>:<message>" for a refusal.
template <class Convert>
std::string outcome(Convert convert) {
  // Turning a refusal into text lets one table column hold either a result or an expected error.
  // Only TAVException is caught; an exception of another type leaves the function and fails the
  // test.
  try {
    return utf8_text(convert());
  } catch (const Kesh::TAVException& e) {
    return "!" + std::to_string(e.tav_reason_code()) + ":" + utf8_text(e.msg());
  }
}

// The whole text the client sent stands between the quotes, also where the fault lies in the zone
// text alone.
std::string not_iso(const std::string& v) {
  return "!4:TXLSV0723E '" + v + "' is not a legal ISO 8601 format date/time string";
}

// Shares reason 4 with not_iso, so the message number is what separates a badly formed text from a
// moment that cannot be held.
std::string out_of_range(const std::string& v) {
  return "!4:TXLSV0724E '" + v +
         "' is outside of (rough) range of midnight, January 1, 1970 to 3:14:07 January 19, 2038, UTC";
}

TEST(ParseIsoDatetime, ReadsDatesUtcAndOffsetsIntoTheServersZone) {
  struct Case {
    const char* value;
    std::string in_utc;    // the result with the server in UTC
    std::string in_plus2;  // and in UTC+2
  };
  // The 23:30 case at -01:00 is 00:30 UTC on the next day, and 02:30 in UTC+2, so the date must
  // carry over too. Offsets of 24:00 and of 60 minutes are refused as bad form, not as out of
  // range. At 00:30 with +01:00, the first day of 1970 is still 23:30 UTC on 1969-12-31, hence the
  // range refusal. The last case is the highest second accepted, 2147483647 after the epoch.
  const Case cases[] = {
      {"2007-01-05", "2007-01-05", "2007-01-05"},
      {"2007-01-05T10:00:00Z", "2007-01-05 10:00:00", "2007-01-05 12:00:00"},
      {"2007-01-05T12:00:00+02:00", "2007-01-05 10:00:00", "2007-01-05 12:00:00"},
      {"2007-01-05T08:00:00-02:00", "2007-01-05 10:00:00", "2007-01-05 12:00:00"},
      {"2007-01-05T23:30:00-01:00", "2007-01-06 00:30:00", "2007-01-06 02:30:00"},
      {"2007-01-05T10:00:00", not_iso("2007-01-05T10:00:00"), not_iso("2007-01-05T10:00:00")},
      {"2007-01-05T10:00:00+2:00", not_iso("2007-01-05T10:00:00+2:00"), not_iso("2007-01-05T10:00:00+2:00")},
      {"2007-01-05T10:00:00+24:00", not_iso("2007-01-05T10:00:00+24:00"),
       not_iso("2007-01-05T10:00:00+24:00")},
      {"2007-01-05T10:00:00+02:60", not_iso("2007-01-05T10:00:00+02:60"),
       not_iso("2007-01-05T10:00:00+02:60")},
      {"2007-13-05T10:00:00Z", not_iso("2007-13-05T10:00:00Z"), not_iso("2007-13-05T10:00:00Z")},
      {"2007-02-30", not_iso("2007-02-30"), not_iso("2007-02-30")},
      {"2040-01-01T00:00:00Z", out_of_range("2040-01-01T00:00:00Z"), out_of_range("2040-01-01T00:00:00Z")},
      {"1970-01-01T00:30:00+01:00", out_of_range("1970-01-01T00:30:00+01:00"),
       out_of_range("1970-01-01T00:30:00+01:00")},
      {"2038-01-19T03:14:07Z", "2038-01-19 03:14:07", "2038-01-19 05:14:07"},
  };
  for (const Zone& zone : kZones) {
    // Must exist before the conversions run, since they read the zone of the process. It is
    // destroyed at the end of each pass, which restores TZ before the next zone is set.
    ServerZone server(zone.tz);
    const bool utc = std::string(zone.name) == "UTC";
    for (const Case& c : cases) {
      EXPECT_EQ(outcome([&] { return ZrRpc::parse_iso_datetime(utext(c.value)); }),
                utc ? c.in_utc : c.in_plus2)
          << zone.name << " " << c.value;
    }
  }
}

TEST(ParseClientDatetime, AppliesTheClientsOffsetToTextsWithoutAZone) {
  struct Case {
    const char* value;
    const char* zone;  // the client's offset in milliseconds
    std::string in_utc;
    std::string in_plus2;
  };
  // The refusal quotes the date text, although it is the zone text that cannot be used.
  const std::string bad_zone = not_iso("01/05/2007 10:00:00");
  // The offset is subtracted to reach UTC: +3600000 ms is one hour, so 10:00 becomes 09:00 UTC and
  // then 11:00 in UTC+2. A text ending in "UTC" ignores the client's offset. -86400001 is one
  // millisecond past a day. In the last case 00:30 less one hour falls in 1969, while a server in
  // UTC+2 already reads 00:30 as 22:30 UTC of the day before, which changes the refusal from
  // message 20 to message 19.
  const Case cases[] = {
      // Five hours west of UTC: 10:00 there is 15:00 UTC.
      {"01/05/2007 10:00:00", "-18000000", "2007-01-05 15:00:00", "2007-01-05 17:00:00"},
      {"01/05/2007 10:00:00", "-18000000#America/New_York", "2007-01-05 15:00:00", "2007-01-05 17:00:00"},
      {"01/05/2007 10:00:00", "+3600000", "2007-01-05 09:00:00", "2007-01-05 11:00:00"},
      {"01/05/2007 10:00:00 UTC", "-18000000", "2007-01-05 10:00:00", "2007-01-05 12:00:00"},
      {"2007-01-05 10:00:00", "0", "2007-01-05 10:00:00", "2007-01-05 12:00:00"},
      // ISO 8601 texts carry their own zone.
      {"2007-01-05T10:00:00Z", "-18000000", "2007-01-05 10:00:00", "2007-01-05 12:00:00"},
      {"01/05/2007 10:00:00", "-5h", bad_zone, bad_zone},
      // A zone beyond a day either way is refused rather than overflowing.
      {"01/05/2007 10:00:00", "99999999999999999999999", bad_zone, bad_zone},
      {"01/05/2007 10:00:00", "-86400001", bad_zone, bad_zone},
      {"next tuesday", "0", not_iso("next tuesday"), not_iso("next tuesday")},
      // In range as read, outside once moved; in UTC+2 it is outside as read already, so no form reads it.
      {"01/01/1970 00:30:00", "+3600000", out_of_range("01/01/1970 00:30:00"),
       not_iso("01/01/1970 00:30:00")},
  };
  for (const Zone& zone : kZones) {
    ServerZone server(zone.tz);
    const bool utc = std::string(zone.name) == "UTC";
    for (const Case& c : cases) {
      EXPECT_EQ(outcome([&] { return ZrRpc::parse_client_datetime(utext(c.value), utext(c.zone)); }),
                utc ? c.in_utc : c.in_plus2)
          << zone.name << " " << c.value << " " << c.zone;
    }
  }
}

TEST(CoreToIsoDatetime, WritesTheReplyFormInUtcOrAsIs) {
  struct Case {
    const char* text;
    bool local;
    const char* in_utc;
    const char* in_plus2;
  };
  // With local set, the digits stay as they are and only the "T" and "Z" are added, even in UTC+2.
  // Otherwise the server's offset is taken off: 03:14:08 in UTC+2 is 01:14:08 UTC and fits, while
  // 05:14:08 is 03:14:08 UTC, one second too late, and gives the empty text. The range therefore
  // applies to the UTC moment, not to the digits. The last row steps back over midnight into a
  // leap day.
  const Case cases[] = {
      {"2007-01-05 12:00:00", false, "2007-01-05T12:00:00Z", "2007-01-05T10:00:00Z"},
      {"2007-01-05 12:00:00", true, "2007-01-05T12:00:00Z", "2007-01-05T12:00:00Z"},
      {"not a date", false, "", ""},
      // The ends of the range the object model holds: outside it the text is empty.
      {"1970-01-01 00:00:00", false, "1970-01-01T00:00:00Z", ""},
      {"1970-01-01 02:00:00", false, "1970-01-01T02:00:00Z", "1970-01-01T00:00:00Z"},
      {"2038-01-19 03:14:07", false, "2038-01-19T03:14:07Z", "2038-01-19T01:14:07Z"},
      {"2038-01-19 03:14:08", false, "", "2038-01-19T01:14:08Z"},
      {"2038-01-19 05:14:08", false, "", ""},
      {"2024-03-01 01:59:59", false, "2024-03-01T01:59:59Z", "2024-02-29T23:59:59Z"},
  };
  for (const Zone& zone : kZones) {
    ServerZone server(zone.tz);
    const bool utc = std::string(zone.name) == "UTC";
    for (const Case& c : cases) {
      EXPECT_EQ(utf8_text(ZrRpc::core_to_iso_datetime(utext(c.text), c.local)), utc ? c.in_utc : c.in_plus2)
          << zone.name << " " << c.text;
    }
  }
}

// Across the whole range, a moment on about every day at a time that moves through the hours, the reply form
// in UTC is the object model's own UTC form of the moment.
TEST(CoreToIsoDatetime, AgreesWithTheObjectModelsUtcForm) {
  for (const Zone& zone : kZones) {
    ServerZone server(zone.tz);
    // Starts a day before the epoch and runs to a day past the last 32-bit second, so both sides
    // are also compared where the text lies out of range. Each step is a day plus 1:00:07, which
    // shifts hour, minute and second together; about 23,860 moments are tried in each zone.
    for (long long seconds = -86400; seconds < 2147483647LL + 86400; seconds += 86400 + 3607) {
      const time_t t = static_cast<time_t>(seconds);
      struct tm fields;
      // gmtime_r serves only to produce valid digits. The text is later read in the server's zone,
      // so in UTC+2 it names a moment two hours before t; that does no harm, as both sides read
      // the same text.
      gmtime_r(&t, &fields);
      char core[32];
      std::strftime(core, sizeof core, "%Y-%m-%d %H:%M:%S", &fields);
      // The object model's own parser and formatter act as the reference, so no expected text is
      // written here. For moments out of range the two sides must still agree.
      AdDateTime time;
      time.ParseDateTime(ZrRpc::om_text(utext(core)), 0);
      EXPECT_EQ(utf8_text(ZrRpc::core_to_iso_datetime(utext(core), false)),
                utf8_text(ZrRpc::from_om_text(time.FormatGMT("%Y-%m-%dT%H:%M:%SZ"))))
          << zone.name << " " << core;
    }
  }
}

// The units form gives the units of the text form of the same object-model text, read up to its first zero
// unit: empty for a text that is no date-time or lies outside the range.
TEST(CoreToIsoDatetime, TheUnitsFormHoldsTheUnitsOfTheTextForm) {
  // Built from a count because a literal with a zero inside would end there when converted to a
  // string.
  const std::u16string zero(1, u'\0');
  // The first half of a surrogate pair without its second half, which is not valid UTF-16.
  const std::u16string lone(1, static_cast<char16_t>(0xD800));
  // What follows a zero unit must not matter, not even a broken surrogate, so those two texts read
  // like the first one. A zero at the very start leaves an empty text, and a lone surrogate in
  // place of the last digit makes the text unreadable. 2007 has no 29 February, while 2024 has.
  const std::u16string texts[] = {u"2007-01-05 12:00:00",
                                  u"1970-01-01 00:00:00",
                                  u"1970-01-01 02:00:00",
                                  u"2038-01-19 03:14:07",
                                  u"2038-01-19 03:14:08",
                                  u"2024-02-29 23:59:59",
                                  u"2007-01-05 12:00:00" + zero + u"tail",
                                  u"2007-01-05 12:00:00" + zero + lone,
                                  zero + u"2007-01-05 12:00:00",
                                  u"2007-01-05 12:00:0" + lone,
                                  u"2007-01-05T12:00:00",
                                  u"2007-02-29 12:00:00",
                                  u"not a date",
                                  u""};
  for (const Zone& zone : kZones) {
    ServerZone server(zone.tz);
    for (const std::u16string& text : texts) {
      // Left uninitialised: only the first `count` units may be read. The parameter is a reference
      // to an array, so a buffer of another size does not compile.
      char16_t units[ZrRpc::kIsoDateTimeUnits];
      const size_t count = ZrRpc::core_to_utc_iso_units(text, units);
      // Building the string from `count` units also covers unreadable texts: a count of 0 gives an
      // empty string, which must equal the empty text form.
      EXPECT_EQ(ZrRpc::om_text(ZrRpc::core_to_iso_datetime(text, false)), std::u16string(units, count))
          << zone.name << " " << std::string(text.begin(), text.end());
    }
  }
}

TEST(ToUlong, TakesOnlyAWholeUnsignedNumber) {
  struct Case {
    const char* text;
    bool ok;
    unsigned long value;
  };
  // White space is allowed before the number but not after it. 4294967296 is 2^32, one more than
  // 32 bits can hold, so it shows that the upper half of the value is kept.
  const Case cases[] = {{"7", true, 7},
                        {" 42", true, 42},
                        {"", false, 0},
                        {"12x", false, 0},
                        {"12 ", false, 0},
                        {"-5", false, 0},
                        {"4294967296", true, 4294967296UL}};
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so a call that forgets to set it fails the
    // check.
    bool ok = !c.ok;
    unsigned long value = ZrRpc::to_ulong(utext(c.text), ok);
    EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
    // The number is compared only for accepted texts; the zeros in the refused rows are fillers.
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// A server string of all the units, zeros included.
Kesh::UString units_text(const std::u16string& t) {
  // Passing pointer and length keeps zero units, which a reading up to a terminator would cut off.
  // An empty input leaves the default-constructed text alone.
  Kesh::UString text;
  if (!t.empty()) {
    text.assign(t.data(), static_cast<unsigned int>(t.size()));
  }
  return text;
}

// The stream reading to_ulong always did: the result every text must keep.
unsigned long stream_to_ulong(const std::u16string& t, bool& ok) {
  // Each UTF-16 unit becomes one wide character, so surrogates are not joined and the stream sees
  // the same units that to_ulong gets.
  std::wstring wide(t.begin(), t.end());
  std::wistringstream in(wide);
  // Must start at 0: on an empty text the stream gives up before storing anything, and the value
  // is compared even then.
  unsigned long value = 0;
  in >> value;
  // A stream reads "-1" into an unsigned type by wrapping it, so a leading minus has to be tested
  // separately. The test looks at the first unit only; a minus after a space is left to the
  // stream. eof() demands that the digits reach the end: "12 " stops at the space and is refused.
  // A number that is too large sets fail().
  ok = !t.empty() && t[0] != u'-' && !in.fail() && !in.bad() && in.eof();
  return value;
}

TEST(ToUlong, ReadsEveryTextAsTheStreamReadingDoes) {
  // 18446744073709551615 is the largest 64-bit value and the next text is one more. The text with
  // many leading zeros is longer than either and still means 12, so length alone cannot decide
  // overflow. Digits of other scripts, such as U+FF11 and U+0661, must not count as digits. Zeros
  // inside a text need the explicit length.
  std::vector<std::u16string> texts = {u"",
                                       u"0",
                                       u"007",
                                       u"1234567890123456789",
                                       u"9999999999999999999",
                                       u"18446744073709551615",
                                       u"18446744073709551616",
                                       u"99999999999999999999",
                                       u"000000000000000000012",
                                       u"+5",
                                       u"-0",
                                       u" -1",
                                       u"\t8",
                                       u"8\n",
                                       u"0x1f",
                                       u"1e3",
                                       u"3.0",
                                       u"1,000",
                                       u"\uff11",
                                       u"\u0661",
                                       std::u16string(u"12\0", 3),
                                       std::u16string(u"\0", 1),
                                       u"4\xd800",
                                       u"\xdc00"};
  // Every text of up to three units from digits, signs, spaces and letters.
  const std::u16string alphabet = u"09+- a/";
  // Seven units give 7 + 49 + 343 = 399 texts. '/' is the unit just below '0', so a digit test
  // that is off by one at the lower end would show.
  for (char16_t a : alphabet) {
    texts.push_back(std::u16string(1, a));
    for (char16_t b : alphabet) {
      texts.push_back({a, b});
      for (char16_t c : alphabet) {
        texts.push_back({a, b, c});
      }
    }
  }
  for (const std::u16string& t : texts) {
    SCOPED_TRACE(utf8_text(Kesh::UString(t)) + " (" + std::to_string(t.size()) + " units)");
    bool expected_ok = false;
    const unsigned long expected = stream_to_ulong(t, expected_ok);
    bool ok = !expected_ok;
    const unsigned long value = ZrRpc::to_ulong(units_text(t), ok);
    EXPECT_EQ(ok, expected_ok);
    // Compared for refused texts too, unlike in the table test above: for 2^64 the stream stores
    // the largest value and reports failure, and to_ulong must give that same number.
    EXPECT_EQ(value, expected);
  }
}

TEST(PathTexts, LastSegmentAndPrefixReplacement) {
  EXPECT_EQ(utf8_text(ZrRpc::last_path_segment(utext("Public Queries/Reports/Weekly"))), "Weekly");
  EXPECT_EQ(utf8_text(ZrRpc::last_path_segment(utext("Weekly"))), "Weekly");
  EXPECT_EQ(utf8_text(ZrRpc::last_path_segment(utext("Drafts/"))), "");
  // The first 23 units, the length of the old prefix, are dropped and "/Bob's Query" is kept,
  // including its slash.
  EXPECT_EQ(utf8_text(ZrRpc::replace_prefix(utext("Personal Queries/Drafts"), utext("Public Queries/Old"),
                                            utext("Personal Queries/Drafts/Bob's Query"))),
            "Public Queries/Old/Bob's Query");
  EXPECT_EQ(utf8_text(ZrRpc::to_ustring(-12)), "-12");
  EXPECT_EQ(utf8_text(ZrRpc::to_ustring(0)), "0");
  EXPECT_EQ(utf8_text(ZrRpc::to_ustring(2147483647L)), "2147483647");
  // The lowest long has no positive counterpart, so a conversion that simply negates it would
  // overflow. Its text has a sign and 19 digits and fills kLongUnits exactly. It is written as a
  // subtraction because 9223372036854775808 is no valid long literal.
  EXPECT_EQ(utf8_text(ZrRpc::to_ustring(-9223372036854775807L - 1)), "-9223372036854775808");
}

TEST(PathTexts, IdsTextJoinsTheDecimalFormsWithASlash) {
  // Eight values paired with each other give 64 texts, the longest being the lowest long twice: 20
  // + 1 + 20 = 41 units.
  const long values[] = {
      0, 7, -1, 16777240, 2147483647L, -2147483647L - 1, 9223372036854775807L, -9223372036854775807L - 1};
  for (long first : values) {
    for (long second : values) {
      EXPECT_EQ(utf8_text(ZrRpc::ids_text(first, second)),
                utf8_text(ZrRpc::to_ustring(first)) + "/" + utf8_text(ZrRpc::to_ustring(second)))
          << first << " " << second;
    }
  }
  // A fixed text, independent of to_ustring: the loop would miss a mistake that both functions
  // share.
  EXPECT_EQ(utf8_text(ZrRpc::ids_text(31, 33554433)), "31/33554433");
}

}  // namespace
