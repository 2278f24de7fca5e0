// The service's clock runs as fast as its waits.
#include "platform/vcstore/base/vcs_clock.h"

#include <gtest/gtest.h>
#include <cstdlib>

namespace {

TEST(VcsClock, AScaledWaitPassesItsSecondsOnTheScaledClock) {
  setenv("VCSTORE_TIME_SCALE", "0.001", 1);
  const double before = vcstore_clock_seconds();
  vcstore_sleep(50);  // 50 ms of real time
  const double passed = vcstore_clock_seconds() - before;
  EXPECT_GE(passed, 50.0);
  // A loaded machine may add real time, never take it away; a thousandfold slip would mean an unscaled clock.
  EXPECT_LT(passed, 50000.0);
  unsetenv("VCSTORE_TIME_SCALE");
}

}  // namespace
