// Portable file calls: the callers' open flags, access modes and times, through either separator.
#include "platform/vcstore/base/unix_nt.h"

#include "platform/vcstore/base/test_home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <ctime>
#include <string>

namespace {

class UnixNt : public vcstore::TestHome {};

TEST_F(UnixNt, TraceFileFlagsAppendAndCreateWithoutExecuteBits) {
  // Written with a backslash here and looked up with a slash below, so both must lead to the same
  // file.
  std::string path = home_ + "\\trace.log";
  for (const char* line : {"one\n", "two\n"}) {
    // 0x109 is 0x100 + 0x008 + 0x001. The second round opens the existing file and must add to it,
    // which gives the 8 bytes read below.
    int fd = unix_nt_open(path.c_str(), 0x109, 0777);  // write only, append, create
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, line, 4), 4);
    close(fd);
  }
  FILE* f = unix_nt_fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[16] = {};
  EXPECT_EQ(fread(buf, 1, sizeof buf - 1, f), 8u);
  EXPECT_EQ(unix_nt_fclose(f), 0);
  EXPECT_STREQ(buf, "one\ntwo\n");
  struct stat info {};
  ASSERT_EQ(stat((home_ + "/trace.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0111, 0u);
  EXPECT_EQ(unix_nt_open(path.c_str(), UNIX_NT_O_WRONLY | UNIX_NT_O_CREAT | UNIX_NT_O_EXCL, 0600), -1);
  EXPECT_EQ(errno, EEXIST);
  std::string link = home_ + "/link";
  // The link's target does not exist, so a create that followed the link would make it; the open
  // must fail instead.
  ASSERT_EQ(symlink((home_ + "/target").c_str(), link.c_str()), 0);
  EXPECT_EQ(unix_nt_open(link.c_str(), 0x109, 0600), -1);
}

TEST_F(UnixNt, AccessTimesAndRemoval) {
  std::string path = home_ + "/file";
  // Opened only to create the file, and closed at once.
  close(unix_nt_open(path.c_str(), UNIX_NT_O_WRONLY | UNIX_NT_O_CREAT, 0600));
  EXPECT_EQ(unix_nt_access(path.c_str(), 0), 0);
  EXPECT_EQ(unix_nt_access(path.c_str(), 6), 0);
  EXPECT_EQ(unix_nt_utime(path.c_str(), 1000, 2000), 0);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 2000);
  EXPECT_EQ(unix_nt_unlink(path.c_str()), 0);
  EXPECT_EQ(unix_nt_access(path.c_str(), 0), -1);
  int64_t now = 0;
  // The macro holds now by reference, so it is compared after the call has stored the time in it.
  EXPECT_EQ(unix_nt_time(&now), now);
  EXPECT_GE(now, static_cast<int64_t>(std::time(nullptr)) - 1);
}

}  // namespace
