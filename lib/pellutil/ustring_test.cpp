/*
 * Checks UString against tables of inputs and expected results, from construction and pinned
 * editing to streams and character sets. Most tests loop over a local case table and name the
 * failing case in the message. The UTF-8 tests use the Utf8String form of utf8_assign as the
 * reference for the counted form, over fixed, generated and shifted byte sequences. The native
 * character set tests change an environment variable of the whole process, which therefore has to
 * be unset again afterwards.
 */
#include "lib/pellutil/ustring.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Kesh::UString;
using Kesh::Utf8String;

// EXPECT_EQ binds its arguments by reference, which needs a variable with a definition; the class
// only declares its npos with an initial value.
const unsigned int npos = UString::npos;

// The explicit length keeps zero units in the result, and comparing std::u16string checks the
// exact UTF-16 without using UString's own operator==.
std::u16string units(const UString& s) { return std::u16string(s.c_str(), s.length()); }

TEST(UStringConstruction, NarrowCharKeepsOnlyTheLow7Bits) {
  struct Case {
    char byte;
    char16_t unit;
  };
  // The mask clears the top bit: 0xE9 becomes 0x69, and 0xFF becomes 0x7F.
  const Case cases[] = {
      {'A', u'A'},
      {static_cast<char>(0xE9), u'\u0069'},
      {static_cast<char>(0x80), u'\0'},
      {static_cast<char>(0xFF), u'\u007F'},
  };
  for (const Case& c : cases) {
    const UString s(c.byte);
    // This also holds for 0x80, whose zero unit still counts towards the length.
    ASSERT_EQ(s.length(), 1u);
    // Going through unsigned char prints the byte as 0 to 255, even where char is signed.
    EXPECT_EQ(s[0], c.unit) << static_cast<int>(static_cast<unsigned char>(c.byte));
    UString appended(L"x");
    appended += c.byte;
    EXPECT_EQ(appended[1], c.unit);
  }
}

TEST(UStringConstruction, WideCharactersAreUtf32AtTheBoundary) {
  struct Case {
    const wchar_t* wide;
    std::u16string expected;
  };
  const Case cases[] = {
      {L"", u""},
      {L"abc", u"abc"},
      {L"\u00e9t\u00e9", u"\u00e9t\u00e9"},
      {L"\U0001F600!", u"\U0001F600!"},  // a surrogate pair in UTF-16
  };
  for (const Case& c : cases) {
    // The pointer, std::wstring and append routes have to produce the same units; U+1F600 comes
    // out as two.
    EXPECT_EQ(units(UString(c.wide)), c.expected);
    EXPECT_EQ(units(UString(std::wstring(c.wide))), c.expected);
    UString appended;
    appended.append(c.wide);
    EXPECT_EQ(units(appended), c.expected);
    // The way back: operator<< joins surrogate pairs again, so the output equals the original wide
    // text.
    std::wostringstream out;
    out << UString(c.wide);
    EXPECT_EQ(out.str(), c.wide);
  }
  // Values that are no Unicode scalar value become U+FFFD.
  const wchar_t invalid[] = {L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), L'b', 0};
  // Each invalid value is replaced by one unit of its own, so four wide characters give four
  // units.
  EXPECT_EQ(units(UString(invalid)), u"a\uFFFD\uFFFDb");
  UString one;
  one.append(static_cast<wchar_t>(0x1F600));
  EXPECT_EQ(units(one), u"\U0001F600");
}

TEST(UStringConstruction, WideStringsStopAtTheirFirstZero) {
  // The length 5 makes the std::wstring really hold the zero and what follows; without it the
  // literal itself would end at "ab".
  const std::wstring wide(L"ab\0cd", 5);
  EXPECT_EQ(units(UString(wide)), u"ab");
  const std::u16string narrow16(u"xy\0z", 4);
  EXPECT_EQ(units(UString(narrow16)), u"xy");
  const unsigned short raw[] = {'o', 'k', 0, 'x'};
  EXPECT_EQ(units(UString(raw)), u"ok");
  // The cast selects the wide constructor, because a bare nullptr would fit several pointer
  // overloads.
  EXPECT_TRUE(UString(static_cast<const wchar_t*>(nullptr)).empty());
}

