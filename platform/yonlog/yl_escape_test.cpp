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

}  // namespace
