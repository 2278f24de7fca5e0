// The faults a server's start-up crash test provokes, written so that neither sanitizer nor optimiser takes
// them away: each reaches the processor and raises its signal.
#ifndef TAVCOMMON_CRASH_FAULTS_H
#define TAVCOMMON_CRASH_FAULTS_H

namespace TavCommon {

// Reads through a null pointer: SIGSEGV.
void read_null_pointer();
// Divides an integer by zero: SIGFPE.
void divide_by_zero();
// Executes an illegal instruction: SIGILL.
[[noreturn]] void illegal_instruction();

}  // namespace TavCommon

#endif
