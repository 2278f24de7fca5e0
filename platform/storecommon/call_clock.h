// The clock of the call the calling thread serves, so that no call of a server waits on its database server,
// or behind the calls ahead of it, longer than one bound of an answer in all: the time a call spends waiting
// without the database server answering it anything (for the store lock, for a place among the connections,
// for a connection, for an answer) counts against the bound, and each answer starts the count again. So while
// the database server answers nothing (a paused machine), a call is answered within one bound of its
// arrival however many calls wait ahead of it: one that queued behind another's wait has only what is left
// of its bound to wait on. A call whose answers keep coming is waited for as long as they do, and its own
// work between waits counts for nothing.
//
// The server starts the clock around each call (CallClock); outside a call each wait counts on its own. The
// bound is the answer time-out of the process's connections to the database server
// (PgLimits::answer_timeout), which each connection gives as it connects (set_answer_bound); a process that
// has connected to none (an installation in SQLite files) bounds no wait for a lock this way.
#ifndef STORECOMMON_CALL_CLOCK_H
#define STORECOMMON_CALL_CLOCK_H

#include <chrono>

namespace storecommon {

class CallClock {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts the calling thread's call until its end, when the clock of the call around it, if any, goes on.
  CallClock();
  ~CallClock();
  CallClock(const CallClock&) = delete;
  CallClock& operator=(const CallClock&) = delete;

  // Whether the calling thread serves a call.
  static bool running();
  // The moment a wait begun now ends: `seconds` (above 0) from now, less what the call has waited since its
  // last answer; Clock::time_point::max() for 0 (no bound).
  static Clock::time_point deadline(double seconds);
  // A wait that began at `began` has ended without an answer: it counts against the call's bound.
  static void waited_since(Clock::time_point began);
  // The database server answered the calling thread.
  static void answered();

  // The bound of one answer of the process's connections, 0 while none was made or when it is off.
  static double answer_bound();
  static void set_answer_bound(double seconds);

 private:
  Clock::duration outer_waited_;
  bool outer_running_;
};

}  // namespace storecommon

#endif  // STORECOMMON_CALL_CLOCK_H
