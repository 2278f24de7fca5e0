/*
 * Checks the XDR filters against literal wire bytes, then the memory and stdio streams beneath
 * them. One table of cases, each pairing an encoder with its expected bytes and a decoder, drives
 * two tests: one on a word-aligned buffer and one on a buffer shifted by a byte. A second table
 * holds values and inputs that a filter has to turn down. The last two tests work on the streams
 * themselves, covering positions, inline access and the end of the data.
 */
#include "lib/tavrpcsvc/xdr/xdr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lib/tavrpcsvc/xdr/xdr_mem.h"
#include "lib/tavrpcsvc/xdr/xdr_stdio.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One value through a filter: what it encodes to, and whether decoding those bytes gives it back.
struct PrimitiveCase {
  const char *name;
  std::function<bool_t(XDR *)> encode;
  Bytes bytes;
  // Gets a stream that holds exactly the expected bytes, so a decoder that reads too far fails.
  std::function<bool(XDR *)> decodes_back;
};

// Returns the bytes from the start of the buffer up to the stream position, whether or not the
// filter succeeded; its result goes to ok. An encoding has to fit in 256 bytes.
Bytes encode_with(const std::function<bool_t(XDR *)> &filter, bool *ok) {
  alignas(4) char buf[256];
  // The fill exposes skipped bytes: padding that is stepped over but not written would compare as
  // 0xAA instead of 0.
  std::memset(buf, 0xAA, sizeof buf);
  XDR x;
  xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
  *ok = filter(&x);
  return Bytes(buf, buf + XDR_GETPOS(&x));
}

