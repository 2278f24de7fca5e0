/*
 * Reads numbers from text in two ways and reports refusals on standard error. read_option_number
 * hands the whole text to envsettings and names the allowed range on refusal, while read_decimal
 * parses a prefix by hand. The printing helpers flush after each text, so a message is out before
 * a server ends.
 */
#include "server/tav/common/option_table.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace TavCommon {

namespace {

// The range with every 32-bit signed number in it too.
constexpr envsettings::NumberRange widened(const envsettings::NumberRange& range) {
  return {range.low < INT32_MIN ? range.low : INT32_MIN, range.high > INT32_MAX ? range.high : INT32_MAX,
          range.hex};
}

}  // namespace

void print_to_stderr(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprint_to_stderr(format, args);
  va_end(args);
}

void vprint_to_stderr(const char* format, va_list args) {
  vfprintf(stderr, format, args);
  fflush(stderr);
}

bool read_decimal(const char* text, int32_t& out, bool& digits) {
  out = 0;
  digits = false;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (isspace(*p)) {
    ++p;
  }
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  int64_t value = 0;
  bool overflow = false;
  for (; isdigit(*p); ++p) {
    digits = true;
    if (!overflow) {
      value = value * 10 + (*p - '0');
      // The limit is one above INT32_MAX so that the digits of -2147483648 still pass; the check
      // after the sign is applied refuses +2147483648. Once past the limit no more digits are
      // added, so value cannot overflow however long the text is.
      overflow = value > static_cast<int64_t>(INT32_MAX) + 1;
    }
  }
  if (negative) {
    value = -value;
  }
  if (overflow || value > INT32_MAX || value < INT32_MIN) {
    return false;
  }
  out = static_cast<int32_t>(value);
  return true;
}

bool read_option_number(const char* option, const char* value, const char* invalid_text,
                        const envsettings::NumberRange& range, int32_t& out, bool any_int32) {
  long long number = 0;
  if (!envsettings::read_whole_number(value, any_int32 ? widened(range) : range, number)) {
    print_to_stderr(invalid_text, value);
    // Names the row's own range even when the wider one was used for reading.
    print_option_range(option, range);
    return false;
  }
  // A mask such as 0xffffffff goes through uint32_t and lands in out as -1.
  out =
      number > INT32_MAX ? static_cast<int32_t>(static_cast<uint32_t>(number)) : static_cast<int32_t>(number);
  return true;
}

void print_option_range(const char* option, const envsettings::NumberRange& range) {
  print_to_stderr(" (%s takes %s)", option, envsettings::describe_range(range).c_str());
}

}  // namespace TavCommon
