#include "platform/yonlog/yl_escape.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The escaping rule written out byte by byte, to hold the scanning version to.
std::string escaped_one_by_one(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Every byte value at every place of texts long enough to take the eight-byte steps and the
// byte-wise tail, among plain ASCII and bytes above 0x7F (which are never escaped).
TEST(LogEscape, EveryByteAtEveryPlaceEscapesAsTheRuleSays) {
  for (const std::string& filler : {std::string("abcdefghij"), std::string("\xC3\xA9\xE2\x82\xAC\xFF\x80")}) {
    for (size_t length : {1u, 7u, 8u, 15u, 16u, 17u, 31u, 40u}) {
      std::string base;
      while (base.size() < length) base += filler;
      base.resize(length);
      for (size_t at = 0; at < length; ++at) {
        for (int c = 1; c < 256; ++c) {
          std::string text = base;
          text[at] = static_cast<char>(c);
          std::string out;
          Log::append_escaped(out, text.c_str());
          ASSERT_EQ(out, escaped_one_by_one(text)) << "byte " << c << " at " << at << " of " << length;
        }
      }
    }
  }
}

}  // namespace
