#include "platform/yonlog/yl_escape.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// The escaping rule written out byte by byte, to hold the scanning version to.
std::string escaped_one_by_one(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    const unsigned char after = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
    if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04X", next);
      out += u;
      ++i;
    } else if (c == 0xE2 && next == 0x80 && (after == 0xA8 || after == 0xA9)) {
      out += after == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else if (c == '\n') {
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
// byte-wise tail, among plain ASCII, other UTF-8 and stray bytes above 0x7F (which are never escaped),
// and among the pieces of the escaped UTF-8 characters.
TEST(LogEscape, EveryByteAtEveryPlaceEscapesAsTheRuleSays) {
  for (const std::string& filler : {std::string("abcdefghij"), std::string("\xC3\xA9\xE2\x82\xAC\xFF\x80"),
                                    std::string("\xC2\x85\xE2\x80\xA8\xC2\xA0\xE2\x80\xAA\xC2")}) {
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

// The scan for the first byte to escape or the end, from every start within two 16-byte blocks, over texts
// that end or meet a byte to escape at every place within three blocks.
TEST(LogEscape, TheScanStopsAtTheFirstEscapeOrTheEndFromAnyStart) {
  alignas(64) char buffer[160];
  for (std::size_t start = 0; start < 32; ++start) {
    for (std::size_t length = 0; length <= 48; ++length) {
      for (const char stop : {'\0', '\x01', '\n', '\x1F', '\x7F', '\\'}) {
        std::memset(buffer, 'a', sizeof buffer);
        buffer[start + length] = stop;
        buffer[start + length + 5] = '\0';
        // Bytes to escape before the start are not the text's.
        if (start > 0) buffer[start - 1] = '\n';
        const char* got = Log::find_escape_or_end(buffer + start);
        ASSERT_EQ(got - buffer, static_cast<long>(start + length))
            << "start " << start << " length " << length << " stop " << int(stop);
      }
    }
  }
}

// A text that ends at the last byte of a page followed by one that cannot be read: the scan reads nothing
// past the page.
TEST(LogEscape, TheScanNeverReadsIntoTheNextPage) {
  const long page = sysconf(_SC_PAGESIZE);
  char* pages = static_cast<char*>(mmap(nullptr, 2 * static_cast<std::size_t>(page), PROT_READ | PROT_WRITE,
                                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  ASSERT_EQ(mprotect(pages + page, static_cast<std::size_t>(page), PROT_NONE), 0);
  std::memset(pages, 'a', static_cast<std::size_t>(page));
  pages[page - 1] = '\0';
  for (long from = 1; from <= 40; ++from) {
    EXPECT_EQ(Log::find_escape_or_end(pages + page - from), pages + page - 1) << from;
    std::string out;
    Log::append_escaped(out, pages + page - from);
    EXPECT_EQ(out, std::string(static_cast<std::size_t>(from - 1), 'a'));
  }
  munmap(pages, 2 * static_cast<std::size_t>(page));
}

// The characters readers take for line ends or terminal controls besides the ASCII ones, beside their
// harmless neighbours.
TEST(LogEscape, UnicodeLineEndsAndC1ControlsAreEscaped) {
  const struct {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"a\xC2\x85z", "a\\u0085z"},                                  // next line
      {"a\xE2\x80\xA8z", "a\\u2028z"},                              // line separator
      {"a\xE2\x80\xA9z", "a\\u2029z"},                              // paragraph separator
      {"\xC2\x80\xC2\x9B[2J\xC2\x9F", "\\u0080\\u009B[2J\\u009F"},  // C1 controls
      {"\xC2\xA0\xC2\xA9\xE2\x80\xA7\xE2\x80\xAA",
       "\xC2\xA0\xC2\xA9\xE2\x80\xA7\xE2\x80\xAA"},  // not controls
      {"\xC2", "\xC2"},                              // cut short
      {"\xE2\x80", "\xE2\x80"},
  };
  for (const auto& c : cases) {
    std::string out;
    Log::append_escaped(out, c.text);
    EXPECT_EQ(out, c.escaped) << c.text;
  }
}

}  // namespace