// Builds a new table on every call. Decoders that start from 0 or null do so to catch a filter
// that reports success without storing anything.
std::vector<PrimitiveCase> primitive_cases() {
  return {
      {"int -1",
       [](XDR *x) {
         int v = -1;
         return xdr_int(x, &v);
       },
       {0xFF, 0xFF, 0xFF, 0xFF},
       [](XDR *x) {
         int v = 0;
         return xdr_int(x, &v) && v == -1;
       }},
      {"u_int",
       [](XDR *x) {
         unsigned v = 0x01020304;
         return xdr_u_int(x, &v);
       },
       {1, 2, 3, 4},
       [](XDR *x) {
         unsigned v = 0;
         return xdr_u_int(x, &v) && v == 0x01020304u;
       }},
      {"long -2 is 32 bits",
       [](XDR *x) {
         // Where long has 64 bits it still takes one 4-byte unit, and decoding 0xFFFFFFFE must
         // sign-extend to -2 rather than yield 4294967294.
         long v = -2;
         return xdr_long(x, &v);
       },
       {0xFF, 0xFF, 0xFF, 0xFE},
       [](XDR *x) {
         long v = 0;
         return xdr_long(x, &v) && v == -2;
       }},
      {"u_long max",
       [](XDR *x) {
         // The largest value that fits the unit. Decoding has to zero-extend, since a detour
         // through a signed word would turn it into -1 before widening.
         unsigned long v = 0xFFFFFFFFul;
         return xdr_u_long(x, &v);
       },
       {0xFF, 0xFF, 0xFF, 0xFF},
       [](XDR *x) {
         unsigned long v = 0;
         return xdr_u_long(x, &v) && v == 0xFFFFFFFFul;
       }},
      {"int32_t",
       [](XDR *x) {
         int32_t v = INT32_MIN;
         return xdr_int32_t(x, &v);
       },
       {0x80, 0, 0, 0},
       [](XDR *x) {
         int32_t v = 0;
         return xdr_int32_t(x, &v) && v == INT32_MIN;
       }},
      {"short -2",
       [](XDR *x) {
         short v = -2;
         return xdr_short(x, &v);
       },
       {0xFF, 0xFF, 0xFF, 0xFE},
       [](XDR *x) {
         short v = 0;
         return xdr_short(x, &v) && v == -2;
       }},
      {"u_short",
       [](XDR *x) {
         // The upper half stays zero here, whereas the signed short above fills it with ones.
         unsigned short v = 65535;
         return xdr_u_short(x, &v);
       },
       {0, 0, 0xFF, 0xFF},
       [](XDR *x) {
         unsigned short v = 0;
         return xdr_u_short(x, &v) && v == 65535;
       }},
      {"int16_t",
       [](XDR *x) {
         // -300 is 0xFED4 in 16 bits, and sign extension to 32 bits puts FF FF in front.
         int16_t v = -300;
         return xdr_int16_t(x, &v);
       },
       {0xFF, 0xFF, 0xFE, 0xD4},
       [](XDR *x) {
         int16_t v = 0;
         return xdr_int16_t(x, &v) && v == -300;
       }},
      {"u_int16_t",
       [](XDR *x) {
         uint16_t v = 0x1234;
         return xdr_u_int16_t(x, &v);
       },
       {0, 0, 0x12, 0x34},
       [](XDR *x) {
         uint16_t v = 0;
         return xdr_u_int16_t(x, &v) && v == 0x1234;
       }},
      {"char",
       [](XDR *x) {
         char v = 'A';
         return xdr_char(x, &v);
       },
       {0, 0, 0, 0x41},
       [](XDR *x) {
         char v = 0;
         return xdr_char(x, &v) && v == 'A';
       }},
      {"u_char",
       [](XDR *x) {
         // 200 is above 127, so a path through signed char would send FF FF FF C8 instead of 00 00
         // 00 C8.
         unsigned char v = 200;
         return xdr_u_char(x, &v);
       },
       {0, 0, 0, 0xC8},
       [](XDR *x) {
         unsigned char v = 0;
         return xdr_u_char(x, &v) && v == 200;
       }},
      {"bool 7 encodes as 1",
       [](XDR *x) {
         // The 7 has to be normalised to 1 on the wire, so the decoder expects 1 and not the value
         // that went in.
         bool_t v = 7;
         return xdr_bool(x, &v);
       },
       {0, 0, 0, 1},
       [](XDR *x) {
         bool_t v = 0;
         return xdr_bool(x, &v) && v == 1;
       }},
      {"enum",
       [](XDR *x) {
         enum_t v = 3;
         return xdr_enum(x, &v);
       },
       {0, 0, 0, 3},
       [](XDR *x) {
         enum_t v = 0;
         return xdr_enum(x, &v) && v == 3;
       }},
      {"hyper -2",
       [](XDR *x) {
         long long v = -2;
         return xdr_hyper(x, &v);
       },
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE},
       [](XDR *x) {
         long long v = 0;
         return xdr_hyper(x, &v) && v == -2;
       }},
      {"u_hyper high word first",
       [](XDR *x) {
         // Eight different bytes expose swapped halves: low word first would give 5 6 7 8 1 2 3 4.
         unsigned long long v = 0x0102030405060708ull;
         return xdr_u_hyper(x, &v);
       },
       {1, 2, 3, 4, 5, 6, 7, 8},
       [](XDR *x) {
         unsigned long long v = 0;
         return xdr_u_hyper(x, &v) && v == 0x0102030405060708ull;
       }},
      {"int64_t",
       [](XDR *x) {
         int64_t v = INT64_MIN;
         return xdr_int64_t(x, &v);
       },
       {0x80, 0, 0, 0, 0, 0, 0, 0},
       [](XDR *x) {
         int64_t v = 0;
         return xdr_int64_t(x, &v) && v == INT64_MIN;
       }},
      {"u_int64_t",
       [](XDR *x) {
         uint64_t v = 0xFFFFFFFF00000001ull;
         return xdr_u_int64_t(x, &v);
       },
       {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1},
       [](XDR *x) {
         uint64_t v = 0;
         return xdr_u_int64_t(x, &v) && v == 0xFFFFFFFF00000001ull;
       }},
      {"longlong_t",
       [](XDR *x) {
         long long v = 1;
         return xdr_longlong_t(x, &v);
       },
       {0, 0, 0, 0, 0, 0, 0, 1},
       [](XDR *x) {
         long long v = 0;
         return xdr_longlong_t(x, &v) && v == 1;
       }},
      {"u_longlong_t",
       [](XDR *x) {
         // Only the lowest bit of the high word is set, so dropping that word would decode as 0.
         unsigned long long v = 1ull << 32;
         return xdr_u_longlong_t(x, &v);
       },
       {0, 0, 0, 1, 0, 0, 0, 0},
       [](XDR *x) {
         unsigned long long v = 0;
         return xdr_u_longlong_t(x, &v) && v == 1ull << 32;
       }},
      {"float 1.0",
       [](XDR *x) {
         // 1.0f has sign 0, biased exponent 127 and an empty fraction, which gives 0x3F800000.
         float v = 1.0f;
         return xdr_float(x, &v);
       },
       {0x3F, 0x80, 0, 0},
       [](XDR *x) {
         float v = 0;
         return xdr_float(x, &v) && v == 1.0f;
       }},
      {"double 1.0",
       [](XDR *x) {
         double v = 1.0;
         return xdr_double(x, &v);
       },
       {0x3F, 0xF0, 0, 0, 0, 0, 0, 0},
       [](XDR *x) {
         double v = 0;
         return xdr_double(x, &v) && v == 1.0;
       }},
      {"double -2.5",
       [](XDR *x) {
         // -2.5 is -1.25 times 2: the sign bit, biased exponent 1024 and fraction 0.25 give 0xC004
         // followed by zeros, so sign and fraction are both exercised.
         double v = -2.5;
         return xdr_double(x, &v);
       },
       {0xC0, 0x04, 0, 0, 0, 0, 0, 0},
       [](XDR *x) {
         double v = 0;
         return xdr_double(x, &v) && v == -2.5;
       }},
      {"timeval",
       [](XDR *x) {
         timeval v{5, 7};
         return xdr_timeval(x, &v);
       },
       {0, 0, 0, 5, 0, 0, 0, 7},
       [](XDR *x) {
         timeval v{};
         return xdr_timeval(x, &v) && v.tv_sec == 5 && v.tv_usec == 7;
       }},
      {"opaque 5 pads to 8",
       [](XDR *x) {
         char b[5] = {1, 2, 3, 4, 5};
         return xdr_opaque(x, b, 5);
       },
       {1, 2, 3, 4, 5, 0, 0, 0},
       [](XDR *x) {
         char b[5];
         // The position check proves that decoding also consumes the three pad bytes; otherwise
         // the next item would start at offset 5.
         return xdr_opaque(x, b, 5) && b[4] == 5 && XDR_GETPOS(x) == 8;
       }},
      {"opaque 0 writes nothing",
       [](XDR *x) { return xdr_opaque(x, nullptr, 0); },
       {},
       [](XDR *x) { return xdr_opaque(x, nullptr, 0) == 1; }},
      {"bytes",
       [](XDR *x) {
         // The wire form is a length word, three data bytes and one pad byte, 8 in total; the
         // array's terminator is not sent.
         char b[] = "abc";
         char *p = b;
         unsigned n = 3;
         return xdr_bytes(x, &p, &n, 10);
       },
       {0, 0, 0, 3, 'a', 'b', 'c', 0},
       [](XDR *x) {
         // Starting from null makes the filter allocate the buffer, and the case then owns it.
         char *p = nullptr;
         unsigned n = 0;
         bool ok = xdr_bytes(x, &p, &n, 10) && n == 3 && std::memcmp(p, "abc", 3) == 0;
         std::free(p);
         return ok;
       }},
      {"string",
       [](XDR *x) {
         char b[] = "hello";
         char *p = b;
         return xdr_string(x, &p, 10);
       },
       {0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o', 0, 0, 0},
       [](XDR *x) {
         char *p = nullptr;
         // The && matters: std::string must not be built from p unless decoding succeeded.
         bool ok = xdr_string(x, &p, 10) && std::string(p) == "hello";
         // Releases the string through the filter rather than std::free, which must also reset p
         // to null, as the return value checks.
         xdr_free(reinterpret_cast<xdrproc_t>(xdr_wrapstring), &p);
         return ok && p == nullptr;
       }},
      {"string at its limit",
       [](XDR *x) {
         // Ten characters against a maximum of 10 must pass, so the limit is inclusive. The total
         // is 4 + 10 + 2 pad bytes = 16.
         char b[] = "0123456789";
         char *p = b;
         return xdr_string(x, &p, 10);
       },
       {0, 0, 0, 10, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0},
       [](XDR *x) {
         char *p = nullptr;
         bool ok = xdr_string(x, &p, 10) && std::string(p) == "0123456789";
         std::free(p);
         return ok;
       }},
      {"empty string",
       [](XDR *x) {
         char b[] = "";
         char *p = b;
         return xdr_wrapstring(x, &p);
       },
       {0, 0, 0, 0},
       [](XDR *x) {
         char *p = nullptr;
         // A zero length must still produce an allocated, terminated string, not a null pointer.
         bool ok = xdr_wrapstring(x, &p) && p && *p == 0;
         std::free(p);
         return ok;
       }},
      {"netobj",
       [](XDR *x) {
         char b[] = "xy";
         netobj n{2, b};
         return xdr_netobj(x, &n);
       },
       {0, 0, 0, 2, 'x', 'y', 0, 0},
       [](XDR *x) {
         netobj n{0, nullptr};
         bool ok = xdr_netobj(x, &n) && n.n_len == 2 && n.n_bytes[1] == 'y';
         std::free(n.n_bytes);
         return ok;
       }},
      {"array of ints",
       [](XDR *x) {
         int v[] = {1, -1, 2};
         int *p = v;
         unsigned n = 3;
         // The 5 is the maximum count, not the count sent. The wire holds n = 3 and then three
         // 4-byte elements, 16 bytes in all.
         return xdr_array(x, reinterpret_cast<char **>(&p), &n, 5, sizeof(int), ks_xdrproc(xdr_int));
       },
       {0, 0, 0, 3, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2},
       [](XDR *x) {
         int *p = nullptr;
         unsigned n = 0;
         bool ok = xdr_array(x, reinterpret_cast<char **>(&p), &n, 5, sizeof(int), ks_xdrproc(xdr_int)) &&
                   n == 3 && p[1] == -1;
         std::free(p);
         return ok;
       }},
      {"vector of shorts",
       [](XDR *x) {
         short v[] = {7, 8};
         // No count goes on the wire, because both sides pass the fixed length 2. Each short takes
         // 4 bytes there, while the array in memory advances by sizeof(short).
         return xdr_vector(x, reinterpret_cast<char *>(v), 2, sizeof(short), ks_xdrproc(xdr_short));
       },
       {0, 0, 0, 7, 0, 0, 0, 8},
       [](XDR *x) {
         short v[2] = {0, 0};
         return xdr_vector(x, reinterpret_cast<char *>(v), 2, sizeof(short), ks_xdrproc(xdr_short)) &&
                v[1] == 8;
       }},
      {"null pointer",
       [](XDR *x) {
         int *p = nullptr;
         return xdr_pointer(x, reinterpret_cast<char **>(&p), 4, ks_xdrproc(xdr_int));
       },
       {0, 0, 0, 0},
       [](XDR *x) {
         // The 1 is just a non-null marker: the case passes only if the filter writes null through
         // the pointer's address.
         int *p = reinterpret_cast<int *>(1);
         return xdr_pointer(x, reinterpret_cast<char **>(&p), 4, ks_xdrproc(xdr_int)) && p == nullptr;
       }},
      {"pointer to an int",
       [](XDR *x) {
         int v = 9;
         // A present object is sent as a flag word of 1 followed by the value; the null case above
         // sends the 0 flag alone.
         int *p = &v;
         return xdr_pointer(x, reinterpret_cast<char **>(&p), sizeof(int), ks_xdrproc(xdr_int));
       },
       {0, 0, 0, 1, 0, 0, 0, 9},
       [](XDR *x) {
         int *p = nullptr;
         bool ok =
             xdr_pointer(x, reinterpret_cast<char **>(&p), sizeof(int), ks_xdrproc(xdr_int)) && p && *p == 9;
         // xdr_free hands a filter only the stream and the object, so the lambda supplies the
         // element size and element filter that xdr_reference also needs.
         xdr_free(
             [](XDR *fx, void *obj) {
               return xdr_reference(fx, static_cast<char **>(obj), sizeof(int), ks_xdrproc(xdr_int));
             },
             &p);
         return ok && p == nullptr;
       }},
      {"union arm",
       [](XDR *x) {
         static const xdr_discrim arms[] = {
             {1, ks_xdrproc(xdr_bool)}, {2, ks_xdrproc(xdr_int)}, {0, nullptr}};
         enum_t d = 2;
         int v = 42;
         // Discriminant 2 selects the second arm, so v travels as an int. The entry with a null
         // filter ends the list, and the last argument gives no default arm.
         return xdr_union(x, &d, reinterpret_cast<char *>(&v), arms, nullptr);
       },
       {0, 0, 0, 2, 0, 0, 0, 42},
       [](XDR *x) {
         static const xdr_discrim arms[] = {
             {1, ks_xdrproc(xdr_bool)}, {2, ks_xdrproc(xdr_int)}, {0, nullptr}};
         enum_t d = 0;
         int v = 0;
         return xdr_union(x, &d, reinterpret_cast<char *>(&v), arms, nullptr) && d == 2 && v == 42;
       }},
  };
}

