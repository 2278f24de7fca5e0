// Files and folders: the status record with both separators, and making paths.
#include "platform/vcstore/base/fileutl.h"

#include "platform/vcstore/base/test_home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Gives each test a small tree under home_: a folder, a regular file of five bytes, and a link
// beside it that points to the file.
class FileutlTree : public vcstore::TestHome {
 protected:
  void SetUp() override {
    // Runs first, because the tree below is built under home_.
    vcstore::TestHome::SetUp();
    ASSERT_EQ(mkdir((home_ + "/dir").c_str(), 0755), 0);
    // The unnamed stream is closed at the end of the statement, so the five bytes are in the file
    // before a test looks.
    std::ofstream(home_ + "/dir/file.txt") << "12345";
    // The target is relative to the link's own folder. Its text has 8 characters, the size lstat
    // reports for the link itself.
    ASSERT_EQ(symlink("file.txt", (home_ + "/dir/link").c_str()), 0);
  }
};

TEST_F(FileutlTree, StatDescribesFilesThroughEitherSeparator) {
  struct Case {
    std::string path;
    int follow;
    int result;
    fileutl_type_t type;
    // -1 leaves the size unchecked, as for a folder, whose size depends on the file system.
    int64_t size;
  };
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
    // substr(1) drops the leading "/" so that a backslash can take its place. With home_ "/t/h"
    // the path becomes "\t/h\dir\file.txt", which also covers mixed separators.
    std::string path = c.path[0] == '\\' ? "\\" + home_.substr(1) + c.path : home_ + c.path;
    fileutl_stat_t st{};
    // Cleared so that an errno left by an earlier case cannot satisfy the check below.
    errno = 0;
    EXPECT_EQ(fileutl_stat(path.c_str(), c.follow, &st), c.result);
    if (c.result != 0) {
      EXPECT_NE(errno, 0);
      // The record holds nothing to compare after a failure.
      continue;
    }
    EXPECT_EQ(st.type, c.type);
    EXPECT_GT(st.nlink, 0u);
    if (c.size >= 0) {
      EXPECT_EQ(st.size, c.size);
    }
  }
  fileutl_stat_t st{};
  // An empty and a null path are both refused as invalid arguments, not reported as missing files.
  EXPECT_EQ(fileutl_stat("", 1, &st), 1072);
  EXPECT_EQ(fileutl_stat(nullptr, 1, &st), 1072);
}

// Both values of `flags` are tried, with a trailing separator, a folder that already exists and a
// regular file in the way.
TEST_F(FileutlTree, MkpathMakesTheParentsOrThePathToo) {
  struct Case {
    const char* relative;
    int flags;
    int result;
    const char* made;      // a folder that must exist after the call
    const char* not_made;  // one that must not
  };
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
      // stat also fails when a segment above is a regular file, so the last case passes here
      // without a folder having been tried.
      EXPECT_NE(stat((home_ + c.not_made).c_str(), &info), 0);
    }
  }
}

// The four answers are checked together because they differ for drive-style paths: "C:" is a root
// but not absolute, "C:\" is both and "C:src" is neither.
TEST(FileutlPaths, PredicatesTakeEitherSeparator) {
  struct Case {
    const char* path;
    int abs;
    int root;
    int drive;
    int trailing;
  };
  const Case cases[] = {
      {"/", 1, 1, 0, 1},        {"\\", 1, 1, 0, 1},    {"//", 1, 1, 0, 1},   {"/a/b", 1, 0, 0, 0},
      {"\\a\\b\\", 1, 0, 0, 1}, {"a/b", 0, 0, 0, 0},   {"C:\\", 1, 1, 1, 1}, {"c:/src", 1, 0, 1, 0},
      {"C:", 0, 1, 1, 0},       {"C:src", 0, 0, 1, 0}, {"", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fileutl_is_abspn(c.path), c.abs);
    EXPECT_EQ(fileutl_is_root_pn(c.path), c.root);
    EXPECT_EQ(fileutl_is_drive_style(c.path), c.drive);
    EXPECT_EQ(fileutl_match_trailing_sep(c.path), c.trailing);
  }
  const char* mixed = "ab\\cd/ef";
  // The backslash at index 2 comes before the slash at 5. The answer points into the given text,
  // so it is compared as an address.
  EXPECT_EQ(fileutl_find_pname_sep_left(mixed), mixed + 2);
  EXPECT_EQ(fileutl_find_pname_sep_left("plain"), nullptr);
}

