#include "platform/zrstore/store/store_lock.h"

#include "platform/storecommon/call_clock.h"
#include "platform/storecommon/store_db.h"
#include "platform/zrstore/records/ad_entity.h"
#include "platform/zrstore/session/zr_admin_session.h"
#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/workspace/ad_workspace.h"
#include "platform/zrstore/zr_exceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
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
      if (store_lock().try_lock()) {
        ++free;
        store_lock().unlock();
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
    if (store_lock().try_lock()) {
      other_got_it = true;
      store_lock().unlock();
    }
  });
  other.join();
  EXPECT_FALSE(other_got_it.load()) << "another thread waits while the lock is held";
}

// Two sessions' reads hold the lock together: a read of one session goes through while another thread is
// inside a read of its own; a change waits for both.
TEST(StoreLock, ReadsOfDifferentSessionsRunAtOnce) {
  SampleHome home;
  ZRSmartPtr<ZRSession> alice_session = sample_logon(u"alice");
  ZRSmartPtr<ZRSession> bob_session = sample_logon(u"bob");
  AdSessionPtr alice = alice_session->GetReal();
  AdSessionPtr bob = bob_session->GetReal();
  const AdEntityDef* defect = LookupEntityDefOrFamily(alice, u"Defect");
  {
    StoreReadGuard inside_a_read;
    EXPECT_EQ(GetEntityById(alice, defect, 1)->GetDisplayName(), u"DEFCT00000001");
    std::future<std::u16string> other = std::async(std::launch::async, [&] {
      return GetEntityById(bob, LookupEntityDefOrFamily(bob, u"Defect"), 2)->GetDisplayName();
    });
    // Bounded only so that a read that waits for this one fails the test instead of hanging it.
    ASSERT_EQ(other.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "a read of another session waited for this read to end";
    EXPECT_EQ(other.get(), u"DEFCT00000002");
    std::async(std::launch::async, [] {
      EXPECT_FALSE(store_lock().try_lock()) << "a change does not wait for the reads";
    }).get();
  }
  EXPECT_TRUE(store_lock().try_lock()) << "the reads let the lock go";
  store_lock().unlock();
}

// A read that entered a change would have to let other changes in mid-call to become one: it fails instead
// of waiting for itself, and the same change goes through outside the read.
TEST(StoreLock, AChangeEnteredFromAReadFailsAndLeavesTheLockAsItWas) {
  SampleHome home;
  ZRSmartPtr<ZRSession> session = sample_logon(u"alice");
  {
    StoreReadGuard inside_a_read;
    try {
      session->SetNameValue(u"colour", u"blue");
      ADD_FAILURE() << "a change went through inside a read";
    } catch (const ZRException& e) {
      EXPECT_EQ(e.GetMsgId(), zr_msg::kStoreFailure);
    }
    EXPECT_EQ(session->GetNameValue(u"colour"), u"");
  }
  session->SetNameValue(u"colour", u"blue");
  EXPECT_EQ(session->GetNameValue(u"colour"), u"blue");
  EXPECT_TRUE(store_lock().try_lock());
  store_lock().unlock();
}

// A read sees its user database in one state from its first look to its end, whatever another connection
// (another process) stores meanwhile; the next read sees the change. The store keeps its files in
// write-ahead-log mode, and on the server a read is a read-only repeatable-read transaction, so that reads
// and the other writer never wait for each other: a read that begins while the other writer's transaction
// is open goes through without its change.
TEST(StoreLock, AReadSeesOneStateOfItsFileThroughout) {
  SampleHome home;
  ZRSmartPtr<ZRSession> session = sample_logon(u"alice");
  AdSessionPtr alice = session->GetReal();
  const AdListDef* list = GetListDefs(alice).front();
  const std::vector<std::u16string> before = GetListValues(alice, list);

  std::unique_ptr<StoreDb> elsewhere = home.connect_userdb("DEFCT");
  {
    StoreReadGuard one_read;
    EXPECT_EQ(GetListValues(alice, list), before);
    StoreDb::Transaction other_write(*elsewhere);
    StoreStmt(*elsewhere,
              "INSERT INTO list_value(list_id, position, value) VALUES(?1, 1000, 'added elsewhere')")
        .bind(1, list->GetDbId())
        .run();
    std::future<std::vector<std::u16string>> read_meanwhile =
        std::async(std::launch::async, [&] { return GetListValues(alice, list); });
    // Bounded only so that a read that waits for the other writer fails the test instead of hanging it.
    ASSERT_EQ(read_meanwhile.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "a read waited for another connection's write";
    EXPECT_EQ(read_meanwhile.get(), before) << "a read saw a change not yet committed";
    other_write.commit();
    EXPECT_EQ(GetListValues(alice, list), before) << "the read saw a change made after it began";
  }
  std::vector<std::u16string> after = before;
  after.push_back(u"added elsewhere");
  EXPECT_EQ(GetListValues(alice, list), after);
}

// Inside a call of a process that waits on a database server, a guard waits for the lock another call holds
// no longer than what is left of the call's bound, then fails saying so; the time spent counts against the
// call's later waits. Outside a call, or without a bound, it waits as before.
TEST(StoreLock, ACallWaitsForTheLockNoLongerThanItsBound) {
  storecommon::CallClock::set_answer_bound(0.3);
  std::promise<void> held;
  std::promise<void> release;
  std::thread writer([&] {
    StoreGuard change;
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  for (const bool exclusive : {false, true}) {
    storecommon::CallClock call;
    const auto start = std::chrono::steady_clock::now();
    try {
      if (exclusive) {
        StoreGuard guard;
      } else {
        StoreReadGuard guard;
      }
      ADD_FAILURE() << "the lock was taken while another call held it";
    } catch (const StoreError& e) {
      EXPECT_NE(std::string(e.what()).find("other calls of this server held the store for 0.3 s"),
                std::string::npos)
          << e.what();
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    // The bound is spent: the call's next wait ends at once.
    const auto next_deadline = storecommon::CallClock::deadline(0.3);
    EXPECT_LE(next_deadline, std::chrono::steady_clock::now());
  }
  release.set_value();
  writer.join();
  {
    // Free again: taken at once.
    storecommon::CallClock call;
    StoreGuard guard;
  }
  storecommon::CallClock::set_answer_bound(0);
}

}  // namespace
}  // namespace zrstore
