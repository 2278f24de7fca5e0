/*
 * Holds the process-wide flag word and reporter that a handle consults when it reports.
 */
#include "zr_smart_ptr.h"

#include <atomic>

namespace {
std::atomic<const volatile unsigned long*> g_flag_word{nullptr};
std::atomic<ZRRefReporter> g_reporter{nullptr};
}  // namespace

void zr_set_ref_reporter(const volatile unsigned long* flag_word, ZRRefReporter reporter) {
  // Stored before the flag word, so a handle that sees the new flag word also sees its reporter.
  g_reporter.store(reporter, std::memory_order_release);
  g_flag_word.store(flag_word, std::memory_order_release);
}

const volatile unsigned long* zr_ref_flag_word() { return g_flag_word.load(std::memory_order_acquire); }

ZRRefReporter zr_ref_reporter() { return g_reporter.load(std::memory_order_acquire); }
