#include "lib/mgrs/text_file_delta/vexdel_line_hash.h"

#include <cctype>
#include <cstring>
#include <random>

namespace {

inline bool skipped(unsigned char c) { return std::isspace(c) != 0; }

inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct sip_state {
  std::uint64_t v0, v1, v2, v3;

  explicit sip_state(const vexdel_hash_key& key)
      : v0(key.k0 ^ 0x736f6d6570736575ULL),
        v1(key.k1 ^ 0x646f72616e646f6dULL),
        v2(key.k0 ^ 0x6c7967656e657261ULL),
        v3(key.k1 ^ 0x7465646279746573ULL) {}

  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }

  void block(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }

  std::uint64_t finish(std::uint64_t tail, std::size_t total) {
    block(tail | (static_cast<std::uint64_t>(total & 0xff) << 56));
    v2 ^= 0xff;
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
  }
};

}  // namespace

// Powers of 129 modulo 2^64, 129^0 to 129^8.
constexpr std::uint64_t power_129(int n) { return n == 0 ? 1 : 129 * power_129(n - 1); }

std::uint64_t vexdel_line_hash(const char* line, std::size_t length, int ignore_white_space) {
  std::uint64_t h = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(line);
  if (ignore_white_space) {
    for (std::size_t i = 0; i < length; ++i) {
      if (!skipped(p[i])) h += (h << 7) ^ p[i];
    }
    return h;
  }
  // For a byte below 0x80, (h << 7) ^ c is (h << 7) + c (the shifted h has its low seven bits clear), so a
  // step is h * 129 + c, and eight such steps are h * 129^8 plus each byte times its power of 129: products
  // that do not wait on one another, where the byte-by-byte steps each waited on the one before. Every line
  // is hashed, and this was a tenth of a merge. Eight bytes with one at or above 0x80 go byte by byte.
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if ((word & 0x8080808080808080ULL) != 0) {
      for (std::size_t k = i; k < i + 8; ++k) h += (h << 7) ^ p[k];
      continue;
    }
    h = h * power_129(8) + p[i] * power_129(7) + p[i + 1] * power_129(6) + p[i + 2] * power_129(5) +
        p[i + 3] * power_129(4) + p[i + 4] * power_129(3) + p[i + 5] * power_129(2) +
        p[i + 6] * power_129(1) + p[i + 7];
  }
  for (; i < length; ++i) h += (h << 7) ^ p[i];
  return h;
}

std::uint64_t vexdel_line_keyed_hash(const vexdel_hash_key& key, const char* line, std::size_t length,
                                     int ignore_white_space) {
  sip_state s(key);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(line);
  std::size_t total = 0;
  std::uint64_t word = 0;
  int filled = 0;
  if (!ignore_white_space) {
    // Whole little-endian words first, then the rest byte by byte.
    std::size_t whole = length & ~static_cast<std::size_t>(7);
    for (std::size_t i = 0; i < whole; i += 8) {
      std::uint64_t m;
      std::memcpy(&m, p + i, 8);
      s.block(m);
    }
    for (std::size_t i = whole; i < length; ++i) word |= static_cast<std::uint64_t>(p[i]) << (8 * filled++);
    return s.finish(word, length);
  }
  for (std::size_t i = 0; i < length; ++i) {
    if (skipped(p[i])) continue;
    word |= static_cast<std::uint64_t>(p[i]) << (8 * filled++);
    ++total;
    if (filled == 8) {
      s.block(word);
      word = 0;
      filled = 0;
    }
  }
  return s.finish(word, total);
}

vexdel_hash_key vexdel_hash_key_draw() {
  std::random_device source;
  auto draw64 = [&source] { return (static_cast<std::uint64_t>(source()) << 32) | source(); };
  return {draw64(), draw64()};
}
