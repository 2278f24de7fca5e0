// Conversions between the texts of the wire and the values of the object model: numbers, workspace paths,
// and date-times. The object model reads and writes date-times as "%Y-%m-%d %H:%M:%S" in the server's time
// zone; replies carry them as "%Y-%m-%dT%H:%M:%SZ" in UTC; clients send ISO 8601 texts (a date, or a date,
// "T", a time and "Z" or an offset "+hh:mm" / "-hh:mm") or the object model's other forms, with their own
// offset from UTC in the login session.
#ifndef ZRRPC_VALUE_CONVERSIONS_H
#define ZRRPC_VALUE_CONVERSIONS_H

#include <string>

#include "lib/pellutil/ustring.h"

namespace ZrRpc {

// The decimal text of n: a minus sign for negative values, no padding, no grouping.
Kesh::UString to_ustring(long n);
// The most units a long takes in decimal: a sign and 19 digits.
constexpr size_t kLongUnits = 20;
// Writes the units of to_ustring(n) to `out`, which holds kLongUnits, and answers how many it wrote.
size_t decimal_units(long n, char16_t* out);
// "<first>/<second>", both in decimal: the text of to_ustring(first), '/' and to_ustring(second).
Kesh::UString ids_text(long first, long second);

// A client's ISO 8601 text as the object model's text. A date alone comes back unchanged once the object
// model accepts it at midnight. Refusals raise reason 4: message 19 for a text of another form, message 20
// for a moment outside 1970-01-01 00:00:00 to 2038-01-19 03:14:07 UTC.
Kesh::UString parse_iso_datetime(const Kesh::UString& value);

// A client's date-time in ISO 8601 or in one of the object model's forms, with the client's offset from UTC
// (`zone`: signed milliseconds in decimal, '+' signs skipped, anything after '#' ignored) applied to a text
// that carries no zone of its own. Refusals as parse_iso_datetime; a zone text with another character, or
// an offset beyond a day either way, is refused with message 19 naming the date text.
Kesh::UString parse_client_datetime(const Kesh::UString& value, const Kesh::UString& zone);

// The object model's date-time text in the reply form, read and written in the server's zone when `local`,
// else read in the server's zone and written in UTC. An unreadable text gives the empty text.
Kesh::UString core_to_iso_datetime(const Kesh::UString& text, bool local);
// The same of an object-model text, read up to its first zero unit as from_om_text reads it.
Kesh::UString core_to_iso_datetime(const std::u16string& text, bool local);

// How many units the reply form of a date-time in UTC takes: "YYYY-MM-DDThh:mm:ssZ".
constexpr size_t kIsoDateTimeUnits = 20;
// The units of core_to_iso_datetime(text, false), written to `out`, and how many there are (none for an
// unreadable text).
size_t core_to_utc_iso_units(const std::u16string& text, char16_t (&out)[kIsoDateTimeUnits]);

// An unsigned number that takes the whole text (leading white space allowed, no sign); `ok` says whether
// it did.
unsigned long to_ulong(const Kesh::UString& text, bool& ok);

// The text after the last '/', or the whole path when there is none.
Kesh::UString last_path_segment(const Kesh::UString& path);

// `new_prefix` followed by `text` from the length of `old_prefix` on; `text` starts with `old_prefix`.
Kesh::UString replace_prefix(const Kesh::UString& old_prefix, const Kesh::UString& new_prefix,
                             const Kesh::UString& text);

}  // namespace ZrRpc

#endif
