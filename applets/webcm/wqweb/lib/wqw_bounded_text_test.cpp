/*
 * Drives the bounded copy, append and format functions and the allocating formatter with texts
 * around their size limits. One table of cuts serves both copy and format, since the two must
 * agree on the kept text and on the returned flag.
 */
#include "applets/webcm/wqweb/lib/wqw_bounded_text.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

struct CutCase {
  const char* name;
  const char* text;
  size_t size;
  const char* expected;
  bool whole;
};

TEST(WqwBoundedText, LongTextsAreCutAtTheLastWholeCharacter) {
  const CutCase cases[] = {
      {"fits", "abc", 4, "abc", true},
      {"one byte short", "abcd", 4, "abc", false},
      {"two-byte character split", "ab\xc3\xa9", 4, "ab", false},
      {"two-byte character whole", "a\xc3\xa9z", 4, "a\xc3\xa9", false},
      {"three-byte character split after two", "a\xe2\x82\xac", 4, "a", false},
      {"three-byte character whole", "\xe2\x82\xac!", 4, "\xe2\x82\xac", false},
      {"four-byte character split", "ab\xf0\x9f\x98\x80", 6, "ab", false},
      {"stray continuation bytes cut where the limit falls", "\x80\x80\x80\x80\x80\x80", 5,
       "\x80\x80\x80\x80", false},
      {"room for nothing", "\xc3\xa9", 2, "", false},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Larger than any size in the table, so the size passed in sets the limit, not the array.
    char buf[16];
    EXPECT_EQ(wqw_copy_bounded(buf, c.size, c.text), c.whole);
    EXPECT_STREQ(buf, c.expected);
    EXPECT_EQ(wqw_format_bounded(buf, c.size, "%s", c.text), c.whole);
    EXPECT_STREQ(buf, c.expected);
  }
}

TEST(WqwBoundedText, AppendKeepsWhatIsThere) {
  char buf[8] = "dir";
  EXPECT_TRUE(wqw_append_bounded(buf, sizeof buf, "/a"));
  // "dir/a" leaves 2 of the 7 usable bytes and the text needs 3, so "/" is kept and the two-byte
  // character dropped whole.
  EXPECT_FALSE(wqw_append_bounded(buf, sizeof buf, "/\xc3\xa9"));
  EXPECT_STREQ(buf, "dir/a/");
}

TEST(WqwBoundedText, StrprintfAllocatesTheExactText) {
  const std::string big(5000, 'q');
  char* text = wqw_strprintf("<%s:%d>", big.c_str(), 42);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text), "<" + big + ":42>");
  std::free(text);
}

}  // namespace
