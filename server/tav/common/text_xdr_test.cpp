// Strings on the wire: the encoder writes each string as its UString::utf8_str bytes after their count,
// padded to four bytes, straight from the UTF-16 units.
#include "server/tav/common/text_xdr.h"

#include <arpa/inet.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/tavrpcsvc/xdr_mem.h"

namespace {

// The count, the bytes and zero padding, built by the test.
std::string wire_string(const std::string& bytes) {
  const std::uint32_t count = htonl(static_cast<std::uint32_t>(bytes.size()));
  std::string wire(reinterpret_cast<const char*>(&count), 4);
  wire += bytes;
  wire.append((4 - bytes.size() % 4) % 4, '\0');
  return wire;
}

// What the encoder puts into a memory stream of `room` bytes; empty when it fails.
std::string encoded(Kesh::UString text, unsigned room, bool& ok) {
  std::vector<char> buffer(room + 1);
  XDR xdrs;
  xdrmem_create(&xdrs, buffer.data(), room, XDR_ENCODE);
  ok = TavCommon::xdr_ustring(&xdrs, &text) != 0;
  return std::string(buffer.data(), ok ? XDR_GETPOS(&xdrs) : 0);
}

std::string repeated(const std::string& bytes, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) {
    text += bytes;
  }
  return text;
}

Kesh::UString units(const std::u16string& text) {
  Kesh::UString s;
  for (char16_t unit : text) {
    s.push_back(unit);
  }
  return s;
}

TEST(TextXdr, EncodesTheUtf8BytesOfEachText) {
  struct Case {
    const char* what;
    std::u16string text;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", u"", ""},
      {"one byte, three of padding", u"a", "a"},
      {"four bytes, no padding", u"abcd", "abcd"},
      {"two-byte characters", u"D\u00e9j\u00e0", "D\xC3\xA9j\xC3\xA0"},
      {"a pair", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {"a lone surrogate gives no bytes", {u'a', 0xD800, u'b'}, ""},
      {"stops before U+0000", {u'a', u'b', 0, u'c'}, "ab"},
      {"512 units of three bytes", std::u16string(512, u'\u20ac'), repeated("\xE2\x82\xAC", 512)},
      {"513 units of three bytes", std::u16string(513, u'\u20ac'), repeated("\xE2\x82\xAC", 513)},
      {"5000 units", std::u16string(5000, u'x'), std::string(5000, 'x')},
  };
  for (const Case& c : cases) {
    const Kesh::UString text = units(c.text);
    ASSERT_EQ(text.utf8_str().std_str(), c.bytes) << c.what;
    bool ok = false;
    EXPECT_EQ(encoded(text, 20000, ok), wire_string(c.bytes)) << c.what;
    EXPECT_TRUE(ok) << c.what;
  }
}

TEST(TextXdr, AStreamWithoutRoomForTheWholeStringRefusesIt) {
  bool ok = true;
  encoded(units(u"abcde"), 8, ok);
  EXPECT_FALSE(ok);
  encoded(units(u"abcde"), 12, ok);
  EXPECT_TRUE(ok);
}

}  // namespace
