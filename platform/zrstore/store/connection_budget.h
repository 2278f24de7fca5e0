// The connections one process holds to one installation on a database server, bounded, so that an operator
// sets the server's max_connections from the number of processes that serve the installation. Every
// connection the store makes there holds a place of the installation's budget while it lives
// (PgDb::set_place):
// - a writer (one per file the process has open: the installation's and each user database's) is always
//   given one, after an idle connection was closed to make room if the budget is full;
// - a reader, when the budget is full, has an idle connection closed to make room, else waits for a place
//   up to the connect time-out (ZRSTORE_PG_CONNECT_TIMEOUT; 0: as long as it takes) and no longer than its
//   call's bound (storecommon/call_clock.h), and then none is made;
// - declared SQL takes at most a quarter of the budget, and never waits: past it, none is made.
// The budget is ZRSTORE_PG_MAX_CONNECTIONS (a number from 4 to 10000, default 40; another value is refused).
//
// Whoever holds connections of the budget (the connections of a file, a session's declared SQL) is one of
// its holders and is swept once a second by a thread of the process: a reader idle for longer than
// ZRSTORE_PG_IDLE_TIMEOUT seconds (default 60, 0: never) is closed, and so are the declared-SQL connections
// of a session whose client has gone. Both settings are read as the budget is made; the thread ends as the
// process's exit begins.
#ifndef ZRSTORE_CONNECTION_BUDGET_H
#define ZRSTORE_CONNECTION_BUDGET_H

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zrstore {

class ConnectionBudget : public std::enable_shared_from_this<ConnectionBudget> {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kDefaultMost = 40;
  static constexpr double kDefaultIdleSeconds = 60;

  // Holds connections of the budget. Its methods are called by the budget with no lock of the budget's held
  // but the one that keeps the holders listed (a holder goes out of the list in its destructor, before it
  // closes its connections).
  class Holder {
   public:
    // Closes the connections it no longer needs: readers idle since before `idle_since`, a session's
    // connections once its client has gone.
    virtual void sweep(Clock::time_point idle_since) = 0;
    // Closes one connection that is idle now, to make room for another; false when it has none.
    virtual bool close_one_idle() = 0;

   protected:
    ~Holder() = default;
  };

  enum class Use { kWriter, kReader, kDeclaredSql };

  // The budget of the installation the connection string names, one per process, made on first use (and
  // with it the sweeping thread).
  static std::shared_ptr<ConnectionBudget> of(const std::string& conninfo);
  // ZRSTORE_PG_MAX_CONNECTIONS (4 to 10000), or the default when unset; SettingError for another value.
  static int configured_most();
  // ZRSTORE_PG_IDLE_TIMEOUT (seconds, 0 to 86400), or the default when unset; SettingError for another value.
  static double configured_idle_seconds();

  // A place for a new connection, for the connection to hold (PgDb::set_place) and let go as it closes;
  // null when none is given (see the top).
  std::shared_ptr<void> take(Use use);

  void add_holder(Holder* holder);
  void remove_holder(Holder* holder);
  // A holder has a connection idle again: a reader waiting for a place may have it closed to make room.
  void returned_idle();

  // Connections holding a place now, all and those of declared SQL (for tests).
  int open() const;
  int open_declared_sql() const;
  int most() const { return most_; }

  // Sweeps every holder once (the thread does so every second), closing readers idle for longer than the
  // idle time-out the budget was made with.
  void sweep_holders();

 private:
  ConnectionBudget(int most, double idle_seconds) : most_(most), idle_seconds_(idle_seconds) {}
  void let_go(Use use);
  // Asks the holders, in turn, to close one idle connection; false when none had one.
  bool make_room();

  const int most_;
  const double idle_seconds_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  int open_ = 0;
  int declared_sql_ = 0;
  unsigned long long returns_ = 0;  // counts returned_idle
  // Taken before a holder's own lock, never while mutex_ is held.
  std::mutex holders_mutex_;
  std::vector<Holder*> holders_;
};

}  // namespace zrstore

#endif  // ZRSTORE_CONNECTION_BUDGET_H
