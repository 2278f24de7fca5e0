// The count line on standard output when the pipe behind it is full or has no reader: dropped, never waited
// for, never a SIGPIPE.
#include "applets/webcm/wqweb/lib/wqw_stdout_line.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace {

// Standard output on a pipe of one page for the test's length.
class StdoutOnAPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    // Flushes what stdio still buffers while descriptor 1 is the real output; otherwise that text
    // could land in the pipe and spoil the byte counts.
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    ASSERT_GE(saved_, 0);
    ASSERT_EQ(pipe2(pipe_, O_CLOEXEC), 0);
    ASSERT_GT(fcntl(pipe_[1], F_SETPIPE_SZ, 4096), 0);
    ASSERT_EQ(dup2(pipe_[1], STDOUT_FILENO), STDOUT_FILENO);
    // Standard output is now the pipe's only write end, so closing it later really closes the pipe
    // for writing.
    close(pipe_[1]);
    // With the default action a raised SIGPIPE would end the test process, so a stray signal
    // cannot go unnoticed.
    signal(SIGPIPE, SIG_DFL);
  }
  void TearDown() override {
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    if (pipe_[0] >= 0) close(pipe_[0]);
  }
  std::string drain() {
    std::string out;
    const int flags = fcntl(pipe_[0], F_GETFL);
    // Standard output still holds the write end, so an emptied pipe gives no end of file; a
    // blocking read would hang here.
    fcntl(pipe_[0], F_SETFL, flags | O_NONBLOCK);
    char buffer[8192];
    for (ssize_t n; (n = read(pipe_[0], buffer, sizeof buffer)) > 0;)
      out.append(buffer, static_cast<size_t>(n));
    return out;
  }
  int saved_ = -1;
  int pipe_[2] = {-1, -1};
};

TEST_F(StdoutOnAPipe, AFullPipeDropsWholeLinesAndARead) {
  const std::string line = "wsos: 12; parents: 3; objects: 9\n";
  int written = 0;
  int dropped = 0;
  // At 33 bytes a line, 4096 bytes hold 124 lines, so the later calls meet a full pipe.
  for (int i = 0; i < 1000; ++i) (wqw_write_stdout_line(line) ? written : dropped)++;
  EXPECT_GT(written, 0);
  EXPECT_GT(dropped, 0) << "a page cannot hold 1000 lines";
  const std::string out = drain();
  EXPECT_EQ(out.size(), line.size() * static_cast<size_t>(written)) << "no line went out in part";
  EXPECT_TRUE(wqw_write_stdout_line(line)) << "room again after the reader read";
  EXPECT_EQ(drain(), line);
}

TEST_F(StdoutOnAPipe, APipeWithoutReaderDropsTheLineWithoutASignal) {
  close(pipe_[0]);
  // Keeps TearDown from closing the same descriptor number again.
  pipe_[0] = -1;
  EXPECT_FALSE(wqw_write_stdout_line("wsos: 1; parents: 1; objects: 1\n"));
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  close(STDOUT_FILENO);
  EXPECT_FALSE(wqw_write_stdout_line("wsos: 1; parents: 1; objects: 1\n")) << "standard output closed";
}

}  // namespace
