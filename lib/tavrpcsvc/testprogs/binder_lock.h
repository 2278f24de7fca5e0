// Tests that use port 111 (the binder's port) take turns through one lock file, so a binder started by one
// test process never meets a port mapper played by another, and no run sees another's registrations.
#ifndef TAVRPCSVC_BINDER_LOCK_H
#define TAVRPCSVC_BINDER_LOCK_H

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace wire {

constexpr const char *kBinderLockPath = "/tmp/tavrpcsvc_binder_tests.lock";

// Waits up to two minutes for the lock; the descriptor to close when done, or -1 when the wait ran out.
inline int take_binder_lock() {
  int fd = open(kBinderLockPath, O_CREAT | O_RDWR | O_CLOEXEC, 0666);
  if (fd >= 0)
    fchmod(fd, 0666);  // whoever made it, runs under other users take turns on it too
  else
    fd = open(kBinderLockPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      close(fd);
      return -1;
    }
    usleep(100000);
  }
  return fd;
}

}  // namespace wire

#endif  // TAVRPCSVC_BINDER_LOCK_H
