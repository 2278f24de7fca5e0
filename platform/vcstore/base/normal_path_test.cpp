#include "platform/vcstore/base/normal_path.h"

#include "platform/vcstore/base/path_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

// Every spelling of a path gives the form the general lexical normalisation gives, whether it is clean
// already (given back as it is) or not.
TEST(NormalPath, NormalPathIsTheLexicallyCleanAbsoluteForm) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  const std::string here = cwd;
  const struct Case {
    const char* path;
    std::string expected;
  } cases[] = {
      {"/a/b/c.txt", "/a/b/c.txt"},
      {"/a", "/a"},
      {"/", "/"},
      {"//a//b", "/a/b"},
      {"/a/b/", "/a/b/"},
      {"/a/./b", "/a/b"},
      {"/a/b/.", "/a/b/"},
      {"/a/b/..", "/a/"},
      {"/a/../../b", "/b"},
      {"/a/.b/..c/...", "/a/.b/..c/..."},
      {"\\a\\b\\c", "/a/b/c"},
      {"\\a/.\\b", "/a/b"},
      {"a/b", here + "/a/b"},
      {"", here + "/"},
      {nullptr, here + "/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vcstore::normal_path(c.path), c.expected) << (c.path ? c.path : "(null)");
    // The same as the general normalisation of the slashed absolute path.
    std::string slashed = vcstore::slash_path(c.path);
    if (slashed.empty() || slashed[0] != '/') slashed = here + "/" + slashed;
    EXPECT_EQ(vcstore::normal_path(c.path),
              std::filesystem::path(slashed).lexically_normal().generic_string())
        << (c.path ? c.path : "(null)");
  }
}

}  // namespace
