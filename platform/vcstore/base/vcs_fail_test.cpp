// The test aid VCSTORE_FAIL makes the chosen call of an entry point fail once.
#include "platform/vcstore/base/vcs_fail.h"

#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/tbs_product.h"
#include "platform/vcstore/base/test_home.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <vector>

namespace {

// All cases run in one process, yet each counts its calls from one again: the first case already
// calls alpha four times, and the next still expects its own third call to fail.
TEST(VcsFail, TheChosenCallFailsOnceWithItsCode) {
  struct Case {
    const char* setting;
    const char* call;
    std::vector<int> results;  // of successive calls
  };
  // An item with call number 0, a number that cannot be read or no name is skipped, and a name
  // must match in full, so alpha leaves alphabet alone.
  const Case cases[] = {
      {"alpha", "alpha", {1001, 0, 0}},
      {"alpha@3", "alpha", {0, 0, 1001, 0}},
      {"alpha@2=1002", "alpha", {0, 1002, 0}},
      {"beta=1006,alpha@2=5", "alpha", {0, 5, 0}},
      {"alpha@0,alpha@x,=3", "alpha", {0, 0}},
      {"alpha", "alphabet", {0, 0}},
      {"", "alpha", {0}},
  };
  for (const Case& c : cases) {
    setenv("VCSTORE_FAIL", c.setting, 1);
    for (size_t i = 0; i < c.results.size(); ++i)
      EXPECT_EQ(vcstore::fail_point(c.call), c.results[i]) << c.setting << " call " << i + 1;
    unsetenv("VCSTORE_FAIL");
    EXPECT_EQ(vcstore::fail_point(c.call), 0);
  }
}

TEST(VcsFail, AnEntryPointFailsThroughTheSetting) {
  setenv("VCSTORE_FAIL", "fileutl_stat=1002", 1);
  fileutl_stat_t st{};
  EXPECT_EQ(fileutl_stat("/", 1, &st), 1002);
  EXPECT_EQ(fileutl_stat("/", 1, &st), 0);
  unsetenv("VCSTORE_FAIL");
}

class VcsFailHome : public vcstore::TestHome {};

// If the folders made inside tbs_product_log_dir were counted, the single failure would be used up
// there and the first direct fileutl_mkpath would return 0 instead of 1001.
TEST_F(VcsFailHome, TheStandInsOwnFoldersDoNotCountAsTheCallersCalls) {
  setenv("VCSTORE_FAIL", "fileutl_mkpath", 1);
  char folder[1024];
  EXPECT_EQ(tbs_product_log_dir(folder, sizeof folder), 0);
  EXPECT_EQ(fileutl_mkpath((home_ + "/a/b").c_str(), 0700, 1), 1001);
  EXPECT_EQ(fileutl_mkpath((home_ + "/a/b").c_str(), 0700, 1), 0);
  unsetenv("VCSTORE_FAIL");
}

}  // namespace
