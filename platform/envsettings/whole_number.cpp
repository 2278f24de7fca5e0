/*
 * Parses a whole number strictly and words the range it must lie in. The sign and any hex prefix
 * are taken off by hand, every remaining character is checked, and only then is the magnitude
 * converted and compared with the range.
 */
#include "platform/envsettings/whole_number.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace envsettings {

namespace {

bool is_digit(char c, int base) {
  if (c >= '0' && c <= '9') return true;
  return base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

std::string hex_text(long long value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(value));
  return buffer;
}

}  // namespace

bool read_whole_number(const char* text, const NumberRange& range, long long& out) {
  if (text == nullptr) return false;
  const char* p = text;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  int base = 10;
  if (range.hex && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    // A mask's bits carry no sign.
    if (p != text) return false;
    base = 16;
    p += 2;
  }
  if (!is_digit(*p, base)) return false;
  // strtoull alone would skip white space, accept a second sign as in "--5", and stop quietly at
  // the first foreign character.
  for (const char* q = p; *q != '\0'; ++q)
    if (!is_digit(*q, base)) return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long magnitude = std::strtoull(p, &end, base);
  if (errno == ERANGE || *end != '\0') return false;
  constexpr unsigned long long kLargest = static_cast<unsigned long long>(LLONG_MAX);
  // The negative side reaches one further: 9223372036854775808 is taken only after a minus, as
  // LLONG_MIN. That magnitude does not fit a long long, so it cannot be converted and then negated
  // like the others.
  if (magnitude > kLargest + (negative ? 1 : 0)) return false;
  long long value = 0;
  if (!negative)
    value = static_cast<long long>(magnitude);
  else
    value = magnitude == kLargest + 1 ? LLONG_MIN : -static_cast<long long>(magnitude);
  if (value < range.low || value > range.high) return false;
  out = value;
  return true;
}

std::string describe_range(const NumberRange& range) {
  if (range.hex)
    return "a number from " + std::to_string(range.low) + " to " + hex_text(range.high) +
           ", in decimal or in hex (0x20)";
  return "a whole number from " + std::to_string(range.low) + " to " + std::to_string(range.high);
}

}  // namespace envsettings
