/*
 * Checks 128-bit ids through their text forms, ordering, hash, conversions and wide streams. Tests
 * that need a known layout build ids from four words or from fixed digits; others take a fresh id
 * from gen, so they must hold for whatever bytes it yields. The ordering test also ties == and !=
 * to operator<, on which the set in the last test depends.
 */
#include "lib/pellutil/oid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <set>
#include <sstream>
#include <string>

#include "platform/tbs/tbs_types.h"

namespace {

using Kesh::Oid;

const char k_dense[] = "0123456789abcdef0011223344556677";

// Sets the words directly, without going through text, so the expected values do not depend on the
// host's byte order.
Oid words(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3) {
  return Oid(Oid::bits_t{{w0, w1, w2, w3}});
}

TEST(Oid, NilHasThirtyTwoZeroDigits) {
  Oid nil;
  EXPECT_TRUE(nil.is_nil());
  EXPECT_EQ(nil.dense_std_str(), std::string(32, '0'));
  // A bit in the last word alone is enough to make an id non-nil.
  EXPECT_FALSE(words(0, 0, 0, 1).is_nil());
}

TEST(Oid, TextFormsRoundTrip) {
  Oid id = Oid::from_string(k_dense);
  // Both parsers must take each spelling, narrow or wide.
  for (const std::string& text :
       {id.std_str(true), id.std_str(false), std::string("01234567-89ab-cdef-0011-223344556677")}) {
    EXPECT_EQ(Oid::from_string(text), id) << text;
    EXPECT_EQ(Oid::from_dense_string(text), id) << text;
    Kesh::UString wide(Kesh::Utf8String{text});
    EXPECT_EQ(Oid::from_string(wide), id) << text;
    EXPECT_EQ(Oid::from_dense_string(wide), id) << text;
  }
  EXPECT_EQ(id.dense_str().utf8_str().std_str(), k_dense);
  EXPECT_EQ(id.str().utf8_str().std_str(), "01234567.89abcdef.0011.22:33:44:55:66:77");
}

struct OrderCase {
  const char* name;
  Oid a, b;
  bool a_before_b, b_before_a;
};

// A signed comparison would put 0x80000000 before 0x7fffffff. In the byte 15 case, word 3 is
// 0x01665544 against 0x80665544.
TEST(Oid, OrdersByUnsignedWordsFromTheFirst) {
  const OrderCase cases[] = {
      {"equal", words(1, 2, 3, 4), words(1, 2, 3, 4), false, false},
      {"word 0 decides", words(1, 9, 9, 9), words(2, 0, 0, 0), true, false},
      {"word 1 decides when word 0 is equal", words(5, 1, 9, 9), words(5, 2, 0, 0), true, false},
      {"word 3 decides last", words(5, 5, 5, 1), words(5, 5, 5, 2), true, false},
      {"top bit of word 0 orders after every id without it", words(0x7fffffff, ~0u, ~0u, ~0u),
       words(0x80000000u, 0, 0, 0), true, false},
      {"ids differing only in byte 15 order by it as unsigned",
       Oid::from_string("0123456789abcdef0011223344556601"),
       Oid::from_string("0123456789abcdef0011223344556680"), true, false},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a < c.b, c.a_before_b);
    EXPECT_EQ(c.b < c.a, c.b_before_a);
    EXPECT_EQ(c.a == c.b, !c.a_before_b && !c.b_before_a);
    EXPECT_EQ(c.a != c.b, c.a_before_b || c.b_before_a);
  }
  // Byte 15 is the top byte of word 3 in the host's (little-endian) order.
  EXPECT_EQ(Oid::from_string("0123456789abcdef0011223344556680").bits().word[3] >> 24, 0x80u);
}

// 1 ^ 2 ^ 4 ^ 8 is 15, and equal words cancel in pairs, so the non-nil id (7, 7, 3, 3) hashes to
// 0. The result is a signed 32-bit value, hence the minimum for a lone top bit.
TEST(Oid, HashIsTheXorOfTheWords) {
  EXPECT_EQ(words(1, 2, 4, 8).hash(), 15);
  EXPECT_EQ(words(0x80000000u, 0, 0, 0).hash(), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(words(7, 7, 3, 3).hash(), 0);
}

TEST(Oid, ConversionsKeepEveryByte) {
  Oid id = Oid::gen();
  tbs_oid_s object = id;
  tbs_uuid_s record = id;
  Kesh::Uuid uuid = id.uuid();
  EXPECT_EQ(std::memcmp(&object, &id.bits(), 16), 0);
  EXPECT_EQ(std::memcmp(&record, &id.bits(), 16), 0);
  EXPECT_EQ(std::memcmp(&uuid, &id.bits(), 16), 0);
  EXPECT_EQ(Oid(object), id);
  EXPECT_EQ(Oid(record), id);
  EXPECT_EQ(Oid(uuid), id);
  EXPECT_EQ(uuid.std_str(true), id.dense_std_str());
  Oid copy;
  copy = id.bits();
  EXPECT_EQ(copy, id);
  // bits() on a non-const id refers to the id's own storage, so one flipped bit changes the id.
  copy.bits().word[2] ^= 1;
  EXPECT_NE(copy, id);
}

TEST(Oid, WideStreamsWriteDottedAndReadBack) {
  Oid id = Oid::gen();
  std::wostringstream out;
  out << id;
  EXPECT_EQ(Kesh::UString(out.str()).utf8_str().std_str(), id.std_str(false));

  std::wistringstream exact(out.str());  // ends right after the word
  Oid read;
  exact >> read;
  EXPECT_FALSE(exact.fail());
  EXPECT_EQ(read, id);

  std::wistringstream two(L"  " + out.str() + L" nonsense");
  // The non-nil start value shows whether the failed extraction touched it.
  Oid first, second = words(1, 2, 3, 4);
  two >> first >> second;
  EXPECT_EQ(first, id);
  EXPECT_TRUE(two.fail());
  EXPECT_EQ(second, words(1, 2, 3, 4)) << "a failed read keeps the old value";
}

// The set drops repeated ids, so a single repeat would leave its size below 100000.
TEST(Oid, GeneratedIdsAreAllDistinct) {
  std::set<Oid> seen;
  for (int i = 0; i < 100000; ++i) seen.insert(Oid::gen());
  EXPECT_EQ(seen.size(), 100000u);
  EXPECT_EQ(seen.count(Oid()), 0u);
}

}  // namespace
