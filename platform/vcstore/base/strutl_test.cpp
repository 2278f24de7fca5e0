// Text helpers: bounded copies and joins, the hexadecimal encoding, the tokenizer, the small predicates,
// and whole-file reading and writing.
#include "platform/vcstore/base/strutl.h"

#include "platform/vcstore/base/test_home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace {

// Reduces a comparison result to -1, 0 or 1, so a table can state the expected order without
// depending on the size of the difference.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(StrutlCompare, WhiteSpaceIsIgnoredEverywhere) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  // Blanks are dropped before the order is decided: "a b" against "ab c" compares "ab" with "abc"
  // and gives -1. A null text counts as empty. Case matters, as 'P' (0x50) sorts before 'p'
  // (0x70). The last row needs bytes compared as unsigned: 0xe9 is 233, above 'e' at 101, whereas
  // a signed char would make it negative and turn the sign round.
  const Case cases[] = {
      {"public", "public", 0},   {" public\n", "public", 0},
      {"pub lic", "public", 0},  {"\tp u b l i c\r\n", "public", 0},
      {"", "  \t", 0},           {nullptr, "", 0},
      {"public", "publicx", -1}, {"publid", "public", 1},
      {"Public", "public", -1},  {"a b", "ab c", -1},
      {"\xe9", "e", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sign(strutl_cmp_ignore_whitespace(c.a, c.b)), c.sign) << (c.a ? c.a : "(null)") << " / " << c.b;
}