TEST(UStringAccess, IndexSubstrAndSetAt) {
  const UString five(L"abcde");
  EXPECT_EQ(five[0], u'a');
  EXPECT_EQ(five[4], u'e');
  EXPECT_EQ(five[5], 0xFFFF);
  // Indexing does not pin: npos is out of range here and does not mean the first unit.
  EXPECT_EQ(five[npos], 0xFFFF);

  struct SubCase {
    unsigned int pos;
    unsigned int len;
    const wchar_t* expected;
  };
  // substr does not pin its position either, so pos npos gives an empty text. With pos 3 and len
  // 100 only the two units left, "de", are returned.
  const SubCase subs[] = {
      {10, 2, L""},    {5, 1, L""}, {1, npos, L"bcde"}, {1, 2, L"bc"},
      {3, 100, L"de"}, {0, 0, L""}, {npos, 1, L""},
  };
  for (const SubCase& c : subs) {
    EXPECT_EQ(five.substr(c.pos, c.len), UString(c.expected)) << c.pos << "," << c.len;
  }

  struct SetCase {
    const wchar_t* start;
    unsigned int index;
    const wchar_t* expected;
  };
  // Indexes past the end fall on the last unit. npos and 0x80000000 read as negative and fall on
  // the first, and the empty text has nothing to overwrite.
  const SetCase sets[] = {
      {L"abc", 1, L"aXc"},    {L"abc", 3, L"abX"},           {L"abc", 99, L"abX"},
      {L"abc", npos, L"Xbc"}, {L"abc", 0x80000000u, L"Xbc"}, {L"", 0, L""},
  };
  for (const SetCase& c : sets) {
    UString s(c.start);
    s.set_at(c.index, u'X');
    EXPECT_EQ(s, UString(c.expected)) << c.index;
  }
}

TEST(UStringEditing, PositionsAndLengthsArePinned) {
  struct Case {
    const char* what;
    std::function<void(UString&)> edit;
    const wchar_t* expected;
  };
  // The lambdas hold this by reference, so it must live until the loop over the cases has
  // finished.
  const UString xy(L"XY");
  // Each edit starts from "abcde". npos counts as 0 as a position and as the length of replace,
  // but as "to the end" when it is the length of erase. The self cases and "assign own units" pass
  // a source that lies in the string being changed.
  const Case cases[] = {
      {"erase(2, npos) keeps two", [](UString& s) { s.erase(2, npos); }, L"ab"},
      {"erase(1, 2)", [](UString& s) { s.erase(1, 2); }, L"ade"},
      {"erase(3, 99) to the end", [](UString& s) { s.erase(3, 99); }, L"abc"},
      {"erase(npos, 1) from the start", [](UString& s) { s.erase(npos, 1); }, L"bcde"},
      {"erase(9, 1) past the end", [](UString& s) { s.erase(9, 1); }, L"abcde"},
      {"erase() all", [](UString& s) { s.erase(); }, L""},
      {"replace(2, npos) inserts", [&](UString& s) { s.replace(2, npos, xy); }, L"abXYcde"},
      {"replace(1, 2)", [&](UString& s) { s.replace(1, 2, xy); }, L"aXYde"},
      {"replace(4, 50) to the end", [&](UString& s) { s.replace(4, 50, L"Z"); }, L"abcdZ"},
      {"replace(npos, 1) at the start", [&](UString& s) { s.replace(npos, 1, xy); }, L"XYbcde"},
      {"replace(99, 1) at the end", [&](UString& s) { s.replace(99, 1, xy); }, L"abcdeXY"},
      {"insert(npos) in front", [&](UString& s) { s.insert(npos, xy); }, L"XYabcde"},
      {"insert(2)", [&](UString& s) { s.insert(2, L"-"); }, L"ab-cde"},
      {"insert(99) at the end", [&](UString& s) { s.insert(99, xy); }, L"abcdeXY"},
      {"insert(1, unit)", [](UString& s) { s.insert(1, u'_'); }, L"a_bcde"},
      {"insert self", [](UString& s) { s.insert(1, s); }, L"aabcdebcde"},
      {"append self", [](UString& s) { s.append(s); }, L"abcdeabcde"},
      {"clear", [](UString& s) { s.clear(); }, L""},
      {"push_back", [](UString& s) { s.push_back(u'!'); }, L"abcde!"},
      {"assign(p, 0) to the zero", [](UString& s) { s.assign(L"xyz", 0); }, L"xyz"},
      {"assign(p, 2)", [](UString& s) { s.assign(L"xyz", 2); }, L"xy"},
      {"assign(units, 2)", [](UString& s) { s.assign(u"pqr", 2); }, L"pq"},
      {"assign own units", [](UString& s) { s.assign(s.c_str() + 1, 3); }, L"bcd"},
  };
  for (const Case& c : cases) {
    // A fresh string for each case, so that no edit sees the result of another.
    UString s(L"abcde");
    c.edit(s);
    EXPECT_EQ(s, UString(c.expected)) << c.what;
  }
}

TEST(UStringEditing, TrimRemovesUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    const wchar_t* text;
    const wchar_t* expected;
  };
  // U+2003 and U+3000 are white space outside ASCII. The blank inside "a b" must survive, since
  // only the ends are trimmed.
  const Case cases[] = {
      {L"  a b  ", L"a b"}, {L"\t\n x\r\n", L"x"}, {L"\u2003wide\u3000", L"wide"}, {L"   ", L""},
      {L"", L""},           {L"none", L"none"},
  };
  for (const Case& c : cases) {
    UString s(c.text);
    EXPECT_EQ(s.trim(), UString(c.expected));
  }
}

