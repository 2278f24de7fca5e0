// Test support: whether a thread of the process still runs once its exit has destroyed every object of
// static storage (its settings among them). A test's child arms the check and exits; the check runs after
// the last destructor, as the first function the process registered to run at its exit, and fails the child
// (status 3, a line on standard error) while any thread but the exiting one is left. A thread left running
// reads, at its next turn, what the exit destroyed: it is given a few turns of a second first, so that a
// sanitized build names what it read.
//
//   EXPECT_EXIT(
//       {
//         start_the_thread();
//         after_exit_test::arm();
//         std::exit(0);
//       },
//       ::testing::ExitedWithCode(0), "");
#ifndef ENVSETTINGS_AFTER_EXIT_TEST_SUPPORT_H
#define ENVSETTINGS_AFTER_EXIT_TEST_SUPPORT_H

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace after_exit_test {

inline std::atomic<bool> armed{false};

inline void arm() { armed = true; }

// The threads of the process but the caller, from /proc/self/task.
inline int other_threads() {
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(tasks))
    if (entry->d_name[0] != '.') ++count;
  ::closedir(tasks);
  return count - 1;
}

inline void check() {
  if (!armed) return;
  for (int turn = 0; turn < 30 && other_threads() != 0; ++turn) ::usleep(100000);
  const int left = other_threads();
  if (left == 0) return;
  std::fprintf(stderr, "%d thread(s) still run after every object of static storage is gone\n", left);
  std::fflush(stderr);
  ::_exit(3);
}

// Registered before any object of static storage is made, so that it runs after the last one is destroyed.
[[maybe_unused]] __attribute__((constructor(101))) static void register_check() { std::atexit(check); }

}  // namespace after_exit_test

#endif  // ENVSETTINGS_AFTER_EXIT_TEST_SUPPORT_H
