/*
 * Raises processor faults on demand: volatile operands stop the compiler from folding the bad load
 * and division, and illegal_instruction uses the compiler's trap builtin.
 */
#include "server/tav/common/crash_faults.h"

namespace TavCommon {

__attribute__((no_sanitize("undefined", "address"), noinline)) void read_null_pointer() {
  volatile char* volatile pointer = nullptr;
  char value = *pointer;
  (void)value;
}

__attribute__((no_sanitize("undefined"), noinline)) void divide_by_zero() {
  volatile int numerator = 1;
  volatile int denominator = 0;
  volatile int quotient = numerator / denominator;
  (void)quotient;
}

void illegal_instruction() { __builtin_trap(); }

}  // namespace TavCommon