TEST(UStringSearch, FindFindLastAndFindFirstOf) {
  // The unit operations use only the first unit of the needle, so their cases have one-letter
  // needles.
  enum Op { Find, FindUnit, FindLast, FindLastUnit, FirstOf };
  struct Case {
    const wchar_t* text;
    Op op;
    const wchar_t* needle;
    unsigned int start;
    unsigned int expected;
  };
  // For the find_last cases start is the left edge of the range: "ab" in "abcabc" is found at 3
  // from start 0, but not from start 4, where only "bc" is left. Empty needles and empty sets give
  // npos throughout.
  const Case cases[] = {
      {L"abcabc", Find, L"bc", 0, 1},
      {L"abcabc", Find, L"bc", 2, 4},
      {L"abcabc", Find, L"bc", 5, npos},
      {L"abcabc", Find, L"bc", npos, 1},  // a start of -1 reads as negative: from 0
      {L"abcabc", Find, L"bc", 99, npos},
      {L"abcabc", Find, L"", 0, npos},
      {L"abcabc", Find, L"", 3, npos},
      {L"abcabc", Find, L"zz", 0, npos},
      {L"abcabc", FindUnit, L"c", 0, 2},
      {L"abcabc", FindUnit, L"c", npos, 2},
      {L"abcabc", FindUnit, L"c", 3, 5},
      {L"xaxa", FindLastUnit, L"x", 0, 2},  // matches at 0 and 2
      {L"xaxa", FindLastUnit, L"x", 3, npos},
      {L"xaxa", FindLastUnit, L"x", 2, 2},
      {L"xaxa", FindLastUnit, L"x", npos, 2},
      {L"abcabc", FindLast, L"ab", 0, 3},
      {L"abcabc", FindLast, L"ab", 4, npos},
      {L"abcabc", FindLast, L"", 0, npos},
      {L"abcabc", FirstOf, L"xc", 0, 2},
      {L"abcabc", FirstOf, L"cb", 2, 2},
      {L"abcabc", FirstOf, L"a", 1, 3},
      {L"abcabc", FirstOf, L"", 0, npos},
      {L"abcabc", FirstOf, L"xyz", 0, npos},
      {L"abcabc", FirstOf, L"a", 99, npos},
  };
  for (const Case& c : cases) {
    const UString text(c.text);
    const UString needle(c.needle);
    unsigned int got = 0;
    switch (c.op) {
      case Find:
        got = text.find(needle, c.start);
        // The overload taking a wide pointer must agree with the one taking a UString, at every
        // start in the table.
        EXPECT_EQ(text.find(c.needle, c.start), got);
        break;
      case FindUnit:
        got = text.find(needle[0], c.start);
        // For a single unit, find_first_of and find are the same search.
        EXPECT_EQ(text.find_first_of(needle[0], c.start), got);
        break;
      case FindLast:
        got = text.find_last(needle, c.start);
        EXPECT_EQ(text.find_last(c.needle, c.start), got);
        break;
      case FindLastUnit: got = text.find_last(needle[0], c.start); break;
      case FirstOf:
        got = text.find_first_of(needle, c.start);
        EXPECT_EQ(text.find_first_of(c.needle, c.start), got);
        break;
    }
    // op is printed as its number in the enum, counting from Find as 0.
    EXPECT_EQ(got, c.expected) << "op " << c.op << " in " << UString(c.text) << " for " << needle << " from "
                               << c.start;
  }
}

