// A number read whole: from a command line or a setting, a number is taken exactly as written or refused,
// never read in part ("4abc" is not 4) nor wrapped into range ("70000" is not a port).
#ifndef ENVSETTINGS_WHOLE_NUMBER_H
#define ENVSETTINGS_WHOLE_NUMBER_H

#include <string>

namespace envsettings {

// The numbers an option or a setting takes: from `low` to `high`, in decimal (a sign allowed), and also in
// hex ("0x20") where the documents write that value in hex.
struct NumberRange {
  long long low;
  long long high;
  bool hex = false;
};

// Reads `text` whole as a number of `range`: digits and nothing else (no white space), after an optional
// sign, or with `range.hex` "0x" and hex digits. False, `out` untouched, for anything else.
bool read_whole_number(const char* text, const NumberRange& range, long long& out);

// The range as a refusal says it: "a whole number from 0 to 65535"; with hex "a number from -1 to
// 0xffffffff, in decimal or in hex (0x20)".
std::string describe_range(const NumberRange& range);

}  // namespace envsettings

#endif  // ENVSETTINGS_WHOLE_NUMBER_H
