// Escaping of control characters in log texts, so that a text from outside cannot forge further lines or
// send escape codes to a terminal: line feed and carriage return as \n and \r, the backslash doubled, other
// control characters (and DEL) as \xHH.
#ifndef YONLOG_YL_ESCAPE_H
#define YONLOG_YL_ESCAPE_H

#include <cstddef>
#include <cstring>
#include <string>

namespace Log {

// Whether a byte needs an escape: a control character, DEL or the backslash.
struct EscapeStops {
  bool stop[256];
  constexpr EscapeStops() : stop() {
    for (int c = 0; c < 256; ++c) {
      stop[c] = c < 0x20 || c == 0x7F || c == '\\';
    }
  }
  // Whether none of the eight bytes at p needs an escape.
  bool plain8(const unsigned char* p) const {
    return !(stop[p[0]] | stop[p[1]] | stop[p[2]] | stop[p[3]] | stop[p[4]] | stop[p[5]] | stop[p[6]] |
             stop[p[7]]);
  }
};
inline constexpr EscapeStops kEscapeStops{};

// Hands the escaped form of `text` to `append(const char* data, std::size_t size)` in pieces: each run of
// bytes that need no escape in one piece, so that a plain text costs one scan (eight bytes a step) and one
// copy.
template <class Append>
void for_each_escaped_piece(const char* text, Append&& append) {
  static const char kHex[] = "0123456789ABCDEF";
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* const end = p + std::strlen(text);
  const unsigned char* run = p;
  for (;;) {
    while (end - p >= 8 && kEscapeStops.plain8(p)) {
      p += 8;
    }
    while (p < end && !kEscapeStops.stop[*p]) {
      ++p;
    }
    if (p > run) {
      append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    }
    if (p == end) {
      return;
    }
    const unsigned char c = *p++;
    run = p;
    if (c == '\n') {
      append("\\n", 2);
    } else if (c == '\r') {
      append("\\r", 2);
    } else if (c == '\\') {
      append("\\\\", 2);
    } else {
      const char hex[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
      append(hex, 4);
    }
  }
}

void append_escaped(std::string& out, const char* text);

}  // namespace Log

#endif