// Encodes each case and compares the bytes, then decodes from the expected bytes rather than from
// the encoder's output, so matching errors in both directions cannot cancel out.
TEST(XdrFilters, EncodeToTheirWireBytesAndDecodeBack) {
  for (const PrimitiveCase &c : primitive_cases()) {
    SCOPED_TRACE(c.name);
    bool ok;
    Bytes got = encode_with(c.encode, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(got, c.bytes);
    alignas(4) char buf[256];
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!c.bytes.empty()) std::memcpy(buf, c.bytes.data(), c.bytes.size());
    XDR x;
    xdrmem_create(&x, buf, static_cast<unsigned>(c.bytes.size()), XDR_DECODE);
    EXPECT_TRUE(c.decodes_back(&x));
    // Nothing may be left over: a decoder that leaves padding unread would pass its own check but
    // fail here.
    EXPECT_EQ(x.x_handy, 0u);
  }
}

TEST(XdrFilters, SameBytesThroughAnUnalignedBuffer) {
  for (const PrimitiveCase &c : primitive_cases()) {
    SCOPED_TRACE(c.name);
    alignas(4) char storage[260];
    // One byte past a 4-byte boundary is misaligned by construction; the 260 bytes of storage
    // leave room for the 256-byte stream after the shift.
    char *odd = storage + 1;
    XDR x;
    xdrmem_create(&x, odd, 256, XDR_ENCODE);
    // An int32_t pointer into this buffer would be misaligned, so inline access must be declined
    // and the filters have to work without it.
    EXPECT_EQ(XDR_INLINE(&x, 4), nullptr);
    // Decoding below reads these same bytes in place, so a failed encode ends the test instead of
    // feeding it leftovers.
    ASSERT_TRUE(c.encode(&x));
    EXPECT_EQ(Bytes(odd, odd + XDR_GETPOS(&x)), c.bytes);
    xdrmem_create(&x, odd, static_cast<unsigned>(c.bytes.size()), XDR_DECODE);
    EXPECT_TRUE(c.decodes_back(&x));
  }
}

