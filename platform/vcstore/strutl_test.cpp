// Text helpers.
#include "platform/vcstore/strutl.h"

#include <gtest/gtest.h>

namespace {

// Only the sign of a comparison is promised, so results are reduced to -1, 0 or 1.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(StrutlCompare, WhiteSpaceIsIgnoredEverywhere) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  // "a b" runs out where "ab c" still has its c, hence -1; 0xe9 must count as 233, above e (101).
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

}  // namespace
