// UTF-16 units to UTF-8 bytes without ICU or the heap, giving exactly the bytes of UString::utf8_str: the
// units before the first U+0000, and no bytes at all when any of the units (one after a U+0000 included)
// is a surrogate without its partner.
#ifndef KESH_UTF16_TO_UTF8_H
#define KESH_UTF16_TO_UTF8_H

#include <cstddef>
#include <string>

namespace Kesh {

// The most bytes utf16_to_utf8 writes for `count` units.
constexpr std::size_t utf8_capacity_for(std::size_t count) { return 3 * count; }

// Writes the UTF-8 form of `count` units to `out`, which holds utf8_capacity_for(count) bytes, and answers
// how many bytes it wrote.
std::size_t utf16_to_utf8(const char16_t* units, std::size_t count, char* out);

// The UTF-8 form of the units before the first U+0000 (all of them when there is none): what
// utf16_to_utf8 writes of that many units, whatever follows the U+0000.
std::size_t utf16_to_utf8_before_zero(const char16_t* units, std::size_t count, char* out);

// The same bytes as a string.
std::string utf16_to_utf8_string(const char16_t* units, std::size_t count);

}  // namespace Kesh

#endif  // KESH_UTF16_TO_UTF8_H
