// Escaping of control characters in log texts, so that a text from outside cannot forge further lines or
// send escape codes to a terminal: line feed and carriage return as \n and \r, the backslash doubled, other
// control characters (and DEL) as \xHH.
#ifndef YONLOG_YL_ESCAPE_H
#define YONLOG_YL_ESCAPE_H

#include <cstddef>
#include <string>

namespace Log {

// Whether a byte ends a run of bytes copied as they are: the terminating zero, a control character, DEL or
// the backslash.
struct EscapeStops {
  bool stop[256];
  constexpr EscapeStops() : stop() {
    for (int c = 0; c < 256; ++c) {
      stop[c] = c < 0x20 || c == 0x7F || c == '\\';
    }
  }
};
inline constexpr EscapeStops kEscapeStops{};

// Hands the escaped form of `text` to `append(const char* data, std::size_t size)` in pieces: each run of
// bytes that need no escape in one piece, so that a plain text costs one scan and one copy.
template <class Append>
void for_each_escaped_piece(const char* text, Append&& append) {
  static const char kHex[] = "0123456789ABCDEF";
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  for (;;) {
    const unsigned char* run = p;
    while (!kEscapeStops.stop[*p]) {
      ++p;
    }
    if (p > run) {
      append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    }
    const unsigned char c = *p++;
    if (c == '\0') {
      return;
    }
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