// Inputs a filter must refuse, in either direction, without crashing or allocating what the count claims.
struct RefusalCase {
  const char *name;
  xdr_op op;
  Bytes input;  // for decoding
  std::function<bool_t(XDR *)> filter;
};

// Runs each filter once and expects it to return false. The decoding cases free their pointer
// whatever the result, which is harmless while it is still null.
TEST(XdrFilters, RefuseValuesOutsideTheirBounds) {
  const RefusalCase cases[] = {
      {"string longer than max, encode",
       XDR_ENCODE,
       {},
       [](XDR *x) {
         char b[] = "01234567890";
         char *p = b;
         return xdr_string(x, &p, 10);
       }},
      {"string longer than max, decode",
       XDR_DECODE,
       {0, 0, 0, 11, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 0},
       [](XDR *x) {
         char *p = nullptr;
         bool_t r = xdr_string(x, &p, 10);
         std::free(p);
         return r;
       }},
      {"string length of all ones",
       XDR_DECODE,
       {0xFF, 0xFF, 0xFF, 0xFF},
       [](XDR *x) {
         // A length of 0xFFFFFFFF plus one byte for the terminator wraps to 0 in 32 bits, so the
         // size must not be computed blindly.
         char *p = nullptr;
         bool_t r = xdr_wrapstring(x, &p);
         std::free(p);
         return r;
       }},
      {"string longer than the record",
       XDR_DECODE,
       {0x7F, 0xFF, 0xFF, 0xF0, 'a', 'b', 'c', 'd'},
       [](XDR *x) {
         // The length word claims 0x7FFFFFF0 bytes, but only four follow it.
         char *p = nullptr;
         bool_t r = xdr_wrapstring(x, &p);
         std::free(p);
         return r;
       }},
      {"bytes over max",
       XDR_DECODE,
       {0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0},
       [](XDR *x) {
         char *p = nullptr;
         unsigned n;
         bool_t r = xdr_bytes(x, &p, &n, 4);
         std::free(p);
         return r;
       }},
      {"bytes longer than the record",
       XDR_DECODE,
       {0x40, 0, 0, 0, 1, 2, 3, 4},
       [](XDR *x) {
         char *p = nullptr;
         unsigned n;
         // A maximum of ~0u rules nothing out, so the refusal has to come from the data:
         // 0x40000000 bytes are claimed and four are present.
         bool_t r = xdr_bytes(x, &p, &n, ~0u);
         std::free(p);
         return r;
       }},
      {"netobj over 1024",
       XDR_DECODE,
       {0, 0, 4, 1},
       [](XDR *x) {
         // The length 0x401 is 1025, one above the limit.
         netobj n{0, nullptr};
         bool_t r = xdr_netobj(x, &n);
         std::free(n.n_bytes);
         return r;
       }},
      {"array count over max",
       XDR_DECODE,
       {0, 0, 0, 6},
       [](XDR *x) {
         int *p = nullptr;
         unsigned n;
         bool_t r = xdr_array(x, reinterpret_cast<char **>(&p), &n, 5, sizeof(int), ks_xdrproc(xdr_int));
         std::free(p);
         return r;
       }},
      {"array count times size over 32 bits",
       XDR_DECODE,
       {0x40, 0, 0, 0},
       [](XDR *x) {
         double *p = nullptr;
         unsigned n;
         // 0x40000000 elements of 8 bytes make 2 to the 33rd, which is 0 when cut to 32 bits. A
         // wrapped product would look like a tiny allocation.
         bool_t r =
             xdr_array(x, reinterpret_cast<char **>(&p), &n, ~0u, sizeof(double), ks_xdrproc(xdr_double));
         std::free(p);
         return r;
       }},
      {"array count larger than the record holds",
       XDR_DECODE,
       {0x0F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1},
       [](XDR *x) {
         int *p = nullptr;
         unsigned n;
         // 0x0FFFFFFF times 4 is 0x3FFFFFFC, which still fits in 32 bits, so an overflow check
         // alone does not stop it. Only one element follows the count.
         bool_t r = xdr_array(x, reinterpret_cast<char **>(&p), &n, ~0u, sizeof(int), ks_xdrproc(xdr_int));
         std::free(p);
         return r;
       }},
      {"long beyond 32 bits",
       XDR_ENCODE,
       {},
       [](XDR *x) {
         // The low 32 bits are all zero, so silent truncation would send 0. The shift needs a
         // 64-bit long.
         long v = 1L << 40;
         return xdr_long(x, &v);
       }},
      {"negative long beyond 32 bits",
       XDR_ENCODE,
       {},
       [](XDR *x) {
         // The low half is zero here too, so testing only for values that are too large and
         // positive would miss it.
         long v = -(1L << 40);
         return xdr_long(x, &v);
       }},
      {"u_long beyond 32 bits",
       XDR_ENCODE,
       {},
       [](XDR *x) {
         unsigned long v = 1ul << 33;
         return xdr_u_long(x, &v);
       }},
      {"union without its arm",
       XDR_DECODE,
       {0, 0, 0, 9, 0, 0, 0, 1},
       [](XDR *x) {
         // Discriminant 9 matches no arm and there is no default, so the union fails even though
         // another word follows.
         static const xdr_discrim arms[] = {{1, ks_xdrproc(xdr_int)}, {0, nullptr}};
         enum_t d;
         int v;
         return xdr_union(x, &d, reinterpret_cast<char *>(&v), arms, nullptr);
       }},
      {"int past the end",
       XDR_DECODE,
       {0, 0, 1},
       [](XDR *x) {
         int v;
         return xdr_int(x, &v);
       }},
      {"hyper past the end",
       XDR_DECODE,
       {0, 0, 0, 1},
       [](XDR *x) {
         long long v;
         // The first word can be read but the second cannot, and half a value must not count as
         // success.
         return xdr_hyper(x, &v);
       }},
      {"opaque padding past the end",
       XDR_DECODE,
       {1, 2, 3, 4, 5},
       [](XDR *x) {
         char b[5];
         // All five data bytes are there, yet the three pad bytes are missing, and that alone must
         // make it fail.
         return xdr_opaque(x, b, 5);
       }},
  };
  for (const RefusalCase &c : cases) {
    SCOPED_TRACE(c.name);
    alignas(4) char buf[64] = {};
    if (!c.input.empty()) std::memcpy(buf, c.input.data(), c.input.size());
    XDR x;
    // A decoding stream ends where the input ends, although buf is larger. An encoding stream gets
    // all 64 bytes, so a refusal there cannot be due to lack of room.
    xdrmem_create(&x, buf, c.op == XDR_DECODE ? static_cast<unsigned>(c.input.size()) : sizeof buf, c.op);
    EXPECT_FALSE(c.filter(&x));
  }
}

