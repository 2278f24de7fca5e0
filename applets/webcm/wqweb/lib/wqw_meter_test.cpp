/*
 * Calls set_meter_options for several users and compares the whole environment value, then checks
 * that the meter folder was made under the scratch home's log folder.
 */
#include "applets/webcm/wqweb/lib/wqw_meter.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/wqweb_test_support.h"

namespace {

struct MeterCase {
  const char* user;
  int session;
  int pid;
  const char* file;
};

TEST(WqwMeter, OptionsNameTheMeteringFileInTheLogFolder) {
  wqweb_test::ScratchHome home;
  const MeterCase cases[] = {
      {"jo", 0, 4711, "WQRC_meter_jo_s0_4711.ascii"},
      {"ann", 2, 12, "WQRC_meter_ann_s2_12.ascii"},
      {"../up", 0, 1, "WQRC_meter__s0_1.ascii"},  // a user that is not a plain name is left out
  };
  for (const MeterCase& c : cases) {
    SCOPED_TRACE(c.user);
    // Cleared for each case, because an early return would leave the previous case's value in
    // place.
    unsetenv("WQASE_METERING_OPTIONS");
    set_meter_options(c.user, c.session, c.pid);
    const char* value = std::getenv("WQASE_METERING_OPTIONS");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value),
              "-destination \"" + home.path() + "/log/meter/" + c.file + "\" -format ascii");
  }
  struct stat st;
  ASSERT_EQ(stat((home.path() + "/log/meter").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

}  // namespace
