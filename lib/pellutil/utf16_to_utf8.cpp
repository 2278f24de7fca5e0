#include "lib/pellutil/utf16_to_utf8.h"

#include <cstdint>
#include <cstring>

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

// Whether the eight units at `units` are all ASCII other than U+0000, tested a word of four at a time.
bool plain_ascii8(const char16_t* units) {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  std::memcpy(&a, units, sizeof a);
  std::memcpy(&b, units + 4, sizeof b);
  constexpr std::uint64_t kAboveAscii = 0xFF80FF80FF80FF80ULL;
  constexpr std::uint64_t kOnes = 0x0001000100010001ULL;
  constexpr std::uint64_t kTops = 0x8000800080008000ULL;
  if (((a | b) & kAboveAscii) != 0) {
    return false;
  }
  // Every unit is below 0x80 now, so taking one from each sets a unit's top bit only where a unit is zero.
  return (((a - kOnes) | (b - kOnes)) & kTops) == 0;
}

// Writes the bytes of eight units plain_ascii8 accepted: on a little-endian machine packed from two words
// into one, else one by one.
void put_ascii8(const char16_t* units, unsigned char* out) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  std::memcpy(&a, units, sizeof a);
  std::memcpy(&b, units + 4, sizeof b);
  // Four units below 0x80 in a word become its four low bytes.
  auto pack = [](std::uint64_t w) {
    w = (w | (w >> 8)) & 0x0000FFFF0000FFFFULL;
    return static_cast<std::uint32_t>(w | (w >> 16));
  };
  const std::uint64_t bytes = pack(a) | (static_cast<std::uint64_t>(pack(b)) << 32);
  std::memcpy(out, &bytes, sizeof bytes);
#else
  for (std::size_t k = 0; k < 8; ++k) {
    out[k] = static_cast<unsigned char>(units[k]);
  }
#endif
}

// The conversion; at a U+0000 it stops, and with `check_tail` it answers no bytes when a unit after it is
// a broken surrogate.
std::size_t convert(const char16_t* units, std::size_t count, char* out, bool check_tail) {
  unsigned char* const start = reinterpret_cast<unsigned char*>(out);
  unsigned char* p = start;
  std::size_t i = 0;
  while (i < count) {
    if (i + 8 <= count) {
      if (plain_ascii8(units + i)) {
        // Runs of plain ASCII, most of most texts, go eight units at a time.
        put_ascii8(units + i, p);
        p += 8;
        i += 8;
        continue;
      }
    } else if (count >= 8 && static_cast<std::size_t>(p - start) == i && plain_ascii8(units + count - 8)) {
      // The last units of a text that was all plain ASCII so far: the last eight go at once, the ones
      // before them written again with the same bytes.
      put_ascii8(units + count - 8, start + count - 8);
      return count;
    }
    const char16_t u = units[i];
    if (u < 0x80) {
      if (u == 0) {
        // The text ends here, but a broken surrogate further on still leaves it empty.
        return !check_tail || surrogates_paired(units, i + 1, count) ? static_cast<std::size_t>(p - start)
                                                                     : 0;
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

}  // namespace

std::size_t utf16_to_utf8(const char16_t* units, std::size_t count, char* out) {
  return convert(units, count, out, true);
}

std::size_t utf16_to_utf8_before_zero(const char16_t* units, std::size_t count, char* out) {
  return convert(units, count, out, false);
}

std::string utf16_to_utf8_string(const char16_t* units, std::size_t count) {
  std::string bytes(utf8_capacity_for(count), '\0');
  bytes.resize(utf16_to_utf8(units, count, &bytes[0]));
  return bytes;
}

}  // namespace Kesh
