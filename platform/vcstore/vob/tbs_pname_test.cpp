// Version-extended names: made, stripped of a bare separator, and told apart from plain paths.
#include "platform/vcstore/vob/tbs_pname.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(TbsPname, NamesAreMadeStrippedAndRecognised) {
  char buf[TBS_PNAME_SIZE];
  ASSERT_EQ(tbs_version_ext_pname(buf, nullptr, nullptr), 0);
  EXPECT_STREQ(buf, "^^");
  ASSERT_EQ(tbs_version_ext_pname(buf, "/src/main.c", "/trunk/3"), 0);
  EXPECT_STREQ(buf, "/src/main.c^^/trunk/3");
  // 1100 characters cannot fit the 1024 bytes of buf, so the path alone forces the cut.
  std::string long_path(1100, 'a');
  EXPECT_EQ(tbs_version_ext_pname(buf, long_path.c_str(), "/trunk/0"), 1084);
  struct Case {
    const char* path;
    const char* stripped;
    int suffix;
  };
  // A separator is stripped only when it ends the path, and counts as a suffix only when an id
  // follows, so no case here does both.
  const Case cases[] = {
      {"/src/main.c^^", "/src/main.c", 0},
      {"/src/main.c^^/trunk/3", "/src/main.c^^/trunk/3", 1},
      {"/src/main.c", "/src/main.c", 0},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    // Stripping writes into its argument, so it gets a copy; c.path stays whole for the suffix
    // check below.
    std::string text = c.path;
    EXPECT_STREQ(tbs_strip_ver_ext_chars(&text[0]), c.stripped) << c.path;
    EXPECT_EQ(tbs_pname_contains_version_suffix(c.path), c.suffix) << c.path;
  }
  EXPECT_STREQ(tbs_text_mode_to_str(2), "strip_cr");
  EXPECT_STREQ(tbs_text_mode_to_str(9), "unknown");
}

}  // namespace
