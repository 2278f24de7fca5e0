// Files and folders: the status record with both separators, and making paths.
#include "platform/vcstore/fileutl.h"

#include "platform/vcstore/test_home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <fstream>
#include <string>

namespace {

class FileutlTree : public vcstore::TestHome {
 protected:
  void SetUp() override {
    vcstore::TestHome::SetUp();
    ASSERT_EQ(mkdir((home_ + "/dir").c_str(), 0755), 0);
    // The temporary stream closes at the end of the statement, so the five bytes are written
    // before a test reads the size.
    std::ofstream(home_ + "/dir/file.txt") << "12345";
    // The target is relative to the link's own folder, and its eight characters are the size lstat
    // reports for the link.
    ASSERT_EQ(symlink("file.txt", (home_ + "/dir/link").c_str()), 0);
  }
};

TEST_F(FileutlTree, StatDescribesFilesThroughEitherSeparator) {
  struct Case {
    std::string path;
    int follow;
    int result;
    fileutl_type_t type;
    int64_t size;
  };
  // A size of -1 means the size is not compared, as for folders. The last two rows expect the same
  // result for a missing name and for a path that runs through a regular file.
  const Case cases[] = {
      {"/dir/file.txt", 1, 0, FILEUTL_TYPE_REGULAR, 5},
      {"\\dir\\file.txt", 1, 0, FILEUTL_TYPE_REGULAR, 5},
      {"/dir", 1, 0, FILEUTL_TYPE_DIRECTORY, -1},
      {"/dir/link", 1, 0, FILEUTL_TYPE_REGULAR, 5},
      {"/dir/link", 0, 0, FILEUTL_TYPE_SYMLINK, 8},
      {"/dir/missing", 1, 1002, FILEUTL_TYPE_OTHER, -1},
      {"/dir/file.txt/below", 1, 1002, FILEUTL_TYPE_OTHER, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Drops the first character of home_ and puts a backslash there, so a backslash row mixes both
    // separators in one path.
    std::string path = c.path[0] == '\\' ? "\\" + home_.substr(1) + c.path : home_ + c.path;
    fileutl_stat_t st{};
    // Cleared first, so a nonzero errno afterwards must come from this call.
    errno = 0;
    EXPECT_EQ(fileutl_stat(path.c_str(), c.follow, &st), c.result);
    if (c.result != 0) {
      EXPECT_NE(errno, 0);
      continue;
    }
    EXPECT_EQ(st.type, c.type);
    EXPECT_GT(st.nlink, 0u);
    if (c.size >= 0) {
      EXPECT_EQ(st.size, c.size);
    }
  }
  fileutl_stat_t st{};
  EXPECT_EQ(fileutl_stat("", 1, &st), 1072);
  EXPECT_EQ(fileutl_stat(nullptr, 1, &st), 1072);
}

TEST_F(FileutlTree, MkpathMakesTheParentsOrThePathToo) {
  struct Case {
    const char* relative;
    int flags;
    int result;
    const char* made;      // a folder that must exist after the call
    const char* not_made;  // one that must not
  };
  // The rows run in order on one tree. "/g/h/" checks that a trailing separator is dropped, "/dir"
  // that an existing folder is accepted, and the last row that a regular file among the parents
  // stops the call.
  const Case cases[] = {
      {"/a/b/c", 0, 0, "/a/b", "/a/b/c"},
      {"\\d\\e\\f", 1, 0, "/d/e/f", nullptr},
      {"/g/h/", 1, 0, "/g/h", nullptr},
      {"/dir", 1, 0, "/dir", nullptr},
      {"/dir/file.txt/x", 1, 1002, nullptr, "/dir/file.txt/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    std::string path = home_ + c.relative;
    EXPECT_EQ(fileutl_mkpath(path.c_str(), 0700, c.flags), c.result);
    struct stat info {};
    if (c.made) {
      ASSERT_EQ(stat((home_ + c.made).c_str(), &info), 0);
      EXPECT_TRUE(S_ISDIR(info.st_mode));
    }
    if (c.not_made) {
      EXPECT_NE(stat((home_ + c.not_made).c_str(), &info), 0);
    }
  }
}

}  // namespace
