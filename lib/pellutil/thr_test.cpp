/*
 * Drives the thread layer from real threads and checks both what must happen and what must not.
 * Outcomes that depend on other threads are mostly polled: eventually() waits for a change up to a
 * limit, stays_false() watches a short span for a change that would be wrong. Conditions,
 * readers-writer locks and keys are tested from tables of cases. Calls that may block run on
 * helper threads, so the test thread stays free to observe them. Threads made by thr_create are
 * detached and cannot be joined, so their end is seen through a key destructor or through thr_kill
 * reporting ESRCH.
 */
#include "lib/pellutil/thr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Waits (bounded) until the predicate holds.
template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 5000ms) {
  auto end = std::chrono::steady_clock::now() + limit;
  // The predicate is tested before the clock, so it gets one look even with a limit of zero, and
  // success returns without using up the limit.
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// True when the predicate stays false for the whole span.
template <typename Pred>
bool stays_false(Pred pred, std::chrono::milliseconds span = 100ms) {
  // A passing check costs the whole span and proves nothing beyond it: a change that comes later
  // goes unseen.
  auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return false;
    std::this_thread::sleep_for(1ms);
  }
  // One more look, for a change that came during the last sleep.
  return !pred();
}

TEST(ThrMutex, ZeroRecordFirstLockedFromManyThreadsIsOneRecursiveMutex) {
  static thr_mutex_t mutex;  // all zero: created by whichever thread locks first
  constexpr int threads = 8, rounds = 2000;
  long counter = 0;
  std::atomic<int> ready{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      ++ready;
      // Spins until all eight threads have arrived, so that their first lock calls compete to
      // create the mutex.
      while (ready < threads) {
      }
      for (int i = 0; i < rounds; ++i) {
        ASSERT_EQ(thr_mutex_lock(&mutex), 0);
        ASSERT_EQ(thr_mutex_lock(&mutex), 0);  // the owner may lock again
        // Read and write are separate steps on a plain long, so updates would get lost if two
        // threads were ever inside together. With one working mutex the total is 8 * 2000 = 16000.
        long seen = counter;
        counter = seen + 1;
        ASSERT_EQ(thr_mutex_unlock(&mutex), 0);
        ASSERT_EQ(thr_mutex_unlock(&mutex), 0);
      }
    });
  }
  for (auto& t : pool) t.join();
  EXPECT_EQ(counter, long(threads) * rounds);
  EXPECT_EQ(thr_mutex_destroy(&mutex), 0);
}

TEST(ThrMutex, UnlockOfNeverCreatedMutexSucceedsAndOfForeignOneFails) {
  thr_mutex_t fresh{};
  EXPECT_EQ(thr_mutex_unlock(&fresh), 0);

  thr_mutex_t owned{};
  ASSERT_EQ(thr_mutex_lock(&owned), 0);
  int rc = 0, err = 0;
  std::thread([&] {
    rc = thr_mutex_unlock(&owned);
    // errno belongs to the thread that made the call, so it is copied here and not read after the
    // join.
    err = errno;
  }).join();
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(err, EPERM);
  // The refused unlock changed nothing: this thread still owns the mutex and can release it.
  EXPECT_EQ(thr_mutex_unlock(&owned), 0);
  EXPECT_EQ(thr_mutex_destroy(&owned), 0);
}

// One scenario for a fresh condition. Waiters beyond expected_through must still be blocked when
// the count is checked; the test then releases them itself.
struct CondCase {
  const char* name;
  int signals_before;  // sent before any thread waits
  int waiters;
  int signals_after;  // sent once every waiter is waiting
  int expected_through;
};

