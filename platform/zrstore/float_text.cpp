#include "platform/zrstore/float_text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace zrstore {

namespace {

bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

bool is_float_text(const std::u16string& text) {
  // Longer than any double needs in decimal, with room for leading zeros.
  if (text.empty() || text.size() > 400) return false;
  size_t i = text[0] == u'-' || text[0] == u'+' ? 1 : 0;
  size_t digits = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) ++digits;
  if (i < text.size() && text[i] == u'.')
    for (++i; i < text.size() && is_digit(text[i]); ++i) ++digits;
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
    ++i;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) ++i;
    const size_t exponent = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == exponent) return false;
  }
  if (i != text.size()) return false;
  const std::string bytes(text.begin(), text.end());  // ASCII alone, checked above
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(bytes.c_str(), &end);
  // A value out of range is refused: one that overflows, or one that underflows to zero (a subnormal number
  // is a number both back ends read).
  if (errno == ERANGE && (value == 0 || std::isinf(value))) return false;
  return end == bytes.c_str() + bytes.size();
}

}  // namespace zrstore
