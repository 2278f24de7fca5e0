/*
 * Exercises the marker on real files in a scratch temporary folder: its life from signal to
 * clean-up, its sharing between copies and processes, and the cases where it must do nothing.
 * Files are checked directly with lstat as well as through the class, so a wrong answer from
 * is_cancelled cannot hide a stray file.
 */
#include "applets/webcm/wqweb/lib/wqw_cancel.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/wqweb_test_support.h"

namespace {

class WqwCancel : public ::testing::Test {
 protected:
  // TMPDIR must be set before a test makes a marker, because the constructor already fixes the
  // file name.
  WqwCancel() { setenv("TMPDIR", tmp_.path().c_str(), 1); }
  ~WqwCancel() override { unsetenv("TMPDIR"); }
  std::string marker(int session) const { return tmp_.path() + "/wqrc_cancel_" + std::to_string(session); }
  // With lstat a dangling link counts as existing, and the link's target is not consulted.
  bool exists(const std::string& path) const {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  }
  kesh_test::ScratchDir tmp_;
};

TEST_F(WqwCancel, NullMarkersDoNothing) {
  WQW_Cancel none;
  WQW_Cancel negative(-3);
  for (WQW_Cancel* m : {&none, &negative}) {
    EXPECT_TRUE(m->is_null());
    m->signal_cancel();
    EXPECT_FALSE(m->is_cancelled());
    m->cleanup_cancel();
  }
  EXPECT_EQ(std::string(negative.file_name()), marker(-3)) << "the name is built all the same";
  EXPECT_FALSE(exists(marker(-3)));
}

TEST_F(WqwCancel, SignalTestAndCleanUp) {
  WQW_Cancel m(42);
  EXPECT_EQ(std::string(m.file_name()), marker(42));
  EXPECT_FALSE(m.is_cancelled());
  m.signal_cancel();
  // A second signal finds the marker and changes nothing.
  m.signal_cancel();
  struct stat st;
  ASSERT_EQ(lstat(marker(42).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The copy has its own id and name, so it stays on session 42 when m moves to 43.
  WQW_Cancel copy = m;
  EXPECT_TRUE(copy.is_cancelled());
  m.set_sessionid(43);
  EXPECT_FALSE(m.is_cancelled()) << "another session's marker";
  EXPECT_TRUE(exists(marker(42))) << "the old file stays";
  copy.cleanup_cancel();
  EXPECT_FALSE(copy.is_cancelled());
  EXPECT_FALSE(exists(marker(42)));
}

TEST_F(WqwCancel, AnotherProcessSeesTheMarker) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child leaves by _exit so that it does not return into the test and tear down the fixture
    // it shares with the parent.
    WQW_Cancel(7).signal_cancel();
    _exit(0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  WQW_Cancel m(7);
  EXPECT_TRUE(m.is_cancelled());
  m.cleanup_cancel();
}

TEST_F(WqwCancel, LinkAtTheMarkerNameIsNeitherFollowedNorCounted) {
  const std::string target = tmp_.path() + "/target";
  { std::ofstream(target) << "keep"; }
  ASSERT_EQ(symlink(target.c_str(), marker(9).c_str()), 0);
  const std::string dangling = tmp_.path() + "/nowhere";
  ASSERT_EQ(symlink(dangling.c_str(), marker(10).c_str()), 0);
  WQW_Cancel linked(9);
  WQW_Cancel dangling_link(10);
  EXPECT_FALSE(linked.is_cancelled());
  dangling_link.signal_cancel();
  EXPECT_FALSE(exists(dangling)) << "no file made through the link";
  linked.cleanup_cancel();
  EXPECT_EQ(tmp_.read("target"), "keep");
}

TEST_F(WqwCancel, TemporaryFolderTooLongForTheNameGivesANullMarker) {
  // The 240 letters, two slashes and "wqrc_cancel_1" make 255 characters before the scratch path
  // is added, so the name cannot fit 256 bytes with its terminator.
  const std::string deep = tmp_.path() + "/" + std::string(240, 'd');
  setenv("TMPDIR", deep.c_str(), 1);
  WQW_Cancel m(1);
  EXPECT_TRUE(m.is_null());
}

}  // namespace
