#include "platform/yonlog/yl_escape.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Log {

namespace {

#if defined(__SSE2__)

// The bytes of the aligned 16-byte block at `block` that stop a scan (a control character, NUL included, DEL,
// the backslash, or a lead byte 0xC2 or 0xE2), one bit each. An aligned block never crosses a page, so it may
// be read whole although the text starts inside it or ends before its end, as the C library's string
// functions read; the address sanitizer is told so, since those bytes may lie outside the text's object.
__attribute__((no_sanitize_address)) inline unsigned stop_bits(const char* block) {
  const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(block));
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
  const __m128i del = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7F));
  const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
  const __m128i c1 = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xC2)));
  const __m128i separator = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xE2)));
  const __m128i wide = _mm_or_si128(c1, separator);
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(control, wide), _mm_or_si128(del, backslash))));
}

#else

bool stops(unsigned char c) { return c < 0x20 || c == 0x7F || c == '\\' || c == 0xC2 || c == 0xE2; }

#endif

}  // namespace

// Log texts are mostly plain, and every line scans its text: one pass that finds the end and the first
// escape together, sixteen bytes a step, instead of measuring the text and then looking for escapes.
const char* find_escape_or_end(const char* text) {
#if defined(__SSE2__)
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(text);
  const char* block = text - (start & 15);
  unsigned bits = stop_bits(block) >> (start & 15);
  if (bits != 0) {
    return text + __builtin_ctz(bits);
  }
  for (;;) {
    block += 16;
    bits = stop_bits(block);
    if (bits != 0) {
      return block + __builtin_ctz(bits);
    }
  }
#else
  while (!stops(static_cast<unsigned char>(*text))) {
    ++text;
  }
  return text;
#endif
}

void append_escaped(std::string& out, const char* text) {
  for_each_escaped_piece(text, [&out](const char* data, std::size_t size) { out.append(data, size); });
}

}  // namespace Log
