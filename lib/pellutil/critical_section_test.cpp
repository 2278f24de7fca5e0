/*
 * Tests re-entry, exclusion and release of the lock with real threads. The waiting test judges by
 * timing, so a broken lock shows there only if the other thread runs within the pause.
 */
#include "lib/pellutil/critical_section.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Kesh::CriticalSection;
using Kesh::CriticalSectionLock;

TEST(CriticalSectionLock, OwnerMayReenterAndMustReleaseAsOften) {
  const CriticalSectionLock lock;
  {
    CriticalSection outer(lock);
    CriticalSection inner(lock);
    lock.lock();
    lock.unlock();
  }
  // Fully released: another thread gets it.
  bool taken = false;
  std::thread other([&] {
    CriticalSection hold(lock);
    // Read only after the join, so a plain bool is enough.
    taken = true;
  });
  other.join();
  EXPECT_TRUE(taken);
}

TEST(CriticalSectionLock, OtherThreadsWaitUntilTheLastRelease) {
  CriticalSectionLock lock;
  std::atomic<int> stage(0);
  lock.lock();
  lock.lock();
  std::thread other([&] {
    CriticalSection hold(lock);
    stage = 1;
  });
  // Gives the other thread time to get past the lock if it wrongly could.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(stage.load(), 0);
  lock.unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(stage.load(), 0) << "one release of two must not free the lock";
  lock.unlock();
  other.join();
  EXPECT_EQ(stage.load(), 1);
}

TEST(CriticalSectionLock, GuardsSharedStateAcrossThreads) {
  CriticalSectionLock lock;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        CriticalSection outer(lock);
        CriticalSection inner(lock);
        // Reading and writing back in two steps could lose increments without the lock; 4 threads
        // of 10000 rounds must give 40000.
        const long seen = counter;
        counter = seen + 1;
      }
    });
  }
  for (std::thread& th : threads) {
    th.join();
  }
  EXPECT_EQ(counter, 40000);
}

}  // namespace
