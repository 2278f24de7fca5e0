// The thread that takes the server's signals: it ends as the process's exit begins, so that no signal runs
// the orderly stop over what the exit destroys.
#include "server/tav/common/signal_thread.h"

#include "platform/envsettings/after_exit_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

void never_called(int) { std::abort(); }

TEST(SignalThread, EndsAsTheProcessExits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!TavCommon::install_signal_thread("signal_thread_test", true, never_called)) std::_Exit(1);
        after_exit_test::arm();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
