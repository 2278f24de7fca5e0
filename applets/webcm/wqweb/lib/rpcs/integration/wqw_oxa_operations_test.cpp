// The pieces of the baseline and view operations that the wire cannot reach alone: the order of a view's
// events, the baselines a make-baseline request recommends, and which metatypes have a master.
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/facade/wqw_sample_site_test_support.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_get_view_properties_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_make_baseline_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_oxa_property_parts.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/oxa/oxa_baselines.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/vob/vob_handle.h"

namespace {

using Event = WQW_GetViewPropertiesRpc::ViewEvent;

TEST(WqwViewEvents, TheLaterEventWinsByTheLowWordOfItsTime) {
  const Event early{0, 0, 100, "a", "", ""};
  const Event late{2, 0, 200, "b", "", ""};
  const Event same{4, 0, 100, "c", "", ""};
  // 2^32 + 50: later as a whole, earlier by its low 32 bits.
  const Event wrapped{5, 0, 4294967346LL, "d", "", ""};
  const struct {
    const Event* a;
    const Event* b;
    const Event* expected;
  } cases[] = {
      {nullptr, nullptr, nullptr}, {&early, nullptr, &early},  {nullptr, &late, &late},
      {&early, &late, &late},      {&late, &early, &late},     {&early, &same, &early},
      {&same, &early, &same},      {&early, &wrapped, &early},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WQW_GetViewPropertiesRpc::later(c.a, c.b), c.expected);
  }
}

TEST(WqwOxaParts, MetatypesWithAMaster) {
  std::vector<int> with_master;
  for (int m = 0; m <= 40; ++m) {
    if (WQW_OxaPropertyParts::has_master(m)) with_master.push_back(m);
  }
  EXPECT_EQ(with_master, (std::vector<int>{1,  2,  4,  5,  7,  10, 11, 13, 14, 15, 16,
                                           18, 20, 24, 27, 28, 29, 30, 31, 32, 33, 34}));
}

class WqwRecommendation : public wqweb_test::WqwSampleSite {
 protected:
  // A failure a test arms is its own: the tests after it in the process must not meet it.
  void TearDown() override {
    const char* armed = std::getenv("VCSTORE_FAIL");
    EXPECT_EQ(armed, nullptr) << "the test left VCSTORE_FAIL=" << armed;
    unsetenv("VCSTORE_FAIL");
    wqweb_test::WqwSampleSite::TearDown();
  }
  // A new baseline of the sample's component on the integration stream.
  SUM_Baseline made(const char* name) {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    vcstore::VobRecord r;
    EXPECT_TRUE(vcstore::find_vob_by_tag("\\samplepvob", r));
    const long long id =
        vcstore::make_baseline(r, name, vcstore::find_oxa(r, vcstore::kOxaComponent, "sample"),
                               vcstore::find_oxa(r, vcstore::kOxaStream, "Sample_Integration"), "full", {});
    return SUM_Baseline(vcstore::vob_handle_of(r), static_cast<vob_dbid_t>(id));
  }
  void depends(const SUM_Baseline& baseline, const SUM_Baseline& on) {
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    vcstore::add_baseline_dependency(vcstore::vob_handle_record(baseline.vob()), baseline.dbid(), on.dbid());
  }
};

TEST_F(WqwRecommendation, TheBaselinesMadeLessThoseOthersDependOn) {
  act_as("admin");
  const SUM_Baseline a = made("A_BL");
  const SUM_Baseline b = made("B_BL");
  const SUM_Baseline c = made("C_BL");
  depends(a, b);
  SUM_BaselineList created;
  created.append(a);
  created.append(b);
  created.append(c);
  SUM_BaselineList result;
  bool incomplete = true;
  WCM_Status status;
  ASSERT_TRUE(WQW_MakeBaselineRpc::remove_dependencies(created, result, incomplete, status));
  EXPECT_EQ(result.count(), 2);
  EXPECT_TRUE(result.contains(a));
  EXPECT_TRUE(result.contains(c));
  EXPECT_FALSE(incomplete);

  // A baseline whose dependencies cannot be read stops it with the library's code.
  setenv("VCSTORE_FAIL", "SUM_Baseline::dependencies.incomplete", 1);
  ASSERT_TRUE(WQW_MakeBaselineRpc::remove_dependencies(created, result, incomplete, status));
  EXPECT_TRUE(incomplete);
  created.append(SUM_Baseline(a.vob(), 999999));
  EXPECT_FALSE(WQW_MakeBaselineRpc::remove_dependencies(created, result, incomplete, status));
  EXPECT_EQ(status.status(), 1002);
  EXPECT_STREQ(status.text(), "Cannot get baseline dependencies\n");
  unsetenv("VCSTORE_FAIL");
}

}  // namespace