TEST(UStringCompare, CodeUnitOrderAndTheMiddleForm) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    int expected;
  };
  // A text that is the beginning of another sorts before it. "B" comes before "a" because units
  // are compared by value (0x42 against 0x61), without regard to language or case.
  const Case cases[] = {
      {L"abc", L"abc", 0},
      {L"abc", L"abd", -1},
      {L"abd", L"abc", 1},
      {L"ab", L"abc", -1},
      {L"", L"", 0},
      {L"", L"a", -1},
      {L"B", L"a", -1},
      // Code-unit order: a surrogate (U+D83D..) sorts below U+FFFD.
      {L"\U0001F600", L"\uFFFD", -1},
  };
  for (const Case& c : cases) {
    const UString a(c.a);
    const UString b(c.b);
    EXPECT_EQ(a.compare(b), c.expected) << a << " vs " << b;
    EXPECT_EQ(a.compare(c.b), c.expected);
    // The operators must agree with compare: < holds exactly for -1, and == exactly for 0.
    EXPECT_EQ(a < b, c.expected == -1);
    EXPECT_EQ(a == b, c.expected == 0);
    EXPECT_EQ(a != b, c.expected != 0);
  }

  struct MiddleCase {
    unsigned int pos;
    unsigned int len;
    const wchar_t* other;
    int expected;
  };
  // The range picked from "abcde" is compared with the whole of other. {1, 2} picks "bc", which is
  // a beginning of "bcd" and so sorts before it, while {2, 1} picks "c", which sorts after "b".
  const MiddleCase middles[] = {
      {1, 3, L"bcd", 0},   {1, 99, L"bcde", 0}, {1, 2, L"bcd", -1},
      {2, 1, L"b", 1},     {0, npos, L"", 0},    // len -1 is an empty range
      {0, npos, L"a", -1}, {npos, 2, L"ab", 0},  // pos -1 counts as 0
      {9, 1, L"", 0},                            // past the end: empty range
  };
  const UString five(L"abcde");
  for (const MiddleCase& c : middles) {
    EXPECT_EQ(five.compare(c.pos, c.len, UString(c.other)), c.expected) << c.pos << "," << c.len;
  }
}

TEST(UStringCompare, EqualTextsHashAlikeAndKeyHashMaps) {
  const UString a(L"key");
  // Built by joining two parts, so that equal hashes must come from the text and not from shared
  // storage.
  const UString b = UString(L"k") + L"ey";
  EXPECT_EQ(static_cast<unsigned int>(a), static_cast<unsigned int>(b));
  std::unordered_map<UString, int> map;
  map[a] = 1;
  // Has to find the entry made under a, raising its value from 1 to 2 and leaving the map with two
  // keys.
  map[b] += 1;
  map[UString(L"other")] = 5;
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map[a], 2);
}

TEST(UStringConcat, FreeOperatorsAndAppends) {
  const UString a(L"ab");
  EXPECT_EQ(a + UString(L"cd"), UString(L"abcd"));
  EXPECT_EQ(a + L"cd", UString(L"abcd"));
  EXPECT_EQ(L"cd" + a, UString(L"cdab"));
  EXPECT_EQ(a + u"\u00e9", UString(L"ab\u00e9"));
  UString s;
  s += a;
  s += L"-";
  // This line and the next two append a code point, a UTF-16 unit and a narrow byte, each through
  // its own overload.
  s += L'\u00e9';
  s += u'z';
  s += 'q';
  EXPECT_EQ(s, UString(L"ab-\u00e9zq"));
}

TEST(UStringStorage, CapacityReserveAndTerminatedUnits) {
  UString s(L"abc");
  // Growing the storage must not change the text, which the comparison below checks.
  s.reserve(100);
  EXPECT_GE(s.capacity(), 100u);
  EXPECT_EQ(s, UString(L"abc"));
  // Asks for less than is already there, so reserve returns without touching the storage.
  s.reserve(1);
  EXPECT_GE(s.capacity(), s.length());
  const UChar* p = s.c_str();
  // The unit after the text is the terminating zero that c_str writes; the length does not count
  // it.
  EXPECT_EQ(p[3], 0);
  EXPECT_EQ(s.length(), 3u);
  // The temporary lives until the end of the full expression, so its pointer is still valid when
  // indexed.
  EXPECT_EQ(UString().c_str()[0], 0);
  EXPECT_TRUE(UString().empty());
  EXPECT_EQ(UString(L"abc").size(), 3u);
}

TEST(UStringHeap, InstancesComeFromTheClassAllocator) {
  // Both the new here and the delete done by unique_ptr go through the operators of the class.
  std::unique_ptr<UString> one(new UString(L"heap"));
  EXPECT_EQ(*one, UString(L"heap"));
  UString* many = new UString[3];
  many[2] = L"x";
  EXPECT_EQ(many[2], UString(L"x"));
  // An array from the class's new[] has to go back through delete[], which also runs the three
  // destructors.
  delete[] many;
  // Raw storage needs the alignment of UString before an object may be constructed in it.
  alignas(UString) unsigned char place[sizeof(UString)];
  UString* in_place = new (place) UString(L"placed");
  EXPECT_EQ(*in_place, UString(L"placed"));
  // The storage is on the stack, so the destructor is called by hand and no delete follows.
  in_place->~UString();
}

// ---- UTF-8
// ----------------------------------------------------------------------------------------------------

