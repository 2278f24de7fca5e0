// Crash handling of zrrpc: hardware faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL) and language exceptions that
// escape a call are caught by a guard, reacted to as -on_error says, and recorded in crash dump files
// "zrrpc_<n>_<pid>.dmp" in the current directory, counted against -max_crash_dump_count.
#ifndef ZRRPC_CRASH_HANDLER_H
#define ZRRPC_CRASH_HANDLER_H

#include <csignal>

namespace ZrRpc {

// What a dump records of a fault: the signal, its details and the interrupted context. A dump written for a
// language exception has no fault record.
struct FaultRecord {
  int signum;
  const siginfo_t* info;
  const void* context;  // the ucontext_t the handler received
};

// Applies the -win_crash_handler bits at start-up (writing their texts under -verbose) and installs the
// fault handlers that the guards rely on. Bit 0x20 makes unguarded faults and unhandled language exceptions
// write a dump before the process ends.
void apply_crash_handler_bits(int bits);

// The unhandled-fault filter: writes a dump; the caller then ends the process.
void top_level_exception_filter(const FaultRecord* fault);

// The guard's filter: false (pass the fault on) for -on_error 2; otherwise writes a dump and returns true
// (the fault is handled).
bool on_error_filter(int code, const FaultRecord* fault);

// Writes at most one dump by the crash dump level and limit; never throws. `fault` may be null.
void write_crash_dump(const FaultRecord* fault);

// Runs `work(context)` under a guard. A fault or language exception inside it goes through on_error_filter:
// passed on, it reaches the unhandled-fault filter and ends the process; handled, -on_error 1 aborts the
// process and any other mode abandons the work and returns false. A fault (a signal: nothing of the work is
// unwound) while the work held a lock it did not hold on entry (the object model's store lock, a critical
// section) aborts the process in every handled mode, after the dump. True when the work completed.
bool run_guarded(void (*work)(void*), void* context);

// Runs the start-up test failure `selector` under a guard.
void run_test_crash(int selector);

// The test failures: 1 (and every value above 5) reads through a null pointer (SIGSEGV); 2 throws a server
// internal error; 3 throws a language exception of no server type; 4 executes an illegal instruction
// (SIGILL); 5 divides an integer by zero (SIGFPE).
void test_crash(int selector);

}  // namespace ZrRpc

#endif