TEST(FileutlPaths, EqualAndParentTakeEitherSeparator) {
  struct Case {
    const char* a;
    const char* b;
    int equal;
    int equal_or_parent;
  };
  // "/view/sr" begins the text of "/view/src" but is no whole segment of it, and "view" differs
  // from "/view" only in being relative. An empty parent covers nothing.
  const Case cases[] = {
      {"/view/src", "\\view\\src", 1, 1},
      {"/view/src/", "/view//src", 1, 1},
      {"/view", "/view/src/main.c", 0, 1},
      {"\\view", "/view/src", 0, 1},
      {"/view/sr", "/view/src", 0, 0},
      {"/view/src", "/view", 0, 0},
      {"view", "/view", 0, 0},
      {"", "/view", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    EXPECT_EQ(fileutl_pname_equal(c.a, c.b), c.equal);
    EXPECT_EQ(fileutl_pname_equal_or_parent(c.a, c.b), c.equal_or_parent);
  }
}

TEST(FileutlPaths, ScopedByListAnswersTheFirstCoveringScopeOrMinusOne) {
  // The wide scope comes last. "\sample\doc" lies in both 1 and 2, so the answer 1 shows that the
  // first match wins.
  const char* const scopes[] = {"\\sample\\src", "/sample/doc", "/sample"};
  struct Case {
    const char* path;
    int count;
    int index;
  };
  // `count` bounds the search: "/sample/build/x" is covered only by scope 2, so a count of 2 gives
  // -1.
  const Case cases[] = {
      {"/sample/src/main.c", 3, 0}, {"\\sample\\doc", 3, 1}, {"/sample/build/x", 3, 2},
      {"/sample/build/x", 2, -1},   {"/other", 3, -1},       {"/sample/srcx", 2, -1},
      {"/sample/src", 0, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fileutl_pname_scoped_by_list(scopes, c.count, c.path), c.index) << c.path << " " << c.count;
  // A null list answers -1 even with a count above 0.
  EXPECT_EQ(fileutl_pname_scoped_by_list(nullptr, 3, "/sample"), -1);
}

TEST(FileutlPaths, LeafAndFolderSplitAndDotsResolve) {
  struct Split {
    const char* path;
    const char* folder;
    const char* leaf;
  };
  const Split splits[] = {
      {"\\sample\\src\\main.c", "/sample/src", "main.c"},
      {"/top", "/", "top"},
      {"leaf", "", "leaf"},
      {"/a/b/", "/a/b", ""},
  };
  for (const Split& s : splits) {
    char folder[64], leaf[16];
    EXPECT_EQ(fileutl_strip_leaf(s.path, folder, sizeof folder, leaf, sizeof leaf), 0) << s.path;
    EXPECT_STREQ(folder, s.folder);
    EXPECT_STREQ(leaf, s.leaf);
  }
  char folder[4], leaf[4];
  // "/long" needs 6 bytes and "name" needs 5, so neither fits in 4.
  EXPECT_EQ(fileutl_strip_leaf("/long/name", folder, sizeof folder, leaf, sizeof leaf), 1084);

  struct Dots {
    const char* path;
    int result;
    const char* out;
  };
  // The second case climbs exactly back to its start, which is allowed; the third climbs one step
  // further and is refused.
  const Dots dots[] = {
      {"/a/./b/../c", 0, "/a/c"},
      {"a\\b\\..\\..\\c", 0, "c"},
      {"/a/../..", 1072, ""},
      {"/", 0, "/"},
  };
  for (const Dots& d : dots) {
    // Starts as "x", so the empty result of the refused case shows that the call cleared it.
    char out[64] = "x";
    EXPECT_EQ(fileutl_remove_embedded_dots(d.path, out, sizeof out), d.result) << d.path;
    EXPECT_STREQ(out, d.out);
  }
}

TEST(FileutlPaths, RelativePathsAndHosts) {
  struct Case {
    const char* target;
    const char* from;
    int result;
    const char* rel;
  };
  const Case cases[] = {
      {"/view/src/lib/a.c", "/view/src/bin", 0, "../lib/a.c"},
      {"\\view\\src\\a.c", "/view/src", 0, "a.c"},
      {"/view", "/view/src/deep", 0, "../.."},
      {"/view/src", "/view/src", 0, "."},
      {"rel/a", "/view", 1072, ""},
  };
  for (const Case& c : cases) {
    // Starts empty because the refused case returns before writing to the buffer.
    char buf[64] = "";
    // The values 0, 1 and 8 are ignored by the call and serve only to fill its three flag
    // parameters.
    EXPECT_EQ(fileutl_make_rel_pn(buf, sizeof buf, c.target, c.from, 0, 1, 8), c.result) << c.target;
    EXPECT_STREQ(buf, c.rel) << c.target;
  }
  EXPECT_EQ(fileutl_is_localhost("localhost"), 1);
  EXPECT_EQ(fileutl_is_localhost("LOCALHOST"), 1);
  char name[256] = {};
  // One byte less than the array is offered, so the last zero always ends the name.
  gethostname(name, sizeof name - 1);
  EXPECT_EQ(fileutl_is_localhost(name), 1);
  EXPECT_EQ(fileutl_is_localhost("no-such-host.invalid"), 0);
  EXPECT_EQ(fileutl_is_localhost(""), 0);
}

TEST(FileutlSize, FilesAbove32BitsAreTooLarge) {
  EXPECT_EQ(fileutl_chk_large_file_overflow(0, "f"), 0);
  // 4294967295 is 2^32-1, the largest size accepted; the next line goes one byte beyond it.
  EXPECT_EQ(fileutl_chk_large_file_overflow(INT64_C(4294967295), "f"), 0);
  EXPECT_EQ(fileutl_chk_large_file_overflow(INT64_C(4294967296), "f"), 1077);
}

TEST_F(FileutlTree, CrcCopyRenameAndRemove) {
  std::string check = home_ + "/check";
  std::ofstream(check) << "123456789";
  uint32_t crc = 0;
  ASSERT_EQ(fileutl_crc(check.c_str(), &crc), 0);
  // The well-known check value of CRC-32 for the digits "123456789", so this fixes the polynomial
  // and bit order, not just that two calls agree.
  EXPECT_EQ(crc, 0xcbf43926u);
  EXPECT_EQ(fileutl_crc((home_ + "/missing").c_str(), &crc), 1002);

  std::string big = home_ + "/big";
  {
    // The block closes the stream, so all the bytes are in the file before it is copied.
    std::ofstream out(big, std::ios::binary);
    // The cast keeps the low 8 bits, and as 7 is odd each run of 256 bytes holds every byte value,
    // zero and line feed included.
    for (int i = 0; i < 100000; ++i) out.put(static_cast<char>(i * 7));
  }
  // Set explicitly, so that the bits expected of the copy do not depend on the umask.
  chmod(big.c_str(), 0640);
  std::string copy = home_ + "\\copy";
  // 100000 bytes through a buffer of 8192 take more than twelve reads, the last of them a short
  // one.
  ASSERT_EQ(fileutl_cp(big.c_str(), copy.c_str(), 8192), 0);
  // Start unequal, so two failed checksum calls could not pass as a match.
  uint32_t a = 0, b = 1;
  fileutl_crc(big.c_str(), &a);
  fileutl_crc((home_ + "/copy").c_str(), &b);
  EXPECT_EQ(a, b);
  struct stat info {};
  ASSERT_EQ(stat((home_ + "/copy").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 100000);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(fileutl_cp((home_ + "/dir").c_str(), copy.c_str(), 8192), 1001);   // a folder is no file
  EXPECT_NE(fileutl_cp(big.c_str(), (home_ + "/dir/link").c_str(), 8192), 0);  // never through a link

  ASSERT_EQ(fileutl_rename((home_ + "/copy").c_str(), (home_ + "\\moved").c_str()), 0);
  EXPECT_EQ(fileutl_exists((home_ + "/copy").c_str(), 0), 0);
  EXPECT_EQ(fileutl_exists((home_ + "/moved").c_str(), 0), 1);
  EXPECT_EQ(fileutl_rm((home_ + "/moved").c_str(), 0), 0);
  // The same removal answers 1002 the second time and 0 with the quiet flag on the next line.
  EXPECT_EQ(fileutl_rm((home_ + "/moved").c_str(), 0), 1002);
  EXPECT_EQ(fileutl_rm((home_ + "/moved").c_str(), FILEUTL_RM_QUIET), 0);
  EXPECT_EQ(fileutl_rm((home_ + "/dir/link").c_str(), 0), 0);
  // Checks that removing the link left its target in place.
  EXPECT_EQ(fileutl_exists((home_ + "/dir/file.txt").c_str(), 1), 1);
  char true_name[1024];
  EXPECT_EQ(fileutl_get_true_pname((home_ + "\\dir\\file.txt").c_str(), true_name, sizeof true_name), 0);
  EXPECT_EQ(std::string(true_name), home_ + "/dir/file.txt");
  // Expects a file system that tells upper from lower case; on one that does not, the name would
  // be found.
  EXPECT_EQ(fileutl_get_true_pname((home_ + "/dir/FILE.TXT").c_str(), true_name, sizeof true_name), 1002);
}

TEST_F(FileutlTree, TemporaryFilesAreNewAndOwnerOnly) {
  char name[1024];
  FILE* file = fileutl_tmpfile_ext(home_.c_str(), "WQW_WsSyncFetch", ".gz", name, sizeof name);
  ASSERT_NE(file, nullptr);
  fclose(file);
  std::string made = name;
  // rfind with position 0 can match only at the start, so 0 means the name begins with this text.
  EXPECT_EQ(made.rfind(home_ + "/WQW_WsSyncFetch", 0), 0u) << made;
  EXPECT_EQ(made.substr(made.size() - 3), ".gz");
  struct stat info {};
  // The file is still there after fclose: closing does not remove it, and its bits can be read.
  ASSERT_EQ(stat(name, &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  char other[1024];
  FILE* second = fileutl_tmpfile_ext_binary(home_.c_str(), "WQW_WsSyncFetch", ".gz", other, sizeof other);
  ASSERT_NE(second, nullptr);
  fclose(second);
  // The folder, prefix and suffix were the same both times, so the difference comes from the
  // generated part alone.
  EXPECT_STRNE(name, other);
  char tiny[8];
  // "/xXXXXXX" and its terminator already need 9 bytes before the folder is counted, so 8 can
  // never do.
  EXPECT_EQ(fileutl_tmpfile_ext(home_.c_str(), "x", nullptr, tiny, sizeof tiny), nullptr);
  // The temporary folder is the one every component takes: TMP before TMPDIR.
  setenv("TMPDIR", (home_ + "/dir/").c_str(), 1);
  char tmpdir[1024];
  EXPECT_EQ(fileutl_get_tmpdir(0, tmpdir, sizeof tmpdir, 0), 0);
  // TMPDIR was set with a trailing slash, which the answer must not have.
  EXPECT_EQ(std::string(tmpdir), home_ + "/dir");
  // TMPDIR is still set here, so the changed answer shows that TMP comes first.
  setenv("TMP", home_.c_str(), 1);
  EXPECT_EQ(fileutl_get_tmpdir(0, tmpdir, sizeof tmpdir, 0), 0);
  EXPECT_EQ(std::string(tmpdir), home_);
  // Both are removed again, because the environment is shared by all tests in the process.
  unsetenv("TMP");
  unsetenv("TMPDIR");
  char cwd[2];
  // Two bytes hold just "/" and its terminator, so this relies on the test running in a folder
  // other than the root.
  EXPECT_NE(fileutl_getcwd(cwd, sizeof cwd), 0);
}

TEST(FileutlBackward, LinesComeLastFirst) {
  struct Case {
    std::string contents;
    size_t size;
    std::vector<std::string> lines;
  };
  // Longer than the 4096-byte buffer and than one backward read of 8192, so the line has to be
  // joined from several chunks and given out in pieces.
  std::string long_line(20000, 'x');
  const Case cases[] = {
      {"a\nbb\n\nccc", 4096, {"ccc", "\n", "bb\n", "a\n"}},
      {"one\ntwo\n", 4096, {"two\n", "one\n"}},
      {"", 4096, {}},
      {"\n", 4096, {"\n"}},
      {"abcdefg\n", 4, {"fg\n", "cde", "ab"}},
      {"start\n" + long_line + "\nend\n", 4096, {}},  // pieces checked below
  };
  for (const Case& c : cases) {
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    fwrite(c.contents.data(), 1, c.contents.size(), file);
    // Writing left the file's position at the end; `from_end` 1 seeks there in any case.
    fileutl_bw_t reader = fileutl_bw_start(file, 1);
    ASSERT_NE(reader, nullptr);
    std::vector<char> buf(c.size);
    std::vector<std::string> got;
    // -1 is a value the reader does not give, so the check after the loop proves that the last
    // call set it.
    int at_start = -1;
    while (fileutl_bw_fgets(buf.data(), buf.size(), reader, &at_start)) got.push_back(buf.data());
    // 1 means the loop ended at the start of the file; a read failure would also answer null but
    // leave 0.
    EXPECT_EQ(at_start, 1);
    std::string joined, expected;
    // Pieces come last first, so joining them in reverse must restore the file exactly, with
    // nothing lost or repeated.
    for (auto it = got.rbegin(); it != got.rend(); ++it) joined += *it;
    EXPECT_EQ(joined, c.contents);
    if (c.contents.size() < 100) {
      // An exact list is compared for short contents only; the long one is checked by its two ends
      // and the size of its pieces.
      EXPECT_EQ(got, c.lines);
    } else {
      EXPECT_EQ(got.front(), "end\n");
      EXPECT_EQ(got.back(), "start\n");
      // One byte of the buffer goes to the terminator, so a piece has at most 4095 bytes here.
      for (const std::string& piece : got) EXPECT_LE(piece.size(), c.size - 1);
    }
    // Stopping the reader does not close the file, so the test closes it itself afterwards.
    fileutl_bw_stop(reader);
    fclose(file);
  }
}

}  // namespace