TEST(UStringUtf8, RoundTripsIncludingSurrogatePairs) {
  struct Case {
    std::u16string text;
    std::string utf8;
  };
  // Some byte strings are split into two literals because a hex escape takes all the hex digits
  // that follow: "\xAC" directly before "100" would be read as one number too large for a char.
  const Case cases[] = {
      {u"", ""},
      {u"plain", "plain"},
      {u"\u00e9t\u00e9", "\xC3\xA9t\xC3\xA9"},
      {u"\u20ac100",
       "\xE2\x82\xAC"
       "100"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"a\U00010348b",
       "a\xF0\x90\x8D\x88"
       "b"},
      {u"\uFFFF", "\xEF\xBF\xBF"},
  };
  for (const Case& c : cases) {
    const UString s(c.text);
    EXPECT_EQ(s.utf8_str().std_str(), c.utf8);
    EXPECT_EQ(units(UString(Utf8String(c.utf8))), c.text);
    // Starts as true, so that the check below proves std_str has cleared it.
    bool failed = true;
    EXPECT_EQ(s.std_str("UTF-8", failed), c.utf8);
    EXPECT_FALSE(failed);
    EXPECT_EQ(units(UString(c.utf8.c_str(), "UTF-8")), c.text);
  }
}

TEST(UStringUtf8, InvalidInputGivesAnEmptyResult) {
  struct Utf16Case {
    std::u16string text;
  };
  const std::u16string unpaired_high(1, static_cast<char16_t>(0xD83D));
  const std::u16string unpaired_low = u"a" + std::u16string(1, static_cast<char16_t>(0xDE00));
  // Low before high is no pair, so both units count as unpaired.
  const std::u16string reversed =
      std::u16string(1, static_cast<char16_t>(0xDE00)) + std::u16string(1, static_cast<char16_t>(0xD83D));
  for (const std::u16string& t : {unpaired_high, unpaired_low, reversed}) {
    UString s;
    // Units are stored without validation; the unpaired surrogate is refused only when utf8_str
    // converts the text.
    s.assign(t.data(), static_cast<unsigned int>(t.size()));
    EXPECT_TRUE(s.utf8_str().empty());
  }

  const std::string invalid[] = {
      "\xC3",  // truncated sequence
      "a\xFF"
      "b",                 // byte never used in UTF-8
      "\xC0\xAF",          // overlong '/'
      "\xED\xA0\x80",      // an encoded surrogate
      "\xF4\x90\x80\x80",  // beyond U+10FFFF
      "\x80",              // lone continuation byte
  };
  for (const std::string& bytes : invalid) {
    // Starts with text, so that a refused input is seen to empty the string and not merely to
    // leave it alone.
    UString s(L"previous");
    s.utf8_assign(Utf8String(bytes));
    EXPECT_TRUE(s.empty()) << bytes;
  }
}

