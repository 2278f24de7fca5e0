/*
 * Checks the wire primitives of zrrpc against literal bytes, using XDR streams over memory
 * buffers. Strings go through encode_string and decode_string, one per direction, so that each is
 * compared with fixed bytes and not merely with the other. Booleans and the empty message drive
 * their streams directly.
 */
#include "server/tav/zrrpc/xdr_object.h"

#include "server/tav/zrrpc/zrrpc_test_support.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "lib/pellutil/ustring.h"
#include "lib/pellutil/utf8_string.h"
#include "lib/tavrpcsvc/xdr/xdr_mem.h"

namespace {

using zrrpc_test::XdrWriter;

// Works on a copy because xdr_ustring takes a writable pointer, whatever the direction. The stream
// position after the call is the number of bytes written, which cuts the unused part of the buffer
// off.
std::string encode_string(const Kesh::UString& text) {
  std::vector<char> buffer(4096);
  XDR xdrs;
  xdrmem_create(&xdrs, buffer.data(), static_cast<unsigned>(buffer.size()), XDR_ENCODE);
  Kesh::UString copy = text;
  EXPECT_TRUE(ZrRpc::xdr_ustring(&xdrs, &copy));
  return std::string(buffer.data(), XDR_GETPOS(&xdrs));
}

// The result is returned rather than asserted, so that tests can also expect failure.
bool decode_string(const std::string& bytes, Kesh::UString& text) {
  std::string copy = bytes;
  XDR xdrs;
  xdrmem_create(&xdrs, copy.empty() ? nullptr : &copy[0], static_cast<unsigned>(copy.size()), XDR_DECODE);
  return ZrRpc::xdr_ustring(&xdrs, &text);
}

Kesh::UString from_utf8(const std::string& bytes) { return Kesh::UString(Kesh::Utf8String(bytes)); }

TEST(XdrUString, WireFormIsByteCountUtf8AndPadding) {
  struct Case {
    std::string utf8;
    std::string wire;
  };
  // Wire texts carry explicit lengths because they contain zero bytes. "abcde" takes 4 bytes of
  // count, 5 of text and 3 of padding, 12 in all. The literal after \x08 is split because the
  // letters a to f would otherwise be read as more hex digits.
  const Case cases[] = {
      {"", std::string("\0\0\0\0", 4)},
      {"abc", std::string("\0\0\0\3abc\0", 8)},
      {"abcde", std::string("\0\0\0\5abcde\0\0\0", 12)},
      {"abcdefgh", std::string("\0\0\0\x08"
                               "abcdefgh",
                               12)},
      // U+1F600 outside the Basic Multilingual Plane: four UTF-8 bytes, counted as four.
      {"\xF0\x9F\x98\x80", std::string("\0\0\0\4\xF0\x9F\x98\x80", 8)},
      {"\xC3\xA9t\xC3\xA9", std::string("\0\0\0\5\xC3\xA9t\xC3\xA9\0\0\0", 12)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_string(from_utf8(c.utf8)), c.wire) << c.utf8;
    // Starts with other text to show that decoding replaces the target, even with an empty string.
    Kesh::UString decoded(L"old contents");
    ASSERT_TRUE(decode_string(c.wire, decoded)) << c.utf8;
    EXPECT_EQ(decoded.utf8_str().std_str(), c.utf8);
  }
}

TEST(XdrUString, LongStringsDecodeAlikeOnBothSidesOfTheStackLimit) {
  // The sizes straddle 1024 and add one far above it. Distinct first and last characters would
  // reveal a shifted or truncated text.
  for (size_t size : {1023u, 1024u, 1025u, 70000u}) {
    std::string text(size, 'x');
    text[0] = 'a';
    text[size - 1] = 'z';
    Kesh::UString decoded;
    ASSERT_TRUE(decode_string(XdrWriter().string(text).bytes(), decoded)) << size;
    EXPECT_EQ(decoded.utf8_str().std_str(), text) << size;
  }
}

TEST(XdrUString, CountsBeyondTheDataFailAndKeepTheTarget) {
  // Counts larger than the data that follows, and last a stream too short for the count itself.
  // 0xFFFFFFFF would wrap to 0 if rounded up to a multiple of four in 32 bits.
  const std::string cases[] = {
      XdrWriter().u32(5).raw("abc").bytes(),
      XdrWriter().u32(2000).raw(std::string(100, 'x')).bytes(),
      XdrWriter().u32(0xFFFFFFFFu).bytes(),
      std::string("\0\0", 2),
  };
  for (const std::string& wire : cases) {
    Kesh::UString target(L"kept");
    EXPECT_FALSE(decode_string(wire, target));
    EXPECT_EQ(target.utf8_str().std_str(), "kept");
  }
}

TEST(XdrCppBool, AnyNonZeroIsTrueAndTrueTravelsAsOne) {
  struct Case {
    uint32_t wire;
    bool value;
  };
  for (const Case& c : {Case{0, false}, Case{1, true}, Case{7, true}}) {
    std::string bytes = XdrWriter().u32(c.wire).bytes();
    XDR xdrs;
    xdrmem_create(&xdrs, &bytes[0], 4, XDR_DECODE);
    // Starts as the opposite of the expected value, so a decoder that stored nothing would fail.
    bool value = !c.value;
    ASSERT_TRUE(ZrRpc::xdr_cpp_bool(&xdrs, &value));
    EXPECT_EQ(value, c.value) << c.wire;
  }
  bool value = true;
  char buffer[4];
  XDR xdrs;
  xdrmem_create(&xdrs, buffer, 4, XDR_ENCODE);
  ASSERT_TRUE(ZrRpc::xdr_cpp_bool(&xdrs, &value));
  EXPECT_EQ(std::string(buffer, 4), std::string("\0\0\0\1", 4));
}

TEST(XdrVoidObject, ReadsAndWritesNothing) {
  ZrRpc::XdrVoid nothing;
  char buffer[4];
  for (xdr_op op : {XDR_ENCODE, XDR_DECODE, XDR_FREE}) {
    XDR xdrs;
    // The stream has a length of 0, leaving no room for even one byte in any of the three
    // operations.
    xdrmem_create(&xdrs, buffer, 0, op);
    EXPECT_TRUE(nothing.xdr(&xdrs));
    EXPECT_EQ(XDR_GETPOS(&xdrs), 0u);
  }
}

}  // namespace