TEST(StrutlBounded, CopiesAndJoinsAnswerNonZeroWhenCut) {
  enum Op { kCopy, kNCopy, kConcat };
  struct Case {
    const char* name;
    Op op;
    const char* start;  // the buffer's text before a join
    const char* src;
    // Read by the n-copy alone; the other rows leave it 0.
    size_t n;
    // Counts the terminator, so "abc" needs a size of 4.
    size_t size;
    int result;
    const char* text;
  };
  // A result of 1084 still leaves a terminated text with as much as fits: "root" joined with
  // "/rel" needs 9 bytes, so a size of 8 gives "root/re". An n-copy that stops at n is no cut and
  // answers 0, as "name" shows, while the same copy into 3 bytes ends at "na" and answers 1084.
  const Case cases[] = {
      {"copy fits", kCopy, "", "abc", 0, 4, 0, "abc"},
      {"copy one too long", kCopy, "", "abcd", 0, 4, 1084, "abc"},
      {"copy empty", kCopy, "", "", 0, 1, 0, ""},
      {"copy into one byte", kCopy, "", "a", 0, 1, 1084, ""},
      {"n-copy takes n", kNCopy, "", "name=value", 4, 16, 0, "name"},
      {"n-copy cut by size", kNCopy, "", "name=value", 4, 3, 1084, "na"},
      {"n-copy shorter text", kNCopy, "", "ab", 10, 16, 0, "ab"},
      {"join fits", kConcat, "root", "/rel", 0, 9, 0, "root/rel"},
      {"join cut", kConcat, "root", "/rel", 0, 8, 1084, "root/re"},
      {"join onto a full buffer", kConcat, "abc", "d", 0, 4, 1084, "abc"},
      {"join nothing", kConcat, "abc", "", 0, 4, 0, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer is 8 bytes longer than the size passed to the call, and those bytes hold '#' so
    // that a write past the stated size shows up.
    std::vector<char> buf(c.size + 8, '#');
    std::snprintf(buf.data(), buf.size(), "%s", c.start);
    int result = c.op == kCopy    ? strutl_cpy_buf(buf.data(), c.src, c.size)
                 : c.op == kNCopy ? strutl_ncpy_buf(buf.data(), c.src, c.n, c.size)
                                  : strutl_concat(buf.data(), c.src, c.size);
    EXPECT_EQ(result, c.result);
    EXPECT_STREQ(buf.data(), c.text);
    // After a copy, the bytes from size onward must still hold their filler.
    for (size_t i = c.size; i < buf.size() && c.op != kConcat; ++i) EXPECT_EQ(buf[i], '#') << i;
  }
}

TEST(StrutlEncoding, HeadAndTailRoundTripInTwiceTheLengthPlusOne) {
  const std::string texts[] = {"", "a", "alice:SAMPLE:1:20261214", "caf\xc3\xa9 \"quoted\" \\ \x01\xff",
                               "0123"};
  for (const std::string& text : texts) {
    // Each byte becomes two digits and the terminator takes one more byte, so the five characters
    // of "0123" plus its terminator follow the same rule: 2 * 4 + 1 = 9.
    std::vector<char> encoded(2 * text.size() + 1);
    ASSERT_EQ(strutl_extract_head(text.c_str(), encoded.data(), encoded.size()), 0) << text;
    EXPECT_EQ(std::string(encoded.data()).size(), 2 * text.size());
    // The digits must be lower case, since "A" to "F" are missing from the accepted set.
    EXPECT_EQ(std::string(encoded.data()).find_first_not_of("0123456789abcdef"), std::string::npos);
    std::vector<char> decoded(text.size() + 1);
    ASSERT_EQ(strutl_extract_tail(encoded.data(), decoded.data(), decoded.size()), 0);
    EXPECT_EQ(std::string(decoded.data()), text);
    // One byte less than needed must be refused. The empty text is left out, as its buffer is a
    // single byte and one less would be a size of 0.
    if (!text.empty()) {
      EXPECT_NE(strutl_extract_head(text.c_str(), encoded.data(), encoded.size() - 1), 0);
    }
  }
  char az[8];
  ASSERT_EQ(strutl_extract_head("Az", az, sizeof az), 0);
  // 'A' is 0x41 and 'z' is 0x7a.
  EXPECT_STREQ(az, "417a");
  struct Bad {
    const char* in;
  };
  // In order: an odd number of digits, characters that are no digits, a zero byte (00) that would
  // end the decoded text early, and a blank among four characters.
  const Bad bad[] = {{"abc"}, {"zz"}, {"4100"}, {"41 2"}};
  for (const Bad& b : bad) {
    // Starts non-empty, so the check for "" below proves that a refused input clears the output.
    char out[16] = "x";
    EXPECT_EQ(strutl_extract_tail(b.in, out, sizeof out), 1072) << b.in;
    EXPECT_STREQ(out, "");
  }
}

TEST(StrutlTokenize, QuotesGroupAndRunsOfSeparatorsSplit) {
  struct Case {
    const char* text;
    const char* separators;
    std::vector<std::string> tokens;
  };
  // Runs of separators give no empty tokens, but a quoted "" does give one. Quotes may open inside
  // a token and are removed, so x="a, b" comes back as the one token x=a, b. An unclosed quote
  // reaches to the end of the text.
  const Case cases[] = {
      {"a,b,c", ",", {"a", "b", "c"}},
      {",,a,,b,", ",", {"a", "b"}},
      {"one \"two three\" four", " ", {"one", "two three", "four"}},
      {"x=\"a, b\",y", ",", {"x=a, b", "y"}},
      {"\"\"", ",", {""}},
      {"unclosed \"rest of it", " ", {"unclosed", "rest of it"}},
      {"", ",", {}},
      {" \t ", " \t", {}},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    std::vector<std::string> got;
    // The first call hands over the text and later calls pass null to go on from where the last
    // one stopped. The tokenizer takes a writable buffer, hence the copy in a string, which must
    // stay alive and unchanged in length until the loop ends.
    for (char* t = strutl_tokenize(&text[0], c.separators); t; t = strutl_tokenize(nullptr, c.separators))
      got.push_back(t);
    EXPECT_EQ(got, c.tokens) << c.text;
  }
}

TEST(StrutlSmall, PredicatesAndInPlaceEdits) {
  char text[] = "  \tload \"src\"  \n";
  // The two flags ask for the leading and the trailing end. The second call starts from text again
  // without the leading flag and still expects no blanks in front, so the first call must have
  // moved the text to the start of its buffer.
  EXPECT_STREQ(strutl_strip_whitespace(text, 1, 0), "load \"src\"  \n");
  EXPECT_STREQ(strutl_strip_whitespace(text, 0, 1), "load \"src\"");
  size_t pos = 0;
  EXPECT_EQ(strutl_find_str("sumvob pvob", 0, "pvob", &pos), 1);
  EXPECT_EQ(pos, 7u);
  // The search starts at offset 3, behind the only "sum"; a start beyond the end of the text, as
  // in the next check, also answers not found.
  EXPECT_EQ(strutl_find_str("sumvob", 3, "sum", &pos), 0);
  EXPECT_EQ(strutl_find_str("abc", 9, "a", &pos), 0);
  char mixed[] = "Session-ID";
  EXPECT_STREQ(strutl_cvt_case_string(mixed, 0), "session-id");
  EXPECT_STREQ(strutl_cvt_case_string(mixed, 1), "SESSION-ID");
  EXPECT_EQ(strutl_stricoll("SAMPLE", "sample"), 0);
  // Holds only with case folded: as plain bytes 'a' (97) would come after 'B' (66).
  EXPECT_LT(strutl_stricoll("a", "B"), 0);
  EXPECT_EQ(strutl_stricoll(nullptr, ""), 0);
  EXPECT_EQ(strutl_match_prefix("comp/src", "comp", 4), 1);
  EXPECT_EQ(strutl_match_prefix("cop/src", "comp", 4), 0);
  const char* path = "a\\b/c\\d";
  // The last of either separator counts: the backslash at offset 5, not the slash at 3.
  EXPECT_EQ(strutl_strrpbrk(path, "/\\"), path + 5);
  EXPECT_EQ(strutl_strrpbrk("abc", "/\\"), nullptr);
  char rooted[] = "/view/root/src";
  // Drops the first 10 characters, "/view/root", and moves the rest to the front. A count beyond
  // the length, as the 99 below, leaves an empty text.
  strutl_slide_tail(rooted, 10);
  EXPECT_STREQ(rooted, "/src");
  strutl_slide_tail(rooted, 99);
  EXPECT_STREQ(rooted, "");
  unsigned long value = 0;
  // The value is 2 to the power of 32, so it must not be cut to 32 bits.
  EXPECT_EQ(strutl_strtoul("4294967296", 10, &value), 0);
  EXPECT_EQ(value, 4294967296ul);
  EXPECT_EQ(strutl_strtoul("12x", 10, &value), 1072);
  // The C library's strtoul would accept the sign and wrap the value; this one refuses it, as it
  // does trailing letters and an empty text.
  EXPECT_EQ(strutl_strtoul("-1", 10, &value), 1072);
  EXPECT_EQ(strutl_strtoul("", 10, &value), 1072);
  char line[8];
  // The result is the length the whole text would need, 10, while the buffer keeps 7 characters
  // and the terminator.
  EXPECT_EQ(strutl_snprintf(line, sizeof line, "%s", "0123456789"), 10);
  EXPECT_STREQ(line, "0123456");
}

TEST(StrutlSeparators, EitherSeparatorBecomesTheOneAsked) {
  struct Case {
    const char* in;
    const char* from;
    char to;
    size_t size;
    int result;
    const char* out;
    int count;
  };
  // The count covers characters really changed: in "a/b\c" turned to backslashes only the slash
  // counts, giving 1. A size of 0 does not cut the text. With a size of 4 the output stops at
  // "a/b", and the count covers just the part written.
  const Case cases[] = {
      {"a\\b\\c", "\\", '/', 1024, 0, "a/b/c", 2},
      {"a/b\\c", "/\\", '\\', 0, 0, "a\\b\\c", 1},
      {"plain", "/\\", '/', 1024, 0, "plain", 0},
      {"a\\b\\c", "\\", '/', 4, 1084, "a/b", 1},
  };
  for (const Case& c : cases) {
    char out[64];
    // Starts at -1 so that an expected count of 0 proves the call stored it.
    int count = -1;
    EXPECT_EQ(strutl_xlate_pname_sep(c.in, c.from, c.to, out, c.size, &count), c.result) << c.in;
    EXPECT_STREQ(out, c.out);
    EXPECT_EQ(count, c.count);
  }
  // Input and output may be the same buffer, and the count may be left out with null.
  char in_place[] = "x/y\\z";
  EXPECT_EQ(strutl_xlate_pname_sep(in_place, "/\\", '\\', in_place, 0, nullptr), 0);
  EXPECT_STREQ(in_place, "x\\y\\z");
}

TEST(StrutlReplace, SubstringsAreReplacedInPlaceWithinTheBuffer) {
  struct Case {
    const char* text;
    size_t size;
    const char* find;
    const char* with;
    int mode;
    int result;
    const char* out;
  };
  // The search goes on behind each replacement, so "aaa" with "aa" replaced by "b" gives "ba" and
  // a count of 1. Without STRUTL_FR_ALL only the first match changes. Growing "ab" to "alonger"
  // needs 8 bytes: a size of 3 answers -1 and leaves the text as it was, 16 is enough.
  const Case cases[] = {
      {"a%0Ab%0Ac", 0, "%0A", "\n", STRUTL_FR_ALL, 2, "a\nb\nc"},
      {"a%0Ab%0Ac", 0, "%0A", "\n", 0, 1, "a\nb%0Ac"},
      {"a%0ab", 0, "%0A", "\n", STRUTL_FR_ALL | STRUTL_FR_NOCASE, 1, "a\nb"},
      {"a%0ab", 0, "%0A", "\n", STRUTL_FR_ALL, 0, "a%0ab"},
      {"/view/src /view/doc", 0, "/view", "", STRUTL_FR_ALL, 2, "/src /doc"},
      {"aaa", 0, "aa", "b", STRUTL_FR_ALL, 1, "ba"},
      {"ab", 3, "b", "longer", STRUTL_FR_ALL, -1, "ab"},
      {"ab", 16, "b", "longer", STRUTL_FR_ALL, 1, "alonger"},
  };
  for (const Case& c : cases) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s", c.text);
    EXPECT_EQ(strutl_find_replace_substr(buf, c.size, c.find, c.with, c.mode), c.result) << c.text;
    EXPECT_STREQ(buf, c.out) << c.text;
  }
  char name[32] = "file noname: bad";
  size_t pos = 0;
  ASSERT_EQ(strutl_find_str(name, 0, "noname", &pos), 1);
  EXPECT_EQ(strutl_replace_substr(name, sizeof name, pos, 6, "base.c"), 0);
  EXPECT_STREQ(name, "file base.c: bad");
  // The 16 characters would become 16 - 4 + 13 = 25, too many for 18 bytes, and the text must stay
  // untouched.
  EXPECT_EQ(strutl_replace_substr(name, 18, 0, 4, "a longer head"), 1084);
  EXPECT_STREQ(name, "file base.c: bad");
  // A range of 99 characters from offset 10 reaches past the end of the text, which is invalid
  // rather than too long.
  EXPECT_EQ(strutl_replace_substr(name, sizeof name, 10, 99, ""), 1072);
}

