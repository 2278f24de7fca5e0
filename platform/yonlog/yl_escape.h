// Escaping of control characters in log texts, so that a text from outside cannot forge further lines or
// send escape codes to a terminal: line feed and carriage return as \n and \r, the backslash doubled, other
// control characters (and DEL) as \xHH. Texts are UTF-8: the C1 control characters (U+0080 to U+009F, among
// them the next-line character U+0085) and the line and paragraph separators U+2028 and U+2029, which
// readers may take for line ends too, are written as \uHHHH. Bytes that are not UTF-8 pass as they are.
#ifndef YONLOG_YL_ESCAPE_H
#define YONLOG_YL_ESCAPE_H

#include <cstddef>
#include <cstring>
#include <string>

namespace Log {

// Whether a byte needs a look: a control character, DEL, the backslash, or the first byte of the UTF-8 forms
// of the C1 controls (0xC2) and of the separators (0xE2).
struct EscapeStops {
  bool stop[256];
  constexpr EscapeStops() : stop() {
    for (int c = 0; c < 256; ++c) {
      stop[c] = c < 0x20 || c == 0x7F || c == '\\' || c == 0xC2 || c == 0xE2;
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
    if (p == end) {
      if (p > run) {
        append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
      }
      return;
    }
    // The length of the UTF-8 character to escape at p, or 0 when p starts none.
    std::size_t wide = 0;
    if (*p == 0xC2) {
      wide = end - p >= 2 && p[1] >= 0x80 && p[1] <= 0x9F ? 2 : 0;
    } else if (*p == 0xE2) {
      wide = end - p >= 3 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9) ? 3 : 0;
    } else {
      wide = 1;
    }
    if (wide == 0) {
      ++p;  // the start of another character: it stays in the run
      continue;
    }
    if (p > run) {
      append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    }
    if (wide > 1) {
      const unsigned code = wide == 2 ? p[1] : 0x2000u | (p[2] == 0xA8 ? 0x28u : 0x29u);
      const char u[6] = {
          '\\', 'u', kHex[code >> 12], kHex[(code >> 8) & 0xF], kHex[(code >> 4) & 0xF], kHex[code & 0xF]};
      append(u, 6);
      p += wide;
      run = p;
      continue;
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
