#include "server/tav/common/text_xdr.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/tavrpcsvc/xdr/xdr_mem.h"
#include "lib/tavrpcsvc/xdr/xdr_rec.h"

namespace {

std::u16string units(const Kesh::UString& s) { return std::u16string(s.c_str(), s.length()); }

void put_word(std::string& out, uint32_t w) {
  w = htonl(w);
  out.append(reinterpret_cast<const char*>(&w), 4);
}

// Strings of every kind a request carries: empty, padded and unpadded, multi-byte, a zero byte, invalid
// UTF-8 (which decodes to an empty text), and sizes on both sides of the on-stack limit.
std::vector<std::string> sample_strings() {
  std::string mixed;
  while (mixed.size() < 1500) mixed += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  return {"",
          "abc",
          "abcd",
          "abcde",
          "\xC3\xA9t\xC3\xA9",
          "\xF0\x9F\x98\x80",
          std::string("x\0y", 3),
          "\xC3",
          "ok\xED\xA0\x80",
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

void expect_samples(XDR* xdrs, const char* how) {
  uint32_t marker = 0xA5A50000u;
  for (const std::string& s : sample_strings()) {
    Kesh::UString decoded(L"previous");
    ASSERT_TRUE(TavCommon::xdr_ustring(xdrs, &decoded)) << how << " " << s.size();
    EXPECT_EQ(units(decoded), units(Kesh::UString(Kesh::Utf8String(s)))) << how << " " << s.size();
    unsigned word = 0;
    ASSERT_TRUE(xdr_u_int(xdrs, &word)) << how;
    EXPECT_EQ(word, marker++) << how << " " << s.size();
  }
}

struct Feed {
  std::string bytes;
  size_t at = 0;
  size_t piece = 0;
  static int read(void* handle, char* buffer, int length) {
    Feed* f = static_cast<Feed*>(handle);
    size_t n = std::min({static_cast<size_t>(length), f->piece, f->bytes.size() - f->at});
    if (n == 0) return -1;
    std::memcpy(buffer, f->bytes.data() + f->at, n);
    f->at += n;
    return static_cast<int>(n);
  }
  static int write(void*, char*, int length) { return length; }
};

// A record cut into fragments of `fragment` bytes (the last may be shorter).
std::string as_record(const std::string& data, size_t fragment) {
  std::string out;
  for (size_t at = 0; at < data.size(); at += fragment) {
    const size_t n = std::min(fragment, data.size() - at);
    put_word(out, static_cast<uint32_t>(n) | (at + n == data.size() ? 0x80000000u : 0u));
    out += data.substr(at, n);
  }
  return out;
}

// Strings decode alike whether their bytes are read in place from the stream's buffer or copied out of it
// (unaligned memory, a string across a refill of the record stream's buffer or across fragments).
TEST(XdrUStringDecode, InPlaceAndCopiedBytesDecodeAlike) {
  const std::string wire = sample_wire();
  {
    std::vector<int32_t> words(wire.size() / 4 + 1);
    std::memcpy(words.data(), wire.data(), wire.size());
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char*>(words.data()), static_cast<unsigned>(wire.size()),
                  XDR_DECODE);
    expect_samples(&xdrs, "aligned memory");
  }
  {
    std::vector<char> shifted(wire.size() + 1);
    std::memcpy(shifted.data() + 1, wire.data(), wire.size());
    XDR xdrs;
    xdrmem_create(&xdrs, shifted.data() + 1, static_cast<unsigned>(wire.size()), XDR_DECODE);
    expect_samples(&xdrs, "unaligned memory");
  }
  struct RecordCase {
    size_t fragment;
    size_t piece;
    unsigned receive_size;
  };
  for (const RecordCase& c : {RecordCase{wire.size(), 1 << 20, 1 << 16}, RecordCase{wire.size(), 7, 400},
                              RecordCase{13, 1 << 20, 1 << 16}, RecordCase{600, 1 << 20, 400}}) {
    Feed feed;
    feed.bytes = as_record(wire, c.fragment);
    feed.piece = c.piece;
    XDR xdrs;
    ks_xdrrec_create(&xdrs, 400, c.receive_size, &feed, Feed::read, Feed::write);
    xdrs.x_op = XDR_DECODE;
    ASSERT_TRUE(ks_xdrrec_skiprecord(&xdrs));
    const std::string how =
        "record fragment " + std::to_string(c.fragment) + " piece " + std::to_string(c.piece);
    expect_samples(&xdrs, how.c_str());
    XDR_DESTROY(&xdrs);
  }
}

}  // namespace
