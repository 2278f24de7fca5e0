// The process-wide section and the program-kind question.
#include "platform/vcstore/base/nt_sync.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace {

TEST(NtSync, TheHolderMayEnterAgainAndOthersWaitForTheLastLeave) {
  nt_enter_critical_section();
  nt_enter_critical_section();
  // Atomic because the two threads read and write it without sharing a lock at the checks below.
  std::atomic<bool> entered{false};
  std::thread other([&] {
    nt_enter_critical_section();
    entered = true;
    nt_leave_critical_section();
  });
  // Undoes only the second enter. The mutex still has one level held here, so the next check does
  // not depend on thread timing.
  nt_leave_critical_section();
  // Still held once: the other thread cannot be inside.
  EXPECT_FALSE(entered.load());
  nt_leave_critical_section();
  other.join();
  EXPECT_TRUE(entered.load());
}

TEST(NtSync, EveryReadableProgramIsAConsoleProgram) {
  // 7 is neither answer, so a 0 afterwards proves the call wrote it and a remaining 7 proves it
  // did not.
  int is_gui = 7;
  EXPECT_EQ(nt_is_gui_app("/proc/self/exe", &is_gui), 1);
  EXPECT_EQ(is_gui, 0);
  is_gui = 7;
  EXPECT_EQ(nt_is_gui_app("/nonexistent/program", &is_gui), 0);
  EXPECT_EQ(is_gui, 7);
  EXPECT_EQ(nt_is_gui_app(nullptr, &is_gui), 0);
}

}  // namespace
