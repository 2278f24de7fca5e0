#include "server/tav/common/text_xdr.h"

#include "server/tav/common/xdr_stream_test_support.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using tavcommon_test::MemoryKind;
using tavcommon_test::MemoryStream;
using tavcommon_test::put_word;
using tavcommon_test::RecordStream;

// Strings of every kind a request carries: empty, padded and unpadded, multi-byte, and sizes on both sides
// of the on-stack limit.
std::vector<std::string> sample_strings() {
  std::string mixed;
  while (mixed.size() < 1500) mixed += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  return {"",
          "abc",
          "abcd",
          "abcde",
          "\xC3\xA9t\xC3\xA9",
          "\xF0\x9F\x98\x80",
          std::string(1023, 'x'),
          std::string(1024, 'y'),
          std::string(1025, 'z'),
          mixed};
}

// Each sample string followed by a marker word, so that a string that took too few or too many bytes shows.
std::string sample_wire() {
  std::string wire;
  uint32_t marker = 0xA5A50000u;
  for (const std::string& s : sample_strings()) {
    put_word(wire, static_cast<uint32_t>(s.size()));
    wire += s;
    wire.append((4 - s.size() % 4) % 4, '\0');
    put_word(wire, marker++);
  }
  return wire;
}

// Decodes a string as a UString or as its UTF-8 bytes (xdr_utf8_text), answering its UTF-8 either way.
bool decode_text(XDR* xdrs, bool as_bytes, std::string* utf8) {
  if (as_bytes) {
    *utf8 = "previous";
    return TavCommon::xdr_utf8_text(xdrs, utf8);
  }
  Kesh::UString decoded(L"previous");
  const bool_t ok = TavCommon::xdr_ustring(xdrs, &decoded);
  *utf8 = decoded.utf8_str().std_str();
  return ok;
}

void expect_samples(XDR* xdrs, const char* how, bool as_bytes) {
  uint32_t marker = 0xA5A50000u;
  for (const std::string& s : sample_strings()) {
    std::string decoded;
    ASSERT_TRUE(decode_text(xdrs, as_bytes, &decoded)) << how << " " << s.size();
    EXPECT_EQ(decoded, s) << how << " " << s.size();
    unsigned word = 0;
    ASSERT_TRUE(xdr_u_int(xdrs, &word)) << how;
    EXPECT_EQ(word, marker++) << how << " " << s.size();
  }
}

// Strings decode alike whether their bytes are read in place from the stream's buffer or copied out of it
// (unaligned memory, a string across a refill of the record stream's buffer or across fragments), as a
// UString or kept as their bytes.
TEST(XdrUStringDecode, InPlaceAndCopiedBytesDecodeAlike) {
  const std::string wire = sample_wire();
  for (bool as_bytes : {false, true}) {
    for (MemoryKind kind : {MemoryKind::kAligned, MemoryKind::kShifted, MemoryKind::kWordByWord}) {
      MemoryStream stream(wire, kind);
      expect_samples(stream.xdrs(), tavcommon_test::kind_name(kind), as_bytes);
    }
  }
  struct RecordCase {
    size_t fragment;
    size_t piece;
    unsigned receive_size;
  };
  for (const RecordCase& c : {RecordCase{wire.size(), 1 << 20, 1 << 16}, RecordCase{wire.size(), 7, 400},
                              RecordCase{13, 1 << 20, 1 << 16}, RecordCase{600, 1 << 20, 400}}) {
    for (bool as_bytes : {false, true}) {
      RecordStream stream(wire, c.fragment, c.piece, c.receive_size);
      ASSERT_TRUE(stream.started());
      const std::string how =
          "record fragment " + std::to_string(c.fragment) + " piece " + std::to_string(c.piece);
      expect_samples(stream.xdrs(), how.c_str(), as_bytes);
    }
  }
}

// A text holding a zero byte, or bytes that are not UTF-8, fails the decoding however its bytes are read:
// the request is refused rather than cut at the zero byte or emptied.
TEST(XdrUStringDecode, TextsWithAZeroByteOrBytesThatAreNotUtf8AreRefused) {
  std::string long_tail(1100, 'q');
  const std::string refused[] = {
      std::string("\0", 1),
      std::string("REL2\0junk", 9),
      std::string("abc\0", 4),
      "a\xFF\xFE"
      "b",
      "\xC3",
      "ok\xED\xA0\x80",
      "\xC0\xAF",
      "\xF4\x90\x80\x80",
      std::string(1023, 'x') + "\x80",
      long_tail + std::string("\0", 1) + "z",
      "\xC3\xA9" + long_tail + "\xFF",
  };
  for (const std::string& text : refused) {
    std::string wire;
    put_word(wire, static_cast<uint32_t>(text.size()));
    wire += text;
    wire.append((4 - text.size() % 4) % 4, '\0');
    for (bool as_bytes : {false, true}) {
      std::string decoded;
      for (MemoryKind kind : {MemoryKind::kAligned, MemoryKind::kShifted, MemoryKind::kWordByWord}) {
        MemoryStream stream(wire, kind);
        EXPECT_FALSE(decode_text(stream.xdrs(), as_bytes, &decoded))
            << tavcommon_test::kind_name(kind) << " " << text.size() << " as bytes " << as_bytes;
      }
      RecordStream stream(wire, 13, 7, 400);
      ASSERT_TRUE(stream.started());
      EXPECT_FALSE(decode_text(stream.xdrs(), as_bytes, &decoded))
          << "record " << text.size() << " as bytes " << as_bytes;
    }
  }
}

}  // namespace
