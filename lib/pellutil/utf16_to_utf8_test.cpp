/*
 * Tests the UTF-16 to UTF-8 converter in two ways: tables of inputs with their bytes written out,
 * and random texts whose answer comes from UString::utf8_str. Small helpers turn each conversion
 * into a std::string, so a comparison covers length and content together. The random generators
 * start from fixed seeds, so a failing round comes up again when the test is rerun with the same
 * build.
 */
#include "lib/pellutil/utf16_to_utf8.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/pellutil/ustring.h"

namespace {

// The extra byte keeps the buffer non-empty for an empty text. The non-zero fill makes a byte that
// is counted but never written show up in the comparison.
std::string convert(const std::u16string& units) {
  std::vector<char> out(Kesh::utf8_capacity_for(units.size()) + 1, '\x7E');
  const std::size_t n = Kesh::utf16_to_utf8(units.data(), units.size(), out.data());
  EXPECT_LE(n, Kesh::utf8_capacity_for(units.size()));
  return std::string(out.data(), n);
}

std::string convert_before_zero(const std::u16string& units) {
  std::vector<char> out(Kesh::utf8_capacity_for(units.size()) + 1, '\x7E');
  return std::string(out.data(), Kesh::utf16_to_utf8_before_zero(units.data(), units.size(), out.data()));
}

// What UString::utf8_str gives of the same units, zero units included.
std::string through_ustring(const std::u16string& units) {
  Kesh::UString text;
  for (char16_t unit : units) {
    text.push_back(unit);
  }
  return text.utf8_str().std_str();
}

TEST(Utf16ToUtf8, WritesTheBytesOfEachCase) {
  struct Case {
    const char* what;
    std::u16string units;
    std::string bytes;
  };
  // Units are given as lists where a zero occurs, since a literal converted from a pointer would
  // end there. The pair 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, hence F0 9F
  // 98 80. Its expected text is split before "b" because \x80b would read as one hex escape.
  const Case cases[] = {
      {"empty", u"", ""},
      {"ASCII", u"Defect/DEFCT00000001", "Defect/DEFCT00000001"},
      {"two-byte edges", {0x80, 0x7FF}, "\xC2\x80\xDF\xBF"},
      {"three-byte edges",
       {0x800, 0xD7FF, 0xE000, 0xFFFD},
       "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD"},
      {"noncharacters pass", {0xFFFE, 0xFFFF}, "\xEF\xBF\xBE\xEF\xBF\xBF"},
      {"first pair", {0xD800, 0xDC00}, "\xF0\x90\x80\x80"},
      {"last pair", {0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
      {"pair between text",
       {u'a', 0xD83D, 0xDE00, u'b'},
       "a\xF0\x9F\x98\x80"
       "b"},
      {"lone lead", {u'a', 0xD800, u'b'}, ""},
      {"lone lead at the end", {u'a', 0xDBFF}, ""},
      {"lone trail", {u'a', 0xDC00}, ""},
      {"trail before lead", {0xDC00, 0xD800}, ""},
      {"two leads", {0xD800, 0xD800, 0xDC00}, ""},
      {"stops before U+0000", {u'a', u'b', 0, u'c'}, "ab"},
      {"U+0000 first", {0, u'c'}, ""},
      {"lone surrogate after U+0000", {u'a', 0, 0xD800}, ""},
      {"pair after U+0000", {u'a', 0, 0xD800, 0xDC00}, "a"},
      {"lead just before U+0000", {u'a', 0xD800, 0}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convert(c.units), c.bytes) << c.what;
    EXPECT_EQ(Kesh::utf16_to_utf8_string(c.units.data(), c.units.size()), c.bytes) << c.what;
    // Holding UString to the same table shows that the reference used by the random tests agrees
    // with the written bytes.
    EXPECT_EQ(through_ustring(c.units), c.bytes) << c.what;
  }
}

// Random texts over the units where the forms change agree with UString::utf8_str byte for byte.
TEST(Utf16ToUtf8, AgreesWithUStringOnRandomTexts) {
  const char16_t alphabet[] = {0,      u'a',   0x7F,   0x80,   0x7FF,  0x800,  0xD7FF, 0xD800,
                               0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFE, 0xFFFF, 0x00E9};
  std::mt19937 random(20);
  std::uniform_int_distribution<std::size_t> length(0, 12);
  // Both bounds are inclusive, so the 16 entries need picks from 0 to 15.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet / sizeof *alphabet - 1);
  for (int round = 0; round < 20000; ++round) {
    std::u16string units(length(random), u'\0');
    for (char16_t& unit : units) {
      unit = alphabet[pick(random)];
    }
    ASSERT_EQ(convert(units), through_ustring(units)) << "round " << round;
  }
}

// Texts of long ASCII runs with other units set among them, at every place of the eight-unit steps: the
// converter agrees with UString::utf8_str, and its before-zero form gives the bytes of the units before
// the first U+0000 whatever follows it.
TEST(Utf16ToUtf8, AgreesWithUStringOnLongTextsOfMostlyAscii) {
  const char16_t others[] = {0,      0x7F,   0x80,   0x7FF,  0x800,  0xD800,
                             0xDBFF, 0xDC00, 0xDFFF, 0xFFFD, 0x00E9, 0x0100};
  std::mt19937 random(21);
  // Lengths that are not multiples of eight reach the overlapping last step: 13 plain units go as
  // units 0 to 7, then 5 to 12, writing three bytes twice.
  std::uniform_int_distribution<std::size_t> length(0, 40);
  std::uniform_int_distribution<int> ascii(1, 0x7F);
  // One unit in 16 comes from the other list, so a window of eight is free of them with chance
  // (15/16)^8, about 0.6, and both the fast and the single-unit path run often.
  std::uniform_int_distribution<int> rare(0, 15);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof others / sizeof *others - 1);
  for (int round = 0; round < 20000; ++round) {
    std::u16string units(length(random), u'\0');
    for (char16_t& unit : units) {
      unit = rare(random) == 0 ? others[pick(random)] : static_cast<char16_t>(ascii(random));
    }
    ASSERT_EQ(convert(units), through_ustring(units)) << "round " << round;
    // With no zero, find gives npos and substr keeps the whole text.
    ASSERT_EQ(convert_before_zero(units), through_ustring(units.substr(0, units.find(u'\0'))))
        << "round " << round;
  }
}

TEST(Utf16ToUtf8, BeforeZeroIgnoresWhatFollowsTheZero) {
  struct Case {
    const char* what;
    std::u16string units;
    std::string bytes;
  };
  // In the last row the zero is unit 7, so the first window of eight is refused and seven units go
  // singly before the stop.
  const Case cases[] = {
      {"no zero", u"Defect/DEFCT00000001", "Defect/DEFCT00000001"},
      {"lone surrogate after U+0000", {u'a', 0, 0xD800}, "a"},
      {"lone surrogate after U+0000 past eight units", u"abcdefghij" + std::u16string(1, 0) + u"\xDC00",
       "abcdefghij"},
      {"lone lead before U+0000", {u'a', 0xD800, 0, u'b'}, ""},
      {"U+0000 first", {0, 0xDC00}, ""},
      {"U+0000 inside an ASCII run", u"abcdefg" + std::u16string(1, 0) + u"hijklmnop", "abcdefg"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convert_before_zero(c.units), c.bytes) << c.what;
  }
}

}  // namespace
