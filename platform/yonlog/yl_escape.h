// Escaping of control characters in log texts, so that a text from outside cannot forge further lines or
// send escape codes to a terminal: line feed and carriage return as \n and \r, the backslash doubled, other
// control characters (and DEL) as \xHH. Texts are UTF-8: the C1 control characters (U+0080 to U+009F, among
// them the next-line character U+0085) and the line and paragraph separators U+2028 and U+2029, which
// readers may take for line ends too, are written as \uHHHH. Bytes that are not UTF-8 pass as they are.
#ifndef YONLOG_YL_ESCAPE_H
#define YONLOG_YL_ESCAPE_H

#include <cstddef>
#include <string>

namespace Log {

// The first byte at or after `text` that needs a look or ends the text (its NUL): a control character, DEL,
// the backslash, or the first byte of the UTF-8 forms of the C1 controls (0xC2) and of the separators (0xE2).
const char* find_escape_or_end(const char* text);

// Hands the escaped form of `text` to `append(const char* data, std::size_t size)` in pieces: each run of
// bytes that need no escape in one piece, so that a plain text costs one scan and one copy.
template <class Append>
void for_each_escaped_piece(const char* text, Append&& append) {
  static const char kHex[] = "0123456789ABCDEF";
  const char* run = text;
  for (;;) {
    const char* stop = find_escape_or_end(text);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(stop);
    const unsigned char c = *p;
    if (c == 0) {
      if (stop > run) {
        append(run, static_cast<std::size_t>(stop - run));
      }
      return;
    }
    // The length of the character to escape at p, or 0 when p starts a character that stays. A later byte
    // is read only while the earlier ones matched, so nothing past the text's NUL is read.
    std::size_t wide = 1;
    if (c == 0xC2) {
      wide = p[1] >= 0x80 && p[1] <= 0x9F ? 2 : 0;
    } else if (c == 0xE2) {
      wide = p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9) ? 3 : 0;
    }
    if (wide == 0) {
      text = stop + 1;
      continue;
    }
    if (stop > run) {
      append(run, static_cast<std::size_t>(stop - run));
    }
    text = stop + wide;
    run = text;
    if (wide > 1) {
      const unsigned code = wide == 2 ? p[1] : 0x2000u | (p[2] == 0xA8 ? 0x28u : 0x29u);
      const char u[6] = {
          '\\', 'u', kHex[code >> 12], kHex[(code >> 8) & 0xF], kHex[(code >> 4) & 0xF], kHex[code & 0xF]};
      append(u, 6);
    } else if (c == '\n') {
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
