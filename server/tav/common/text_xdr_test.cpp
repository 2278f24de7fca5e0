// Strings on the wire: the encoder writes each string as its UString::utf8_str bytes after their count,
// padded to four bytes, straight from the UTF-16 units.
#include "server/tav/common/text_xdr.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/tavrpcsvc/xdr/xdr_mem.h"
#include "lib/tavrpcsvc/xdr/xdr_rec.h"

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

// What an encoder of units puts into a memory stream whose bytes were all 0x7E before: padding shows as
// written.
template <typename Encode>
std::string encoded_units(Encode encode, const std::u16string& text) {
  std::vector<char> buffer(20000, '\x7E');
  XDR xdrs;
  xdrmem_create(&xdrs, buffer.data(), static_cast<unsigned>(buffer.size()), XDR_ENCODE);
  if (!encode(&xdrs, text.data(), text.size())) {
    return "refused";
  }
  return std::string(buffer.data(), XDR_GETPOS(&xdrs));
}

// The units before a U+0000 are encoded as xdr_put_utf16 encodes them alone, whatever follows the U+0000.
TEST(TextXdr, EncodesTheUnitsBeforeTheFirstZero) {
  struct Case {
    const char* what;
    std::u16string text;
    std::string bytes;        // xdr_put_utf16
    std::string before_zero;  // xdr_put_utf16_before_zero
  };
  const std::u16string zero(1, u'\0');
  const Case cases[] = {
      {"empty", u"", "", ""},
      {"no zero, two of padding", u"Defect/DEFCT01", "Defect/DEFCT01", "Defect/DEFCT01"},
      {"stops before U+0000", u"ab" + zero + u"c", "ab", "ab"},
      {"lone surrogate after U+0000", u"abc" + zero + u"\xD800", "", "abc"},
      {"lone surrogate before U+0000", u"a\xDC00" + zero, "", ""},
      {"two-byte characters before U+0000", u"D\u00e9j\u00e0" + zero + u"x", "D\xC3\xA9j\xC3\xA0",
       "D\xC3\xA9j\xC3\xA0"},
      {"513 units of three bytes", std::u16string(513, u'\u20ac'), repeated("\xE2\x82\xAC", 513),
       repeated("\xE2\x82\xAC", 513)},
      {"U+0000 after 600 units", std::u16string(600, u'x') + zero + u"\xD800", "", std::string(600, 'x')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encoded_units(TavCommon::xdr_put_utf16, c.text), wire_string(c.bytes)) << c.what;
    EXPECT_EQ(encoded_units(TavCommon::xdr_put_utf16_before_zero, c.text), wire_string(c.before_zero))
        << c.what;
  }
}

// What xdr_put_utf8_before_zero puts into a record stream whose 128-byte buffer already holds `before`
// bytes, the record marks taken out: a string that does not fit where it starts goes out in pieces.
std::string encoded_in_record(const std::string& bytes, size_t before) {
  struct Sink {
    std::string out;
    static int write(void* sink, char* data, int length) {
      static_cast<Sink*>(sink)->out.append(data, static_cast<size_t>(length));
      return length;
    }
  } sink;
  XDR xdrs;
  ks_xdrrec_create(&xdrs, 128, 128, &sink, nullptr, Sink::write);
  xdrs.x_op = XDR_ENCODE;
  const std::string prefix(before, 'p');
  bool ok = XDR_PUTBYTES(&xdrs, prefix.data(), static_cast<unsigned>(before)) &&
            TavCommon::xdr_put_utf8_before_zero(&xdrs, bytes.data(), bytes.size()) &&
            ks_xdrrec_endofrecord(&xdrs, 1);
  XDR_DESTROY(&xdrs);
  if (!ok) {
    return "refused";
  }
  std::string body;
  for (size_t at = 0; at + 4 <= sink.out.size();) {
    std::uint32_t mark = 0;
    std::memcpy(&mark, sink.out.data() + at, 4);
    const size_t length = ntohl(mark) & 0x7FFFFFFFu;
    body += sink.out.substr(at + 4, length);
    at += 4 + length;
  }
  return body.substr(before);
}

// UTF-8 bytes go out as the string they spell would: the same count, bytes and padding as the encoder of
// its units writes, up to the first zero byte, whether the stream takes them in place or in pieces.
TEST(TextXdr, Utf8BytesGoOutAsTheirTextWould) {
  struct Case {
    const char* what;
    std::string bytes;
    std::u16string text;
    std::string sent;
  };
  const Case cases[] = {
      {"empty", "", u"", ""},
      {"one byte, three of padding", "a", u"a", "a"},
      {"four bytes, no padding", "abcd", u"abcd", "abcd"},
      {"two-byte characters and a pair",
       "D\xC3\xA9\xF0\x9F\x98\x80",
       {u'D', 0xE9, 0xD83D, 0xDE00},
       "D\xC3\xA9\xF0\x9F\x98\x80"},
      {"stops before a zero byte", std::string("ab\0c", 4), {u'a', u'b', 0, u'c'}, "ab"},
      {"a zero byte first", std::string("\0abc", 4), {0, u'a', u'b', u'c'}, ""},
      {"longer than the stream's buffer", std::string(300, 'x'), std::u16string(300, u'x'),
       std::string(300, 'x')},
  };
  for (const Case& c : cases) {
    const std::string wire = wire_string(c.sent);
    EXPECT_EQ(encoded_units(TavCommon::xdr_put_utf16_before_zero, c.text), wire) << c.what;
    std::vector<char> buffer(20000, '\x7E');
    XDR xdrs;
    xdrmem_create(&xdrs, buffer.data(), static_cast<unsigned>(buffer.size()), XDR_ENCODE);
    ASSERT_TRUE(TavCommon::xdr_put_utf8_before_zero(&xdrs, c.bytes.data(), c.bytes.size())) << c.what;
    EXPECT_EQ(std::string(buffer.data(), XDR_GETPOS(&xdrs)), wire) << c.what;
    for (size_t before : {0, 100, 123}) {
      EXPECT_EQ(encoded_in_record(c.bytes, before), wire) << c.what << " after " << before << " bytes";
    }
  }
  // A memory stream without room for the whole string refuses it.
  std::vector<char> small(8);
  XDR xdrs;
  xdrmem_create(&xdrs, small.data(), static_cast<unsigned>(small.size()), XDR_ENCODE);
  EXPECT_FALSE(TavCommon::xdr_put_utf8_before_zero(&xdrs, "abcde", 5));
}

TEST(TextXdr, AStreamWithoutRoomForTheWholeStringRefusesIt) {
  bool ok = true;
  encoded(units(u"abcde"), 8, ok);
  EXPECT_FALSE(ok);
  encoded(units(u"abcde"), 12, ok);
  EXPECT_TRUE(ok);
}

}  // namespace