class StrutlFiles : public vcstore::TestHome {};

TEST_F(StrutlFiles, WholeFilesGoOutAndComeBack) {
  std::string path = home_ + "/session";
  EXPECT_EQ(strutl_write("-username \"alice\"\n", path.c_str(), 0, 1), 0);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  stg_area_t area = stg_create_area(2048);
  char* back = strutl_read(area, path.c_str(), 0, 1, 0);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back, "-username \"alice\"\n");
  // Writing an empty text replaces the old content, and reading it back gives "" and not null;
  // null is the answer for a missing file.
  EXPECT_EQ(strutl_write("", path.c_str(), 0, 1), 0);
  back = strutl_read(area, path.c_str(), 0, 1, 0);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back, "");
  EXPECT_EQ(strutl_read(area, (home_ + "/missing").c_str(), 0, 1, 0), nullptr);
  EXPECT_EQ(strutl_write("x", (home_ + "/no/such/folder").c_str(), 0, 1), 1002);
  std::string link = home_ + "/link";
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  // The link's target exists and was written directly before, so the refusal is due to the link
  // itself.
  EXPECT_NE(strutl_write("through the link", link.c_str(), 0, 1), 0);
  // Deleted last, after the final use of the texts read with the area.
  stg_delete_area(area);
}

}  // namespace
