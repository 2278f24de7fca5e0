/*
 * Checks the path helpers against tables of inputs and expected results, printing the input of a
 * failing case.
 */
#include "applets/webcm/wqweb/lib/facade/wqw_wqase_internal.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// A client's relative path may not climb out of the folder it is joined to, with either separator.
TEST(WqaseInternal, ParentComponentsWithEitherSeparator) {
  struct Case {
    const char* path;
    bool climbs;
  };
  // Covers ".." at the start, middle and end, next to doubled separators, and near misses such as
  // "..." and "a..".
  const Case cases[] = {
      {"", false},      {"..", true},      {"a/..", true},   {"a\\..\\b", true}, {"/..", true},
      {"../a", true},   {"...", false},    {"..a/b", false}, {"a..", false},     {"a/b/", false},
      {"a/./b", false}, {"a//..//", true}, {"\\..", true},   {".", false},       {"a/b.c/..d", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wqw_wqase_internal::has_parent_component(c.path), c.climbs) << c.path;
  }
}

TEST(WqaseInternal, EverySeparatorBecomesASlash) {
  struct Case {
    const char* path;
    const char* slashed;
  };
  // Doubled separators stay doubled: the text keeps its length and only the characters change.
  const Case cases[] = {
      {"", ""},           {"a\\b\\c", "a/b/c"}, {"a/b\\c/", "a/b/c/"}, {"\\\\host\\share", "//host/share"},
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    std::string path = c.path;
    wqw_wqase_internal::to_slashes(&path[0]);
    EXPECT_EQ(path, c.slashed) << c.path;
  }
  // Passes when the NULL call returns without a crash.
  wqw_wqase_internal::to_slashes(nullptr);
}

}  // namespace
