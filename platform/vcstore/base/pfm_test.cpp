// Exit hooks run once each, last registered first, at pfm_exit.
#include "platform/vcstore/base/pfm.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int g_pipe = -1;
void hook_a() { (void)!write(g_pipe, "a", 1); }
void hook_b() { (void)!write(g_pipe, "b", 1); }

TEST(PfmExit, HooksRunInReverseOrderWithTheStatus) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    g_pipe = fds[1];
    pfm_init();
    pfm_inhibit();
    pfm_enable();
    // _exit skips the atexit handlers, so a failed registration shows up as status 99 and not as
    // hook output.
    if (pfm_on_exit(hook_a) != 0 || pfm_on_exit(hook_b) != 0) _exit(99);
    pfm_exit(3);
  }
  // The parent has to close its own write end, or the read loop below would wait forever for end
  // of file.
  close(fds[1]);
  // Zero-filled, and the loop reads at most 7 bytes, so the text stays terminated for the
  // comparison.
  char got[8] = {};
  ssize_t n = 0, r;
  while ((r = read(fds[0], got + n, sizeof got - 1 - n)) > 0) n += r;
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_STREQ(got, "ba");
  EXPECT_EQ(pfm_on_exit(nullptr), 1072);
}

}  // namespace
