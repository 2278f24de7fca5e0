// The places of a budget of connections, without a server: readers up to the budget and then none after the
// wait, writers always, declared SQL a quarter of it; idle connections of a holder closed to make room.
#include "platform/zrstore/store/connection_budget.h"

#include "platform/envsettings/after_exit_test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zrstore {
namespace {

// A holder whose idle connections are places it keeps, made now (the process's sweep, once a second,
// closes none of them: they are not idle for long).
class IdlePlaces : public ConnectionBudget::Holder {
 public:
  void sweep(ConnectionBudget::Clock::time_point) override {}
  bool close_one_idle() override {
    std::lock_guard<std::mutex> hold(mutex);
    if (idle.empty()) return false;
    idle.pop_back();
    return true;
  }
  size_t size() {
    std::lock_guard<std::mutex> hold(mutex);
    return idle.size();
  }
  std::mutex mutex;
  std::vector<std::shared_ptr<void>> idle;
};

class ConnectionBudgetTest : public ::testing::Test {
 protected:
  // A budget of 8 of its own, whose readers wait a moment only.
  void SetUp() override {
    ::setenv("ZRSTORE_PG_MAX_CONNECTIONS", "8", 1);
    ::setenv("ZRSTORE_PG_CONNECT_TIMEOUT", "0.05", 1);
    budget_ = ConnectionBudget::of(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ::unsetenv("ZRSTORE_PG_MAX_CONNECTIONS");
  }
  void TearDown() override { ::unsetenv("ZRSTORE_PG_CONNECT_TIMEOUT"); }

  std::shared_ptr<ConnectionBudget> budget_;
};

TEST_F(ConnectionBudgetTest, ReadersTakeTheBudgetAndThenNoneWritersAlwaysOne) {
  ASSERT_EQ(budget_->most(), 8);
  std::vector<std::shared_ptr<void>> held;
  for (int i = 0; i < 8; ++i) {
    held.push_back(budget_->take(ConnectionBudget::Use::kReader));
    ASSERT_TRUE(held.back()) << i;
  }
  EXPECT_FALSE(budget_->take(ConnectionBudget::Use::kReader));
  EXPECT_FALSE(budget_->take(ConnectionBudget::Use::kDeclaredSql));
  held.push_back(budget_->take(ConnectionBudget::Use::kWriter));
  EXPECT_TRUE(held.back());
  EXPECT_EQ(budget_->open(), 9);
  held.clear();
  EXPECT_EQ(budget_->open(), 0);
}

TEST_F(ConnectionBudgetTest, DeclaredSqlTakesAQuarter) {
  std::vector<std::shared_ptr<void>> held;
  held.push_back(budget_->take(ConnectionBudget::Use::kDeclaredSql));
  held.push_back(budget_->take(ConnectionBudget::Use::kDeclaredSql));
  EXPECT_TRUE(held[0] && held[1]);
  EXPECT_FALSE(budget_->take(ConnectionBudget::Use::kDeclaredSql));
  EXPECT_TRUE(budget_->take(ConnectionBudget::Use::kReader));
  EXPECT_EQ(budget_->open_declared_sql(), 2);
  held.pop_back();
  EXPECT_TRUE(budget_->take(ConnectionBudget::Use::kDeclaredSql));
}

TEST_F(ConnectionBudgetTest, AFullBudgetClosesAnIdleConnectionToMakeRoom) {
  IdlePlaces pool;
  std::vector<std::shared_ptr<void>> busy;
  for (int i = 0; i < 6; ++i) busy.push_back(budget_->take(ConnectionBudget::Use::kReader));
  for (int i = 0; i < 2; ++i) pool.idle.push_back(budget_->take(ConnectionBudget::Use::kReader));
  budget_->add_holder(&pool);
  busy.push_back(budget_->take(ConnectionBudget::Use::kReader));
  EXPECT_TRUE(busy.back());
  EXPECT_EQ(pool.size(), 1u);
  busy.push_back(budget_->take(ConnectionBudget::Use::kDeclaredSql));
  EXPECT_TRUE(busy.back());
  EXPECT_EQ(pool.size(), 0u);
  EXPECT_FALSE(budget_->take(ConnectionBudget::Use::kReader));
  budget_->remove_holder(&pool);
}

// With the connect time-out at 0 (no bound) a reader that finds the budget full waits for a place as long
// as it takes, instead of being refused at once; a place let go meanwhile is its.
TEST_F(ConnectionBudgetTest, WithoutAConnectTimeOutAReaderWaitsForAPlace) {
  ::setenv("ZRSTORE_PG_CONNECT_TIMEOUT", "0", 1);
  std::vector<std::shared_ptr<void>> held;
  for (int i = 0; i < 8; ++i) held.push_back(budget_->take(ConnectionBudget::Use::kReader));
  std::atomic<bool> asking{false};
  std::thread let_go([&] {
    while (!asking) std::this_thread::yield();
    // A moment for the reader's ask to find the budget full.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    held.pop_back();
  });
  asking = true;
  std::shared_ptr<void> waited = budget_->take(ConnectionBudget::Use::kReader);
  let_go.join();
  EXPECT_TRUE(waited);
  EXPECT_EQ(budget_->open(), 8);
}

// The thread that sweeps the budgets reads nothing once the process's exit begins: it is stopped as the exit
// begins, before the settings of static storage it was made with are destroyed, and none is left.
TEST(ConnectionBudgetExit, TheSweepingThreadEndsAsTheProcessExits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("ZRSTORE_PG_IDLE_TIMEOUT", "5", 1);
        ConnectionBudget::of("dbname=exit");
        after_exit_test::arm();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zrstore
