// Lock files between processes: contention, release, takeover from a dead holder, and the scaled retry wait.
#include "platform/vcstore/site/server_lock.h"

#include "platform/envsettings/env_setting.h"
#include "platform/vcstore/base/test_home.h"
#include "platform/vcstore/base/vcs_clock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>

namespace {

// A child process that takes the lock, reports the id through a pipe, then waits for a byte (or is killed).
class LockHolder {
 public:
  // Uses one pipe each way. The constructor returns only after the child has reported its id, so
  // the lock attempt is over by then; if the pipes or the child cannot be made, the id stays -1.
  explicit LockHolder(const std::string& path) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Each side closes the ends it does not use: otherwise a read would not see the end of the
      // pipe when the other side dies.
      close(up[0]);
      close(down[1]);
      int id = server_lock_set(path.c_str(), nullptr);
      (void)!write(up[1], &id, sizeof id);
      char c;
      (void)!read(down[0], &c, 1);
      server_lock_clear(path.c_str(), id);
      (void)!write(up[1], &id, sizeof id);
      // _exit keeps the child from running the test program's exit handlers and remaining tests.
      _exit(0);
    }
    close(up[1]);
    close(down[0]);
    from_ = up[0];
    to_ = down[1];
    (void)!read(from_, &id_, sizeof id_);
  }
  ~LockHolder() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(from_);
    close(to_);
  }
  int id() const { return id_; }
  // Asks the child to clear the lock and waits until it has.
  void release() {
    (void)!write(to_, "x", 1);
    int done;
    (void)!read(from_, &done, sizeof done);
  }
  void kill_now() {
    kill(pid_, SIGKILL);
    // Reaping matters: an unreaped child still exists for kill(pid, 0), and its lock would count
    // as held.
    waitpid(pid_, nullptr, 0);
    // Keeps the destructor from signalling a process id that may have been reused.
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int from_ = -1;
  int to_ = -1;
  int id_ = -1;
};

class ServerLock : public vcstore::TestHome {
 protected:
  std::string lock_path() const { return home_ + "/session.pid"; }
};

TEST_F(ServerLock, TheSecondProcessWaitsUntilTheFirstClears) {
  LockHolder holder(lock_path());
  ASSERT_GE(holder.id(), 0);
  struct stat info {};
  ASSERT_EQ(lstat(lock_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(server_lock_set(lock_path().c_str(), nullptr), SERVER_LOCK_HELD);
  // Flipping the lowest bit gives a different id that is still not negative, such as 7 for 6.
  EXPECT_EQ(server_lock_clear(lock_path().c_str(), holder.id() ^ 1), 1021);
  holder.release();
  int id = server_lock_set(lock_path().c_str(), nullptr);
  ASSERT_GE(id, 0);
  EXPECT_EQ(server_lock_clear(lock_path().c_str(), id), 0);
  EXPECT_EQ(server_lock_clear(lock_path().c_str(), id), 1002);
}

TEST_F(ServerLock, AKilledHoldersLockIsTakenOver) {
  LockHolder holder(lock_path());
  ASSERT_GE(holder.id(), 0);
  holder.kill_now();
  int id = server_lock_set(lock_path().c_str(), nullptr);
  ASSERT_GE(id, 0);
  // The new holder is this very process, which is alive, so a second call from it is refused too:
  // the lock is not recursive.
  EXPECT_EQ(server_lock_set(lock_path().c_str(), nullptr), SERVER_LOCK_HELD);
  EXPECT_EQ(server_lock_clear(lock_path().c_str(), id), 0);
}

TEST_F(ServerLock, ALinkInPlaceOfTheLockIsNeverFollowed) {
  std::string target = home_ + "/target";
  ASSERT_EQ(symlink(target.c_str(), lock_path().c_str()), 0);
  // The link makes the name taken, and since it is not a regular file it is not treated as an
  // abandoned lock either.
  EXPECT_LT(server_lock_set(lock_path().c_str(), nullptr), 0);
  struct stat info {};
  EXPECT_NE(stat(target.c_str(), &info), 0);
}

TEST_F(ServerLock, TenScaledOneSecondRetriesTakeATenthOfASecond) {
  LockHolder holder(lock_path());
  ASSERT_GE(holder.id(), 0);
  // Ten waits of one second at a scale of 0.01 sleep 0.1 seconds in total; the holder lives
  // throughout, so all ten attempts are made.
  setenv("VCSTORE_TIME_SCALE", "0.01", 1);
  auto start = std::chrono::steady_clock::now();
  int id = 0;
  for (int attempt = 0; attempt < 10; ++attempt) {
    id = server_lock_set(lock_path().c_str(), nullptr);
    if (id >= 0) break;
    vcstore_sleep(1);
  }
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  unsetenv("VCSTORE_TIME_SCALE");
  EXPECT_LT(id, 0);
  EXPECT_GE(elapsed, 0.1);
  EXPECT_LT(elapsed, 5.0);  // far below the ten real seconds
}

TEST(VcsClock, TheScaleSettingIsReadAtEachCall) {
  struct Case {
    const char* value;
    double factor;
  };
  // -1: refused, never read in part nor replaced by the default.
  const Case cases[] = {{nullptr, 1}, {"0.01", 0.01}, {"0", 0},  {"2", 2},
                        {"-1", -1},   {"fast", -1},   {"1x", -1}};
  for (const Case& c : cases) {
    // A null value stands for an unset variable, which gives the default factor of 1.
    if (c.value)
      setenv("VCSTORE_TIME_SCALE", c.value, 1);
    else
      unsetenv("VCSTORE_TIME_SCALE");
    if (c.factor >= 0)
      EXPECT_DOUBLE_EQ(vcstore_time_scale(), c.factor) << (c.value ? c.value : "unset");
    else
      EXPECT_THROW(vcstore_time_scale(), envsettings::SettingError) << c.value;
  }
  unsetenv("VCSTORE_TIME_SCALE");
}

}  // namespace