// The counted form must give exactly what the Utf8String form gives, valid or not, whatever the string held.
TEST(UStringUtf8, CountedAssignDecodesAsTheUtf8StringForm) {
  // Decodes the same bytes both ways into copies of before. The units are returned so that a
  // caller can also compare them with a literal, as two forms that agree could still both be
  // wrong.
  const auto expect_same = [](const std::string& bytes, const UString& before) {
    UString reference(before);
    reference.utf8_assign(Utf8String(bytes));
    UString counted(before);
    counted.utf8_assign(bytes.data(), static_cast<unsigned int>(bytes.size()));
    EXPECT_EQ(units(counted), units(reference)) << ::testing::PrintToString(bytes);
    return units(counted);
  };
  struct Case {
    std::string bytes;
    std::u16string text;  // empty for a refused input
  };
  const std::string long_ascii(3000, 'q');
  std::string long_mixed;
  // Each round adds one character of one, two, three and four bytes: 10 bytes that decode to 1 + 1
  // + 1 + 2 = 5 units. 400 rounds give 4000 bytes and 2000 units.
  for (int i = 0; i < 400; ++i) long_mixed += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const Case cases[] = {
      {"", u""},
      {"plain", u"plain"},
      {std::string("x\0y", 3), std::u16string(u"x\0y", 3)},
      {"\xC3\xA9t\xC3\xA9", u"\u00e9t\u00e9"},
      {"\xE2\x82\xAC", u"\u20ac"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xEF\xBF\xBF\xEF\xBF\xBE", u"\uFFFF\uFFFE"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"abcdefghijklmnopqrstuvwxyz0123456789", u"abcdefghijklmnopqrstuvwxyz0123456789"},
      {"\xC3", u""},        // truncated
      {"ab\xE2\x82", u""},  // truncated at the end
      {"a\xFF"
       "b",
       u""},                              // never used in UTF-8
      {"\xC0\xAF", u""},                  // overlong
      {"\xE0\x80\xAF", u""},              // overlong, three bytes
      {"\xED\xA0\x80", u""},              // a lone high surrogate
      {"\xED\xBF\xBF", u""},              // a lone low surrogate
      {"\xED\xA0\xBD\xED\xB8\x80", u""},  // a pair of encoded surrogates
      {"\xF4\x90\x80\x80", u""},          // beyond U+10FFFF
      {"\xF8\x88\x80\x80\x80", u""},      // five bytes
      {"\x80", u""},                      // lone continuation
  };
  // The string being overwritten is empty, short, or 3001 units long, because the counted form
  // writes into the storage the string already has.
  const UString befores[] = {UString(), UString(L"previous"),
                             UString(UString(L"x") + UString(Utf8String(long_ascii)))};
  for (const UString& before : befores) {
    for (const Case& c : cases) {
      EXPECT_EQ(expect_same(c.bytes, before), c.text) << ::testing::PrintToString(c.bytes);
    }
    EXPECT_EQ(expect_same(long_ascii, before).size(), long_ascii.size());
    EXPECT_EQ(expect_same(long_mixed, before).size(), 400u * 5);
    // One truncated byte at the end refuses the whole input, including the 4000 valid bytes before
    // it.
    EXPECT_TRUE(expect_same(long_mixed + "\xC3", before).empty());
  }

  // Every one- and two-byte input, three-byte inputs around every lead byte, and four-byte inputs around the
  // edges of the code space, each alone and between ASCII letters.
  std::vector<std::string> generated;
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) generated.push_back({static_cast<char>(a), static_cast<char>(b)});
  }
  // Last bytes chosen around the limits of the continuation range 0x80 to 0xBF and the limits
  // inside it, which keeps the number of inputs manageable.
  const int tails[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  // 64 lead bytes with 256 second bytes and 11 tails give 180,224 inputs of three bytes; the leads
  // 0xF0 to 0xF5 add 185,856 of four. With the 65,536 pairs above, that makes 431,616.
  for (int a = 0xC0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      for (int c : tails) {
        generated.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
        if (a >= 0xF0 && a <= 0xF5) {
          for (int d : tails) {
            generated.push_back(
                {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)});
          }
        }
      }
    }
  }
  const UString plain(L"previous");
  for (const std::string& bytes : generated) {
    UString reference(plain);
    reference.utf8_assign(Utf8String(bytes));
    UString counted(plain);
    counted.utf8_assign(bytes.data(), static_cast<unsigned int>(bytes.size()));
    // ASSERT stops at the first difference, since a single fault could otherwise report many
    // thousands of inputs.
    ASSERT_EQ(units(counted), units(reference)) << ::testing::PrintToString(bytes);
    // The letters in front make the counted form widen some ASCII itself before handing the rest
    // to ICU, and those behind put a character after a sequence that may be cut short.
    const std::string wrapped = "ab" + bytes + "cd";
    reference.utf8_assign(Utf8String(wrapped));
    counted.utf8_assign(wrapped.data(), static_cast<unsigned int>(wrapped.size()));
    ASSERT_EQ(units(counted), units(reference)) << ::testing::PrintToString(wrapped);
  }
}

// Whatever ASCII run comes before and after, a sequence of any length, valid or not, decodes as the
// Utf8String form decodes it, wherever it starts.
TEST(UStringUtf8, CountedAssignDecodesAnySequenceAtAnyOffset) {
  // The zero byte and 0x7F are ASCII and never leave the direct widening loop; the other sequences
  // start with a byte of 0x80 or more and go to ICU.
  const std::string sequences[] = {"\xC3\xA9",
                                   "\xE2\x82\xAC",
                                   "\xF0\x9F\x98\x80",
                                   "\xFF",
                                   "\xC3",
                                   "\xED\xA0\x80",
                                   "\x80",
                                   "\xC0\xAF",
                                   std::string(1, '\0'),
                                   "\x7F",
                                   "\xF4\x90\x80\x80"};
  for (const std::string& sequence : sequences) {
    // 11 sequences, 19 lengths in front and 5 behind give 1045 inputs. With nothing behind, "\xC3"
    // is cut off by the end of the input; otherwise it is followed by an ASCII letter.
    for (size_t before = 0; before <= 18; ++before) {
      for (size_t after : {0, 1, 7, 8, 9}) {
        const std::string bytes = std::string(before, 'p') + sequence + std::string(after, 's');
        UString reference(L"previous");
        reference.utf8_assign(Utf8String(bytes));
        UString counted(L"previous");
        counted.utf8_assign(bytes.data(), static_cast<unsigned int>(bytes.size()));
        ASSERT_EQ(units(counted), units(reference)) << ::testing::PrintToString(bytes);
      }
    }
  }
}

TEST(UStringUtf8, ResultsStopBeforeAZeroUnit) {
  const std::u16string with_zero(u"ab\0cd", 5);
  UString s;
  // The count keeps the zero unit in the text, as the length check confirms. It is the conversions
  // to narrow bytes that stop there.
  s.assign(with_zero.data(), 5);
  ASSERT_EQ(s.length(), 5u);
  EXPECT_EQ(s.utf8_str().std_str(), "ab");
  bool failed = true;
  EXPECT_EQ(s.std_str("ISO-8859-1", failed), "ab");
  std::ostringstream out;
  out << s;
  EXPECT_EQ(out.str(), "ab");
  // Decoding keeps a zero byte as a unit.
  EXPECT_EQ(UString(Utf8String(std::string("x\0y", 3))).length(), 3u);
}

