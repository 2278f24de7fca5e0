#include "platform/zrstore/store/connection_budget.h"

#include "platform/envsettings/env_setting.h"
#include "platform/storecommon/call_clock.h"
#include "platform/storecommon/pg_db.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <thread>

namespace zrstore {

namespace {

const envsettings::NumberSetting kMostSetting("ZRSTORE_PG_MAX_CONNECTIONS", {4, 10000},
                                              ConnectionBudget::kDefaultMost);
const envsettings::DecimalSetting kIdleSetting("ZRSTORE_PG_IDLE_TIMEOUT", 0, 86400,
                                               ConnectionBudget::kDefaultIdleSeconds);

// The budgets of the process by connection string, and the thread that sweeps their holders. Never
// destroyed: a holder may go during the program's exit. The thread touches nothing else of static storage
// (each budget read its settings as it was made), and it is stopped, and waited for, as the process's exit
// begins (stop_sweeping), before the objects of static storage made before it go.
struct Budgets {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<ConnectionBudget>> by_conninfo;
  std::condition_variable wake;
  std::thread sweeper;
  pid_t sweeper_process = 0;  // a forked child has no sweeper to stop
  bool stopping = false;
};

Budgets& budgets() {
  static Budgets* const all = new Budgets;
  return *all;
}

void sweep_until_stopped() {
  Budgets& all = budgets();
  std::unique_lock<std::mutex> hold(all.mutex);
  for (;;) {
    if (all.wake.wait_for(hold, std::chrono::seconds(1), [&] { return all.stopping; })) return;
    std::vector<std::shared_ptr<ConnectionBudget>> each;
    for (const auto& entry : all.by_conninfo) each.push_back(entry.second);
    hold.unlock();
    for (const auto& budget : each) budget->sweep_holders();
    hold.lock();
  }
}

void stop_sweeping() {
  Budgets& all = budgets();
  {
    std::lock_guard<std::mutex> hold(all.mutex);
    all.stopping = true;
  }
  all.wake.notify_all();
  if (all.sweeper.joinable() && all.sweeper_process == ::getpid()) all.sweeper.join();
}

}  // namespace

int ConnectionBudget::configured_most() { return static_cast<int>(kMostSetting.value()); }

double ConnectionBudget::configured_idle_seconds() { return kIdleSetting.value(); }

std::shared_ptr<ConnectionBudget> ConnectionBudget::of(const std::string& conninfo) {
  Budgets& all = budgets();
  std::lock_guard<std::mutex> hold(all.mutex);
  std::shared_ptr<ConnectionBudget>& budget = all.by_conninfo[conninfo];
  if (!budget) budget.reset(new ConnectionBudget(configured_most(), configured_idle_seconds()));
  if (!all.sweeper.joinable() && !all.stopping) {
    all.sweeper = std::thread(sweep_until_stopped);
    all.sweeper_process = ::getpid();
    std::atexit(stop_sweeping);
  }
  return budget;
}

std::shared_ptr<void> ConnectionBudget::take(Use use) {
  const auto place = [&] {
    ++open_;
    if (use == Use::kDeclaredSql) ++declared_sql_;
    // Not null, so that a caller tells it from none; its end lets the place go.
    std::shared_ptr<ConnectionBudget> self = shared_from_this();
    return std::shared_ptr<void>(self.get(), [self, use](void*) { self->let_go(use); });
  };
  const int declared_most = std::max(1, most_ / 4);
  Clock::time_point deadline = Clock::time_point::max();
  bool waiting = false;
  for (;;) {
    unsigned long long seen = 0;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (use == Use::kDeclaredSql && declared_sql_ >= declared_most) return nullptr;
      if (open_ < most_) return place();
      seen = returns_;
    }
    if (make_room()) continue;
    std::unique_lock<std::mutex> hold(mutex_);
    if (use == Use::kWriter) return place();
    if (use == Use::kDeclaredSql) return nullptr;
    if (!waiting) {
      // Up to the connect time-out (0: no bound of its own), and no longer than the call's bound.
      waiting = true;
      const storecommon::PgLimits limits = storecommon::PgLimits::from_environment();
      if (limits.connect_timeout > 0)
        deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(limits.connect_timeout));
      deadline = std::min(deadline, storecommon::CallClock::deadline(limits.answer_timeout()));
    }
    // Woken by a place let go, or by a connection gone idle, which the next turn closes to make room. The
    // wait counts against the call's bound.
    const Clock::time_point began = Clock::now();
    const bool woken = freed_.wait_until(hold, deadline, [&] { return open_ < most_ || returns_ != seen; });
    storecommon::CallClock::waited_since(began);
    if (!woken) return nullptr;
    if (open_ < most_) return place();
  }
}

void ConnectionBudget::let_go(Use use) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    --open_;
    if (use == Use::kDeclaredSql) --declared_sql_;
  }
  freed_.notify_one();
}

void ConnectionBudget::returned_idle() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    ++returns_;
  }
  freed_.notify_all();
}

bool ConnectionBudget::make_room() {
  std::lock_guard<std::mutex> hold(holders_mutex_);
  for (Holder* holder : holders_)
    if (holder->close_one_idle()) return true;
  return false;
}

void ConnectionBudget::add_holder(Holder* holder) {
  std::lock_guard<std::mutex> hold(holders_mutex_);
  holders_.push_back(holder);
}

void ConnectionBudget::remove_holder(Holder* holder) {
  std::lock_guard<std::mutex> hold(holders_mutex_);
  holders_.erase(std::remove(holders_.begin(), holders_.end(), holder), holders_.end());
}

int ConnectionBudget::open() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return open_;
}

int ConnectionBudget::open_declared_sql() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return declared_sql_;
}

void ConnectionBudget::sweep_holders() {
  const Clock::time_point idle_since = idle_seconds_ > 0
                                           ? Clock::now() - std::chrono::duration_cast<Clock::duration>(
                                                                std::chrono::duration<double>(idle_seconds_))
                                           : Clock::time_point::min();
  std::lock_guard<std::mutex> hold(holders_mutex_);
  for (Holder* holder : holders_) holder->sweep(idle_since);
}

}  // namespace zrstore
