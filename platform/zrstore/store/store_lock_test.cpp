#include "platform/zrstore/store/store_lock.h"

#include "platform/zrstore/records/ad_entity.h"
#include "platform/zrstore/session/zr_admin_session.h"
#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/workspace/ad_workspace.h"
#include "platform/zrstore/zr_exceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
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
          AdEntityPtr e = GetEntityById(real, defect, 1 + (i + t) % 3);
          if (!e || e->GetFieldValue(u"Headline")->GetValue().empty()) ++failures;
          if (real->GetWorkspaceMgr()->GetBucket(1)->GetName() != u"Public Queries") ++failures;
          ++reads;
        }
      } catch (...) {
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
  EXPECT_EQ(reads.load(), 150);
}

// A login spends nearly all its time hashing the offered password, which touches nothing shared: the store
// lock must be free meanwhile, so that logins use the cores and other calls never wait behind them. Another
// thread tries the lock throughout a run of refused logins and must find it free most of the time (hashing
// under the lock left it free only in the gaps between logins).
TEST(StoreLock, PasswordsAreHashedOutsideTheLock) {
  SampleHome home;
  struct Case {
    const char* what;
    std::u16string user;
    std::u16string userdb;
  };
  const Case cases[] = {
      {"known user, wrong password", u"alice", u"DEFCT"},
      {"unknown user", u"mallory", u"DEFCT"},
      {"administration logon", u"admin", u""},
  };
  for (const Case& c : cases) {
    std::atomic<bool> done{false};
    std::thread logins([&] {
      for (int i = 0; i < 4; ++i) {
        try {
          if (c.userdb.empty()) {
            ZRAdminSession::Build()->Logon(c.user, u"not the password", u"SAMPL");
          } else {
            ZRSession::Build()->WebUserLogon(c.user, u"not the password", u"h", u"h", c.userdb, u"SAMPL");
          }
          ADD_FAILURE() << c.what << ": the logon was accepted";
        } catch (const ZRException&) {
        }
      }
      done = true;
    });
    long tries = 0;
    long free = 0;
    while (!done) {
      ++tries;
      if (store_mutex().try_lock()) {
        ++free;
        store_mutex().unlock();
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    logins.join();
    EXPECT_GT(tries, 0) << c.what;
    EXPECT_GT(free * 2, tries) << c.what << ": the lock was free " << free << " times of " << tries;
  }
}

TEST(StoreLock, TheOwningThreadMayTakeTheLockAgain) {
  StoreGuard outer;
  StoreGuard inner;
  std::atomic<bool> other_got_it{false};
  std::thread other([&] {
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