TEST(UStringStreams, TokensInAndTextOut) {
  // The leading blanks are skipped and the blank after the first word ends the token.
  std::istringstream in("  caf\xC3\xA9 second");
  UString first;
  Utf8String second;
  in >> first >> second;
  EXPECT_EQ(first, UString(L"caf\u00e9"));
  EXPECT_EQ(second.std_str(), "second");
  std::ostringstream out;
  out << first << "|" << second;
  EXPECT_EQ(out.str(), "caf\xC3\xA9|second");

  std::wistringstream win(L" \U0001F600x  y");
  UString wide;
  win >> wide;
  // The wide token is UTF-32, so its first character becomes a surrogate pair in the string.
  EXPECT_EQ(units(wide), u"\U0001F600x");

  UString untouched(L"keep");
  std::istringstream empty_in("   ");
  // There is no token to read, so the operator must not assign and the old text has to stay.
  empty_in >> untouched;
  EXPECT_EQ(untouched, UString(L"keep"));
}

// ---- other character sets
// -------------------------------------------------------------------------------------

TEST(UStringCharsets, NarrowConversionsThroughNamedConverters) {
  struct Case {
    const char* charset;
    std::u16string text;
    std::string bytes;
    bool failed;
  };
  // The failed column covers more than lost characters. "windows-1252" gives the right bytes but
  // fails on ICU's warning, while an unknown set gives no bytes and does not fail. In UTF-16BE the
  // text starts with a zero byte, so the result is empty without a failure.
  const Case cases[] = {
      {"ISO-8859-1", u"caf\u00e9", "caf\xE9", false},
      {"latin1", u"caf\u00e9", "caf\xE9", false},  // an alias
      {"windows-1252", u"\u20ac5",
       "\x80"
       "5",
       true},                                   // an ambiguous alias: the warning counts
      {"utf-8", u"\u00e9", "\xC3\xA9", false},  // lower case goes through a converter
      {"UTF-16BE", u"A\u00e9", "", false},      // the result stops at its first zero byte
      {"US-ASCII", u"a\u00e9b",
       "a\x1A"
       "b",
       true},  // unmappable: substituted, and the loss is a failure
      {"ISO-8859-1", u"\u20ac1",
       "\x1A"
       "1",
       true},
      {"ISO-8859-1", std::u16string(u"a\xD800", 2), "a\x1A", true},  // an unpaired surrogate
      {"UTF-8", std::u16string(u"a\xD800", 2), "", true},
      {"no-such-charset", u"abc", "", false},
      {"DEFAULT", u"", "", false},
      {"ISO-8859-1", u"", "", false},
  };
  for (const Case& c : cases) {
    const UString s(c.text);
    // Starts as the opposite of the expected value, so a flag that std_str left unwritten would be
    // noticed.
    bool failed = !c.failed;
    EXPECT_EQ(s.std_str(c.charset, failed), c.bytes) << c.charset;
    EXPECT_EQ(failed, c.failed) << c.charset;
  }
}

TEST(UStringCharsets, NarrowAssignDecodesAllBytes) {
  struct Case {
    const char* charset;
    std::string bytes;
    std::u16string expected;
  };
  // Lengths change in both directions: two UTF-16BE pairs of bytes become a surrogate pair, and
  // three UTF-8 bytes become one unit. The alias "windows-1252" decodes normally, as assign
  // reports no status.
  const Case cases[] = {
      {"ISO-8859-1", "caf\xE9", u"caf\u00e9"},
      {"windows-1252", "\x80", u"\u20ac"},
      {"UTF-8", "\xE2\x82\xAC", u"\u20ac"},
      {"ISO-8859-1", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"ISO-8859-1", "", u""},
      {"UTF-16BE", std::string("\xD8\x3D\xDE\x00", 4), u"\U0001F600"},
      {"GB18030", "\x90\x30\x81\x30", u"\U00010000"},  // four bytes, two units
  };
  for (const Case& c : cases) {
    UString s(L"old");
    s.assign(c.bytes, c.charset);
    EXPECT_EQ(units(s), c.expected) << c.charset;
  }
  UString unchanged(L"old");
  // The converter cannot be opened, so assign returns before it touches the text.
  unchanged.assign("abc", "no-such-charset");
  EXPECT_EQ(unchanged, UString(L"old"));
  EXPECT_EQ(units(UString("caf\xE9", "ISO-8859-1")), u"caf\u00e9");
}

