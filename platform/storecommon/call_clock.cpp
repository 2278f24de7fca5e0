/*
 * Keeps, for each thread, how long its current call has waited unanswered, and turns a bound in
 * seconds into a deadline. Waits add to the count, an answer zeroes it and a deadline subtracts
 * it. The answer bound is one value for the whole process.
 */
#include "platform/storecommon/call_clock.h"

#include <algorithm>
#include <atomic>

namespace storecommon {

namespace {

// What the calling thread's call has waited since its last answer; counted only inside a call.
struct ThreadCall {
  CallClock::Clock::duration waited{0};
  bool running = false;
};

ThreadCall& thread_call() {
  thread_local ThreadCall call;
  return call;
}

// A plain atomic, never destroyed: calls may wait during the program's exit.
std::atomic<double> g_answer_bound{0};

}  // namespace

// The outer call's state is saved before it is overwritten, so nested clocks must end in reverse
// order on the thread that made them.
CallClock::CallClock() : outer_waited_(thread_call().waited), outer_running_(thread_call().running) {
  thread_call().waited = Clock::duration::zero();
  thread_call().running = true;
}

CallClock::~CallClock() {
  thread_call().waited = outer_waited_;
  thread_call().running = outer_running_;
}

bool CallClock::running() { return thread_call().running; }

CallClock::Clock::time_point CallClock::deadline(double seconds) {
  if (seconds <= 0) return Clock::time_point::max();
  const ThreadCall& call = thread_call();
  const Clock::duration bound =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  // With a bound of 10 s and 4 s waited, the deadline is 6 s away; with 12 s waited it is now.
  return Clock::now() + (call.running ? std::max(bound - call.waited, Clock::duration::zero()) : bound);
}

void CallClock::waited_since(Clock::time_point began) {
  ThreadCall& call = thread_call();
  if (call.running) call.waited += std::max(Clock::now() - began, Clock::duration::zero());
}

void CallClock::answered() { thread_call().waited = Clock::duration::zero(); }

double CallClock::answer_bound() { return g_answer_bound.load(std::memory_order_relaxed); }

void CallClock::set_answer_bound(double seconds) { g_answer_bound.store(seconds, std::memory_order_relaxed); }

}  // namespace storecommon
