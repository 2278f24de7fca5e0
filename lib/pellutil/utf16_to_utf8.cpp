#include "lib/pellutil/utf16_to_utf8.h"

namespace Kesh {

namespace {

bool is_lead(char16_t u) { return (u & 0xFC00) == 0xD800; }
bool is_trail(char16_t u) { return (u & 0xFC00) == 0xDC00; }

// Whether every surrogate from `from` on has its partner.
bool surrogates_paired(const char16_t* units, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < count; ++i) {
    const char16_t u = units[i];
    if (is_lead(u) && i + 1 < count && is_trail(units[i + 1])) {
      ++i;
    } else if (is_lead(u) || is_trail(u)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::size_t utf16_to_utf8(const char16_t* units, std::size_t count, char* out) {
  unsigned char* const start = reinterpret_cast<unsigned char*>(out);
  unsigned char* p = start;
  std::size_t i = 0;
  while (i < count) {
    const char16_t u = units[i];
    if (u < 0x80) {
      if (u == 0) {
        // The text ends here, but a broken surrogate further on still leaves it empty.
        return surrogates_paired(units, i + 1, count) ? static_cast<std::size_t>(p - start) : 0;
      }
      *p++ = static_cast<unsigned char>(u);
      ++i;
    } else if (u < 0x800) {
      *p++ = static_cast<unsigned char>(0xC0 | (u >> 6));
      *p++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
      ++i;
    } else if (is_lead(u) || is_trail(u)) {
      if (!is_lead(u) || i + 1 >= count || !is_trail(units[i + 1])) {
        return 0;
      }
      const char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      *p++ = static_cast<unsigned char>(0xF0 | (c >> 18));
      *p++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
      *p++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
      i += 2;
    } else {
      *p++ = static_cast<unsigned char>(0xE0 | (u >> 12));
      *p++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
      *p++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
      ++i;
    }
  }
  return static_cast<std::size_t>(p - start);
}

std::string utf16_to_utf8_string(const char16_t* units, std::size_t count) {
  std::string bytes(utf8_capacity_for(count), '\0');
  bytes.resize(utf16_to_utf8(units, count, &bytes[0]));
  return bytes;
}

}  // namespace Kesh