TEST(XdrMemoryStream, PositionsAndInlineStayInsideTheBuffer) {
  alignas(4) char buf[16];
  XDR x;
  xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
  int v = 1;
  EXPECT_TRUE(xdr_int(&x, &v));
  EXPECT_EQ(XDR_GETPOS(&x), 4u);
  // Position 16 is the end of the buffer and a valid place to stand, but the next write has no
  // room; 17 lies outside and is rejected.
  EXPECT_TRUE(XDR_SETPOS(&x, 16));
  EXPECT_FALSE(xdr_int(&x, &v));
  EXPECT_FALSE(XDR_SETPOS(&x, 17));
  EXPECT_TRUE(XDR_SETPOS(&x, 0));
  // Inline access hands out the buffer itself and moves the position past it, so the request for 4
  // more bytes finds nothing left.
  EXPECT_EQ(XDR_INLINE(&x, 16), reinterpret_cast<int32_t *>(buf));
  EXPECT_EQ(XDR_INLINE(&x, 4), nullptr);
}

// Writes a string and a double to a temporary file, then reads them back through a second stream
// on the same FILE.
TEST(XdrStdioStream, WritesAndReadsAFile) {
  FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  XDR x;
  xdrstdio_create(&x, f, XDR_ENCODE);
  char text[] = "file";
  char *p = text;
  double d = 0.5;
  ASSERT_TRUE(xdr_wrapstring(&x, &p));
  ASSERT_TRUE(xdr_double(&x, &d));
  // The string takes 4 length bytes and 4 characters without padding, and the double takes 8,
  // giving 16.
  EXPECT_EQ(XDR_GETPOS(&x), 16u);
  // Destroying the stream flushes but leaves the file open. C requires a flush or a reposition
  // before an update stream switches from writing to reading.
  XDR_DESTROY(&x);
  std::rewind(f);
  xdrstdio_create(&x, f, XDR_DECODE);
  char *back = nullptr;
  double d2 = 0;
  ASSERT_TRUE(xdr_wrapstring(&x, &back));
  ASSERT_TRUE(xdr_double(&x, &d2));
  EXPECT_STREQ(back, "file");
  EXPECT_EQ(d2, 0.5);
  // All 16 bytes have been consumed, so another read must report the end of the file as a failure.
  EXPECT_FALSE(xdr_double(&x, &d2));
  // Offset 8 is the start of the double. The seek also clears the end-of-file state left by the
  // failed read.
  EXPECT_TRUE(XDR_SETPOS(&x, 8));
  int first_word = 0;
  ASSERT_TRUE(xdr_int(&x, &first_word));
  // 0.5 is 0x3FE0000000000000 and its high word comes first, so reading an int there yields
  // 0x3FE00000.
  EXPECT_EQ(first_word, 0x3FE00000);
  std::free(back);
  // This has to precede fclose, because destroying the stream still flushes the FILE.
  XDR_DESTROY(&x);
  std::fclose(f);
}

}  // namespace