TEST(ThrCond, IsAnAutoResetEventThatRemembersOneSignal) {
  const CondCase cases[] = {
      {"nothing sent, nobody passes", 0, 1, 0, 0},
      {"a signal sent while nobody waits lets the next waiter through", 1, 1, 0, 1},
      {"two signals before any wait let only one waiter through", 2, 2, 0, 1},
      {"a signal wakes one of two waiters, no broadcast", 0, 2, 1, 1},
      {"two signals wake two waiters", 0, 2, 2, 2},
  };
  for (const CondCase& c : cases) {
    SCOPED_TRACE(c.name);
    thr_cond_t cond{};
    thr_mutex_t mutex{};
    std::atomic<int> waiting{0}, through{0};
    for (int i = 0; i < c.signals_before; ++i) ASSERT_EQ(thr_cond_signal(&cond), 0);
    std::vector<std::thread> pool;
    for (int i = 0; i < c.waiters; ++i) {
      pool.emplace_back([&] {
        thr_mutex_lock(&mutex);
        ++waiting;
        EXPECT_EQ(thr_cond_wait(&cond, &mutex), 0);
        ++through;
        thr_mutex_unlock(&mutex);
      });
    }
    ASSERT_TRUE(eventually([&] { return waiting == c.waiters; }));
    // Each waiter gives the mutex up only inside thr_cond_wait, so once it is free again every waiter
    // is waiting (or has passed on a remembered signal).
    ASSERT_EQ(thr_mutex_lock(&mutex), 0);
    ASSERT_EQ(thr_mutex_unlock(&mutex), 0);
    for (int i = 0; i < c.signals_after; ++i) {
      // Signals set a flag and are not counted, so two sent back to back could merge into one
      // pass. With two waiters and two signals, the loop waits for through to reach 1 before it
      // sends the second.
      ASSERT_EQ(thr_cond_signal(&cond), 0);
      // The woken waiter takes the event before the next signal is sent.
      EXPECT_TRUE(eventually([&] { return through > i; }));
    }
    EXPECT_TRUE(eventually([&] { return through >= c.expected_through; }));
    // Reaching the expected number is not enough; this catches a waiter too many, as a broadcast
    // or a counted signal would let through.
    EXPECT_TRUE(stays_false([&] { return through > c.expected_through; }));
    EXPECT_EQ(through.load(), c.expected_through);
    // Release the rest one by one.
    for (int i = 0; through < c.waiters && i < 1000; ++i) {
      // Signals may merge here too, so the loop goes by the number of waiters through, not by
      // signals sent. 1000 rounds of 5 ms bound it to roughly five seconds.
      thr_cond_signal(&cond);
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(through.load(), c.waiters);
    for (auto& t : pool) t.join();
    EXPECT_EQ(thr_cond_destroy(&cond), 0);
    EXPECT_EQ(thr_mutex_destroy(&mutex), 0);
  }
}

TEST(ThrCond, WaitReleasesARecursivelyHeldMutexOnlyOnce) {
  thr_cond_t cond{};
  thr_mutex_t mutex{};
  ASSERT_EQ(thr_mutex_lock(&mutex), 0);
  ASSERT_EQ(thr_mutex_lock(&mutex), 0);
  // Sent ahead by the same thread: the event remembers it, so the wait below returns at once
  // without a second thread.
  ASSERT_EQ(thr_cond_signal(&cond), 0);
  // The lock depth goes from 2 to 1 for the wait and back to 2 afterwards.
  ASSERT_EQ(thr_cond_wait(&cond, &mutex), 0);
  // Still held once more by this thread: another thread cannot take it.
  std::atomic<bool> taken{false};
  std::thread other([&] {
    thr_mutex_lock(&mutex);
    taken = true;
    thr_mutex_unlock(&mutex);
  });
  EXPECT_TRUE(stays_false([&] { return taken.load(); }, 50ms));
  thr_mutex_unlock(&mutex);
  // The depth is now 1. Had the wait released both levels and taken back only one, the unlock
  // above would have freed the mutex and the other thread would get in here.
  EXPECT_TRUE(stays_false([&] { return taken.load(); }, 50ms));
  thr_mutex_unlock(&mutex);
  other.join();
  EXPECT_TRUE(taken);
  thr_mutex_destroy(&mutex);
  thr_cond_destroy(&cond);
}

// One thread that runs lock operations on request, so a scenario can check which of them are blocked.
class LockActor {
 public:
  enum Op { RDLOCK, WRLOCK, UNLOCK, STOP };

  explicit LockActor(thr_rwlock_t* lock) : lock_(lock), thread_([this] { run(); }) {}
  // STOP queues behind earlier requests, so the join returns only once those have completed. A
  // scenario must therefore not leave an actor blocked on the lock.
  ~LockActor() {
    post(STOP);
    thread_.join();
  }
  void post(Op op) {
    std::lock_guard<std::mutex> g(m_);
    queue_.push_back(op);
    // Counted under the mutex that run() needs to take the request, so finished_ cannot get ahead
    // of posted_.
    ++posted_;
    cv_.notify_one();
  }
  // Meant for the thread that posts, for which posted_ stands still meanwhile. With 2 posted and 1
  // finished, the second request is blocked or still on its way.
  bool idle() const { return finished_ == posted_; }

 private:
  void run() {
    for (;;) {
      Op op;
      {
        std::unique_lock<std::mutex> g(m_);
        cv_.wait(g, [this] { return !queue_.empty(); });
        op = queue_.front();
        queue_.pop_front();
      }
      if (op == STOP) return;
      // Called with m_ released: the lock call may block for long, and post() must still get
      // through.
      int rc = op == RDLOCK   ? thr_rwlock_rdlock(lock_)
               : op == WRLOCK ? thr_rwlock_wrlock(lock_)
                              : thr_rwlock_unlock(lock_);
      EXPECT_EQ(rc, 0);
      ++finished_;
    }
  }

  thr_rwlock_t* lock_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Op> queue_;
  std::atomic<int> posted_{0}, finished_{0};
  // Declared last because members are initialised in this order: the thread starts run() at once
  // and uses the mutex, queue and counters above.
  std::thread thread_;
};

// One request and the state expected after it. idle_after needs one character for each of the four
// actors: "1011" means that actor 1 alone is blocked.
struct RwStep {
  int actor;
  LockActor::Op op;
  const char* idle_after;  // per actor: '1' its last request has completed, '0' it is still blocked
};

// The steps must end with the lock free and every actor idle, or the actors could not be joined.
struct RwCase {
  const char* name;
  std::vector<RwStep> steps;
};

TEST(ThrRwlock, ReadersShareAndWritersWaitForEveryHolder) {
  using A = LockActor;
  // In the second case, actors 1 and 2 ask to read while actor 0 writes, giving "1001"; its unlock
  // lets both in, giving "1111". In the last case, actor 2 releases the read lock that actor 0
  // took, which brings the reader count from 1 to 0 and admits the writer.
  const RwCase cases[] = {
      {"three readers hold together; a writer waits for the last of them",
       {{0, A::RDLOCK, "1111"},
        {1, A::RDLOCK, "1111"},
        {2, A::RDLOCK, "1111"},
        {3, A::WRLOCK, "1110"},
        {0, A::UNLOCK, "1110"},
        {2, A::UNLOCK, "1110"},
        {1, A::UNLOCK, "1111"},
        {3, A::UNLOCK, "1111"}}},
      {"readers arriving while a writer holds the lock wait until it unlocks",
       {{0, A::WRLOCK, "1111"},
        {1, A::RDLOCK, "1011"},
        {2, A::RDLOCK, "1001"},
        {0, A::UNLOCK, "1111"},
        {3, A::WRLOCK, "1110"},
        {1, A::UNLOCK, "1110"},
        {2, A::UNLOCK, "1111"},
        {3, A::UNLOCK, "1111"}}},
      {"a second writer waits for the first",
       {{0, A::WRLOCK, "1111"},
        {1, A::WRLOCK, "1011"},
        {0, A::UNLOCK, "1111"},
        {2, A::RDLOCK, "1101"},
        {1, A::UNLOCK, "1111"},
        {2, A::UNLOCK, "1111"}}},
      {"any thread may release a read lock taken by another",
       {{0, A::RDLOCK, "1111"}, {1, A::WRLOCK, "1011"}, {2, A::UNLOCK, "1111"}, {1, A::UNLOCK, "1111"}}},
  };
  for (const RwCase& c : cases) {
    SCOPED_TRACE(c.name);
    thr_rwlock_t lock{};  // a zero record is created on first use
    std::vector<std::unique_ptr<LockActor>> actors;
    for (int i = 0; i < 4; ++i) actors.push_back(std::make_unique<LockActor>(&lock));
    for (size_t s = 0; s < c.steps.size(); ++s) {
      SCOPED_TRACE("step " + std::to_string(s));
      const RwStep& step = c.steps[s];
      actors[step.actor]->post(step.op);
      for (int a = 0; a < 4; ++a) {
        if (step.idle_after[a] == '1') {
          EXPECT_TRUE(eventually([&] { return actors[a]->idle(); })) << "actor " << a;
        }
      }
      // Checked after the requests that must complete have done so, so the lock has already
      // changed hands when the blocked ones are watched. Each '0' costs 50 ms.
      for (int a = 0; a < 4; ++a) {
        if (step.idle_after[a] == '0') {
          EXPECT_TRUE(stays_false([&] { return actors[a]->idle(); }, 50ms)) << "actor " << a;
        }
      }
    }
    // Joins the actor threads before the lock they use is destroyed.
    actors.clear();
    EXPECT_EQ(thr_rwlock_destroy(&lock), 0);
  }
}

TEST(ThrRwlock, UnlockOfAFreeLockFails) {
  thr_rwlock_t lock{};
  // Created up front so that the unlock reaches the check for a holder; a lock not yet created is
  // refused earlier, with the same errno.
  ASSERT_EQ(thr_rwlock_init(&lock), 0);
  EXPECT_EQ(thr_rwlock_unlock(&lock), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(thr_rwlock_destroy(&lock), 0);
}

std::atomic<int> g_once_runs{0};
void slow_once_routine() {
  // Sleeps before counting, so that other callers arrive while the routine runs; one that returned
  // too soon would still read 0.
  std::this_thread::sleep_for(30ms);
  ++g_once_runs;
}

TEST(ThrOnce, RunsOnceAndLetsNobodyReturnBeforeItHasRun) {
  static thr_once_t once;
  std::vector<std::thread> pool;
  std::atomic<int> early{0};
  for (int i = 0; i < 8; ++i) {
    pool.emplace_back([&] {
      EXPECT_EQ(thr_once(&once, slow_once_routine), 0);
      if (g_once_runs != 1) ++early;
    });
  }
  for (auto& t : pool) t.join();
  EXPECT_EQ(g_once_runs, 1);
  EXPECT_EQ(early, 0);
  EXPECT_EQ(thr_once(&once, slow_once_routine), 0);
  EXPECT_EQ(g_once_runs, 1);
}

// A key value that counts the destructor calls it receives.
struct Probe {
  std::atomic<int> calls{0};
};
void count_call(void* value) { ++static_cast<Probe*>(value)->calls; }

// The destructors run on the ending thread while the test reads the list on its own, hence the
// lock.
std::mutex g_order_lock;
std::vector<std::string> g_order;
void record_order(void* value) {
  std::lock_guard<std::mutex> g(g_order_lock);
  g_order.push_back(static_cast<const char*>(value));
}

struct KeyedRun {
  thr_key_t key;
  void* value;
};

// Set on a thread made by thr_create: the destructor of `ended`, the oldest key, runs after every other.
struct ThreadPlan {
  std::vector<KeyedRun> values;
  thr_key_t ended_key;
  Probe* ended;
};

void* set_values(void* p) {
  ThreadPlan* plan = static_cast<ThreadPlan*>(p);
  // Destructors follow the order in which keys were created, not the order in which values are
  // set, so setting this one first does not make it run first.
  thr_setspecific(plan->ended_key, plan->ended);
  for (const KeyedRun& v : plan->values) EXPECT_EQ(thr_setspecific(v.key, v.value), 0);
  for (const KeyedRun& v : plan->values) {
    // Starts non-null so that a null value must really be stored through the output to pass.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(thr_getspecific(v.key, &out), v.value);
    EXPECT_EQ(out, v.value);
  }
  return nullptr;
}

// expected_calls is for the key under test; the key that marks the thread's end is checked
// separately.
struct KeyCase {
  const char* name;
  bool made_by_thr_create;
  bool with_destructor;
  bool set_value;
  int expected_calls;
};

TEST(ThrKey, DestructorsRunOnlyOnThreadsMadeByThrCreate) {
  const KeyCase cases[] = {
      {"value on a thr_create thread goes to the destructor", true, true, true, 1},
      {"a null value is not passed", true, true, false, 0},
      {"a key without destructor calls nothing", true, false, true, 0},
      {"threads of other origin run no destructor", false, true, true, 0},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Probe ended, probe;
    thr_key_t ended_key, key;
    // Must be created before the key under test: the oldest key's destructor runs last, so once it
    // has been called the other count is final.
    ASSERT_EQ(thr_keycreate(&ended_key, count_call), 0);
    ASSERT_EQ(thr_keycreate(&key, c.with_destructor ? count_call : nullptr), 0);
    ThreadPlan plan{{{key, c.set_value ? &probe : nullptr}}, ended_key, &ended};
    if (c.made_by_thr_create) {
      thr_t id = 0;
      ASSERT_EQ(thr_create(&id, nullptr, set_values, &plan), 0);
      EXPECT_GT(id, 0);
      ASSERT_TRUE(eventually([&] { return ended.calls == 1; }));
      // The thread leaves the running table only after its last destructor.
      EXPECT_TRUE(eventually([&] { return thr_kill(id) == -1 && errno == ESRCH; }));
    } else {
      // The pthread key itself is created without a destructor, and only the ending of a
      // thr_create thread walks the layer's own records, so neither probe is called here.
      std::thread(set_values, &plan).join();
      EXPECT_EQ(ended.calls, 0);
    }
    EXPECT_EQ(probe.calls, c.expected_calls);
    EXPECT_EQ(thr_keydelete(key), 0);
    EXPECT_EQ(thr_keydelete(ended_key), 0);
  }
}

TEST(ThrKey, DestructorsRunNewestKeyFirstAndNotForDeletedKeys) {
  Probe ended, stale;
  thr_key_t ended_key, first, second, deleted, reused;
  ASSERT_EQ(thr_keycreate(&ended_key, count_call), 0);
  ASSERT_EQ(thr_keycreate(&first, record_order), 0);
  ASSERT_EQ(thr_keycreate(&deleted, count_call), 0);
  ASSERT_EQ(thr_keydelete(deleted), 0);
  // The freed key number comes back; the old destructor must not see the new key's value.
  ASSERT_EQ(thr_keycreate(&reused, nullptr), 0);
  ASSERT_EQ(thr_keycreate(&second, record_order), 0);
  g_order.clear();
  static const char first_name[] = "first", second_name[] = "second";
  // The values are set as first, then second, yet the expected order is the reverse. If the
  // deleted key's record had survived and its number came back for reused, count_call would be run
  // on stale.
  ThreadPlan plan{
      {{first, const_cast<char*>(first_name)}, {second, const_cast<char*>(second_name)}, {reused, &stale}},
      ended_key,
      &ended};
  thr_t id;
  ASSERT_EQ(thr_create(&id, nullptr, set_values, &plan), 0);
  ASSERT_TRUE(eventually([&] { return ended.calls == 1; }));
  {
    std::lock_guard<std::mutex> g(g_order_lock);
    EXPECT_EQ(g_order, (std::vector<std::string>{"second", "first"}));
  }
  EXPECT_EQ(stale.calls, 0);
  // Deleting takes the key lock for writing, so it waits until the ending thread has finished its
  // walk over the destructor records.
  for (thr_key_t k : {ended_key, first, second, reused}) EXPECT_EQ(thr_keydelete(k), 0);
}

TEST(ThrKey, UnsetValueReadsAsNull) {
  thr_key_t key;
  ASSERT_EQ(thr_keycreate(&key, nullptr), 0);
  void* out = &key;
  EXPECT_EQ(thr_getspecific(key, &out), nullptr);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(thr_keydelete(key), 0);
}

thr_cond_t g_never;
thr_mutex_t g_never_mutex;
std::atomic<int> g_started{0};
void* wait_for_ever(void*) {
  thr_mutex_lock(&g_never_mutex);
  ++g_started;
  // Nothing signals this condition while the two threads wait, so cancellation ends them here. The
  // mutex is already released at that point, so the unlock below is not needed on that path.
  thr_cond_wait(&g_never, &g_never_mutex);
  thr_mutex_unlock(&g_never_mutex);
  return nullptr;
}

TEST(ThrCreate, GivesDistinctPositiveIdsAndKillEndsAWaitingThread) {
  g_started = 0;
  thr_t a = 0, b = 0;
  ASSERT_EQ(thr_create(&a, nullptr, wait_for_ever, nullptr), 0);
  ASSERT_EQ(thr_create(&b, nullptr, wait_for_ever, nullptr), 0);
  EXPECT_GT(a, 0);
  EXPECT_GT(b, 0);
  EXPECT_NE(a, b);
  ASSERT_TRUE(eventually([] { return g_started == 2; }));
  // Both are blocked in the wait; make sure they have entered it (the mutex is free again).
  ASSERT_EQ(thr_mutex_lock(&g_never_mutex), 0);
  ASSERT_EQ(thr_mutex_unlock(&g_never_mutex), 0);
  EXPECT_EQ(thr_kill(a), 0);
  EXPECT_EQ(thr_kill(b), 0);
  // A successful thr_kill only requests the end. The id leaves the table when the thread unwinds,
  // so the call is repeated until it finds no such thread.
  EXPECT_TRUE(eventually([&] { return thr_kill(a) == -1 && errno == ESRCH; }));
  EXPECT_TRUE(eventually([&] { return thr_kill(b) == -1 && errno == ESRCH; }));
  // The killed waiters left the condition usable.
  ASSERT_EQ(thr_cond_signal(&g_never), 0);
  // The signal above was remembered, so this wait returns at once. A cancelled waiter that kept
  // the condition's guard would have blocked both calls.
  ASSERT_EQ(thr_mutex_lock(&g_never_mutex), 0);
  EXPECT_EQ(thr_cond_wait(&g_never, &g_never_mutex), 0);
  ASSERT_EQ(thr_mutex_unlock(&g_never_mutex), 0);
}

TEST(ThrSigsetmask, IsNotSupportedAndChangesNothing) {
  sigset_t before, set, after;
  // With a null set the call only reads the current mask.
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  EXPECT_EQ(thr_sigsetmask(SIG_BLOCK, &set, nullptr), -1);
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  EXPECT_EQ(sigismember(&before, SIGUSR1), sigismember(&after, SIGUSR1));
}

}  // namespace
