/*
 * Exercises the store lock in two ways: reader threads share one session while another thread
 * repeatedly logs on and unbuilds its own, and a nested guard is taken on one thread while a
 * second thread probes the mutex. Worker threads report through atomics, checked after the joins.
 */
#include "platform/zrstore/store_lock.h"

#include "platform/zrstore/ad_entity.h"
#include "platform/zrstore/ad_workspace.h"
#include "platform/zrstore/test_home.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zrstore {
namespace {

TEST(StoreLock, SessionsServeManyThreadsAtOnce) {
  SampleHome home;
  // One session shared by readers, as a server's workers share a client's login.
  ZRSmartPtr<ZRSession> shared = sample_logon(u"alice");
  AdSessionPtr real = shared->GetReal();

  std::atomic<int> failures{0};
  std::atomic<int> reads{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      try {
        for (int i = 0; i < 25; ++i) {
          const AdEntityDef* defect = LookupEntityDefOrFamily(real, u"Defect");
          // Ids cycle through 1 to 3, offset by thread: t=5, i=4 gives 1 + 9 % 3 = 1.
          AdEntityPtr e = GetEntityById(real, defect, 1 + (i + t) % 3);
          if (!e || e->GetFieldValue(u"Headline")->GetValue().empty()) ++failures;
          if (real->GetWorkspaceMgr()->GetBucket(1)->GetName() != u"Public Queries") ++failures;
          ++reads;
        }
      } catch (...) {
        // An exception leaving a thread's function would call std::terminate, so it is counted
        // instead.
        ++failures;
      }
    });
  }
  // Meanwhile other sessions come and go, opening and closing the same user database.
  threads.emplace_back([&] {
    try {
      for (int i = 0; i < 4; ++i) {
        ZRSmartPtr<ZRSession> s = sample_logon(u"bob");
        s->SetNameValue(u"_ZR_WEB_SESSION", u"TRUE");
        ZRSession::Unbuild(s);
      }
    } catch (...) {
      ++failures;
    }
  });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // 6 threads times 25 rounds; a throw ends its thread's loop early and leaves this short.
  EXPECT_EQ(reads.load(), 150);
}

TEST(StoreLock, TheOwningThreadMayTakeTheLockAgain) {
  StoreGuard outer;
  StoreGuard inner;
  std::atomic<bool> other_got_it{false};
  std::thread other([&] {
    // Must run on another thread, since the owner's own try_lock would succeed.
    if (store_mutex().try_lock()) {
      other_got_it = true;
      store_mutex().unlock();
    }
  });
  other.join();
  EXPECT_FALSE(other_got_it.load()) << "another thread waits while the lock is held";
}

}  // namespace
}  // namespace zrstore
