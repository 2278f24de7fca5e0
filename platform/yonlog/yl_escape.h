// Escaping of control characters in log texts, so that a text from outside cannot forge further lines or
// send escape codes to a terminal: line feed and carriage return as \n and \r, the backslash doubled, other
// control characters (and DEL) as \xHH.
#ifndef YONLOG_YL_ESCAPE_H
#define YONLOG_YL_ESCAPE_H

#include <cstddef>
#include <string>

namespace Log {

// The first byte at or after `text` that needs an escape or ends the text (its NUL).
const char* find_escape_or_end(const char* text);

// Hands the escaped form of `text` to `append(const char* data, std::size_t size)` in pieces: each run of
// bytes that need no escape in one piece, so that a plain text costs one scan and one copy.
template <class Append>
void for_each_escaped_piece(const char* text, Append&& append) {
  static const char kHex[] = "0123456789ABCDEF";
  for (;;) {
    const char* stop = find_escape_or_end(text);
    if (stop > text) {
      append(text, static_cast<std::size_t>(stop - text));
    }
    const unsigned char c = static_cast<unsigned char>(*stop);
    if (c == 0) {
      return;
    }
    text = stop + 1;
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
