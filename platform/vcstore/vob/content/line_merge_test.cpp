/*
 * Runs merge3 over a table of small texts and compares normal_diff with exact output strings.
 */
#include "platform/vcstore/vob/content/line_merge.h"

#include <gtest/gtest.h>

namespace vcstore {
namespace {

TEST(LineMerge, ThreeWayMergesTakeEachSidesChangesAndRefuseOverlaps) {
  struct Case {
    const char* what;
    const char* base;
    const char* from;
    const char* to;
    bool conflict;
    const char* merged;
  } cases[] = {
      {"apart", "a\nb\nc\nd\ne\n", "a\nb\nc\nd\nE\n", "A\nb\nc\nd\ne\n", false, "A\nb\nc\nd\nE\n"},
      {"insert and delete", "a\nb\nc\nd\ne\n", "a\nb\nc\nd\ne\nf\n", "b\nc\nd\ne\n", false,
       "b\nc\nd\ne\nf\n"},
      {"same change", "a\nb\nc\n", "a\nB\nc\n", "a\nB\nc\n", false, "a\nB\nc\n"},
      {"overlap", "a\nb\nc\n", "a\nX\nc\n", "a\nY\nc\n", true, ""},
      {"touching", "a\nb\nc\nd\n", "a\nB\nc\nd\n", "a\nb\nC\nd\n", true, ""},
      {"both insert at one place", "a\nb\n", "a\nx\nb\n", "a\ny\nb\n", true, ""},
      {"only from", "a\n", "a\nb", "a\n", false, "a\nb"},
      {"last line end", "a\nb\nc", "a\nb\nc\n", "A\nb\nc", false, "A\nb\nc\n"},
      {"empty base", "", "x\n", "", false, "x\n"},
  };
  for (const Case& c : cases) {
    Merge3Result r = merge3(c.base, c.from, c.to);
    EXPECT_EQ(r.conflict, c.conflict) << c.what;
    // For a conflict row the empty merged string is only a filler and is not compared.
    if (!c.conflict) {
      EXPECT_EQ(r.text, c.merged) << c.what;
    }
  }
}

TEST(LineMerge, NormalFormNamesTheChangedLines) {
  std::string out = normal_diff(split_lines("a\nb\nc\nd\n"), split_lines("a\nB\nc\nd\ne\nf\n"));
  EXPECT_EQ(out, "2c2\n< b\n---\n> B\n4a5,6\n> e\n> f\n");
  EXPECT_EQ(normal_diff(split_lines("a\nb\nc\n"), split_lines("c\n")), "1,2d0\n< a\n< b\n");
  EXPECT_EQ(normal_diff(split_lines("same\n"), split_lines("same\n")), "");
}

}  // namespace
}  // namespace vcstore