TEST(UStringCharsets, DefaultIsTheProjectsNativeCharset) {
  struct Case {
    const char* setting;  // nullptr: unset
    std::u16string text;
    std::string bytes;
    const char* name;  // the name "DEFAULT" stands for: ICU's name for the set's converter
  };
  // The name column is what s_def_charset must hold after resolving. "windows-1252" does not fail
  // here, unlike when it is named directly, because "DEFAULT" opens the converter by its resolved
  // name and so gets no warning.
  const Case cases[] = {
      {nullptr, u"caf\u00e9", "caf\xC3\xA9", "UTF-8"},
      {"ISO-8859-1", u"caf\u00e9", "caf\xE9", "ISO-8859-1"},
      {"ISO-8859-5", u"\u0416", "\xB6", "ibm-915_P100-1995"},
      // Aliases, ambiguous ones included (ICU warns when it opens them by such a name).
      {"latin1", u"caf\u00e9", "caf\xE9", "ISO-8859-1"},
      {"windows-1252", u"\u20ac5",
       "\x80"
       "5",
       "ibm-5348_P100-1997"},
      {"cp1252", u"\u20ac5",
       "\x80"
       "5",
       "ibm-5348_P100-1997"},
      {"Shift_JIS", u"\u3042", "\x82\xA0", "ibm-943_P15A-2003"},
  };
  // A character the native set cannot hold fails the conversion.
  setenv("DUVIRAD_NATIVE_CHARSET", "ISO-8859-1", 1);
  bool lost = false;
  // Only the flag matters: the euro sign is not in ISO-8859-1, so the result holds a substitute.
  UString(u"\u20ac").std_str("DEFAULT", lost);
  EXPECT_TRUE(lost);
  for (const Case& c : cases) {
    // The setting changes between cases within one process, so a name resolved once and never read
    // again would fail from the second case on.
    if (c.setting)
      setenv("DUVIRAD_NATIVE_CHARSET", c.setting, 1);
    else
      unsetenv("DUVIRAD_NATIVE_CHARSET");
    bool failed = true;
    EXPECT_EQ(UString(c.text).std_str("DEFAULT", failed), c.bytes) << c.name;
    EXPECT_FALSE(failed) << c.name;
    EXPECT_EQ(units(UString(c.bytes.c_str(), "DEFAULT")), c.text) << c.name;
    // Must come after the conversions, since resolving "DEFAULT" is what writes this member.
    EXPECT_EQ(UString::s_def_charset, c.name);
  }
  // A set ICU does not know converts nothing, as any unknown set.
  setenv("DUVIRAD_NATIVE_CHARSET", "no-such-charset", 1);
  bool failed = true;
  EXPECT_EQ(UString(u"abc").std_str("DEFAULT", failed), "");
  EXPECT_FALSE(failed);
  EXPECT_EQ(UString::s_def_charset, "no-such-charset");
  // The environment belongs to the process, so tests that run later would otherwise inherit the
  // unknown set.
  unsetenv("DUVIRAD_NATIVE_CHARSET");
}

TEST(UStringCharsets, DefaultNamesThePlatformConverter) {
  // Plain ASCII, so the bytes come out the same under UTF-8 and the ISO-8859 sets.
  const UString s(L"plain ascii");
  bool failed = true;
  EXPECT_EQ(s.std_str("DEFAULT", failed), "plain ascii");
  EXPECT_FALSE(failed);
  EXPECT_FALSE(UString::s_def_charset.empty());
  EXPECT_EQ(UString("plain ascii", "DEFAULT"), s);
}

TEST(UStringCharsets, EachCopyOwnsItsConverter) {
  auto original = std::make_unique<UString>(L"caf\u00e9");
  bool failed = false;
  EXPECT_EQ(original->std_str("ISO-8859-1", failed), "caf\xE9");
  // Copied after the original has opened its converter; a shared pointer would be closed twice.
  UString copy(*original);
  UString assigned(L"x");
  // Opens a converter in the target before the assignment, which must replace the text and leave
  // this converter usable.
  EXPECT_EQ(assigned.std_str("windows-1252", failed), "x");
  assigned = *original;
  // Closes the original's converter, so the conversions below only work if the copy and the
  // assigned string do not depend on it.
  original.reset();
  EXPECT_EQ(copy.std_str("ISO-8859-1", failed), "caf\xE9");
  EXPECT_EQ(assigned.std_str("windows-1252", failed), "caf\xE9");
  // Switching converters on one object and back again.
  EXPECT_EQ(copy.std_str("UTF-16BE", failed), "");
  // Each change of set closes the cached converter and opens another, so the first set has to work
  // again after the switch.
  EXPECT_EQ(copy.std_str("ISO-8859-1", failed), "caf\xE9");
}

}  // namespace
