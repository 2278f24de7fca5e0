/*
 * Scales waits and the clock by one factor, read anew at each call, so a change between two clock
 * readings also rescales the time already passed.
 */
#include "platform/vcstore/base/vcs_clock.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "platform/envsettings/env_setting.h"

namespace {

const envsettings::DecimalSetting kTimeScale("VCSTORE_TIME_SCALE", 0, 1000000, 1, "a factor");

}  // namespace

extern "C" {

double vcstore_time_scale(void) { return kTimeScale.value(); }

void vcstore_sleep(double seconds) {
  double wait = seconds * vcstore_time_scale();
  // Written as a negation so that a NaN returns too.
  if (!(wait > 0)) return;
  // Keeps the conversion to whole seconds in range.
  if (wait > 1e9) wait = 1e9;
  timespec left{};
  left.tv_sec = static_cast<time_t>(wait);
  left.tv_nsec = static_cast<long>((wait - static_cast<double>(left.tv_sec)) * 1e9);
  // After a signal, left holds the remaining time, so the wait resumes instead of starting over.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

double vcstore_clock_seconds(void) {
  static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double factor = vcstore_time_scale();
  return real / (factor > 1e-6 ? factor : 1e-6);
}

}  // extern "C"
