// The comparison of streams and baselines over a copy of the sample site: which side selects an activity's
// versions gives its change kind, the component limit keeps the versions of the component's repository, and
// the removal of Oxa objects through their classes.
#include "platform/vcstore/oxa/sum_baseline_diff.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/site/sample_home_test_support.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vcstore {
namespace {

class BaselineComparison : public SampleHomeTest {
 protected:
  void SetUp() override {
    SampleHomeTest::SetUp();
    act_as("admin");
    ASSERT_EQ(SUM_Vob::construct_from_pname_or_tag("\\samplepvob", 0, pvob_), 0);
  }
  template <class T>
  T named(const std::string& selector) {
    T out;
    EXPECT_EQ(T::construct_from_selector(selector.c_str(), pvob_, 0, out), 0) << selector;
    return out;
  }
  // Puts the version of the sample's element into the activity's change set.
  void add_change(const char* activity, const char* path, const char* version_id) {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    VobRecord pvob, sample;
    ASSERT_TRUE(find_vob_by_tag("\\samplepvob", pvob));
    ASSERT_TRUE(find_vob_by_tag("\\sample", sample));
    const long long version = version_by_id(sample, element_by_path(sample, path), version_id);
    ASSERT_NE(version, 0) << path << version_id;
    add_to_change_set(pvob, find_oxa(pvob, kOxaActivity, activity), sample.tag, version);
  }
  // The differences by activity name: the change kind and the number of versions.
  static std::map<std::string, std::pair<int, int>> summary(const BaselineDiffList& list) {
    std::map<std::string, std::pair<int, int>> out;
    for (int i = 0; i < list.count(); ++i) {
      SUM_Activity activity;
      EXPECT_EQ(list.at(i).activity(activity), 0);
      SUM_String name;
      EXPECT_EQ(activity.name(name), 0);
      SUM_VersionList versions;
      EXPECT_EQ(list.at(i).versions(versions), 0);
      out[name.string()] = {list.at(i).kind(), versions.count()};
    }
    return out;
  }

  SUM_Vob pvob_;
};

TEST_F(BaselineComparison, TheSideThatSelectsMoreOfAnActivityGivesItsKind) {
  // fix_greeting: README (every baseline selects it) and a dev version no baseline selects; tidy_docs: the
  // guide's first version only.
  add_change("fix_greeting", "README", "/trunk/1");
  add_change("fix_greeting", "src/hello.c", "/trunk/dev/1");
  add_change("tidy_docs", "docs/guide.txt", "/trunk/1");
  const SUM_Stream dev = named<SUM_Stream>("stream:alice_Sample_dev@\\samplepvob");
  const SUM_Baseline bl1 = named<SUM_Baseline>("baseline:Sample_BL1@\\samplepvob");
  const SUM_Baseline initial = named<SUM_Baseline>("baseline:sample_INITIAL@\\samplepvob");
  using Summary = std::map<std::string, std::pair<int, int>>;
  struct Case {
    const char* what;
    bool stream_first;
    SUM_Baseline baseline;
    Summary expected;
  } cases[] = {
      {"the stream before its foundation", true, bl1,
       Summary{{"fix_greeting", {BaselineDiff::MORE_IN_FIRST, 1}}}},
      {"its foundation before the stream", false, bl1,
       Summary{{"fix_greeting", {BaselineDiff::MORE_IN_SECOND, 1}}}},
      {"the stream before the initial baseline", true, initial,
       Summary{{"fix_greeting", {BaselineDiff::ONLY_FIRST, 2}},
               {"tidy_docs", {BaselineDiff::ONLY_FIRST, 1}}}},
      {"the initial baseline before the stream", false, initial,
       Summary{{"fix_greeting", {BaselineDiff::ONLY_SECOND, 2}},
               {"tidy_docs", {BaselineDiff::ONLY_SECOND, 1}}}},
  };
  for (const Case& c : cases) {
    BaselineDiff2 diff;
    ASSERT_EQ(c.stream_first ? BaselineDiff2::construct(dev, SUM_BaselineVR(c.baseline), 0, 0, diff)
                             : BaselineDiff2::construct(SUM_BaselineVR(c.baseline), dev, 0, 0, diff),
              0)
        << c.what;
    BaselineDiffList all;
    ASSERT_EQ(diff.activity_diffs(0, all), 0) << c.what;
    EXPECT_EQ(summary(all), c.expected) << c.what;
    // Every version here is the sample component's: the limit keeps them all.
    BaselineDiffList limited;
    int count = -1;
    ASSERT_EQ(diff.activity_diffs(named<SUM_Component>("component:sample@\\samplepvob"), 0, 1,
                                  DiffBaselinesCb(), limited, &count),
              0)
        << c.what;
    EXPECT_EQ(summary(limited), c.expected) << c.what;
    EXPECT_EQ(count, limited.count()) << c.what;
  }
  // Identical sides and null objects.
  BaselineDiff2 same;
  ASSERT_EQ(BaselineDiff2::construct(SUM_BaselineVR(bl1), SUM_BaselineVR(bl1), 0, 0, same), 0);
  BaselineDiffList none;
  ASSERT_EQ(same.activity_diffs(0, none), 0);
  EXPECT_EQ(none.count(), 0);
  BaselineDiff2 unusable;
  EXPECT_EQ(BaselineDiff2::construct(SUM_Stream(), dev, 0, 0, unusable), TBS_ST_INVALID);
  // A stream given where a baseline belongs names no baseline.
  BaselineDiff2 mixed;
  ASSERT_EQ(BaselineDiff2::construct(SUM_BaselineVR(SUM_Baseline(dev.vob(), dev.dbid())), dev, 0, 0, mixed),
            0);
  EXPECT_EQ(mixed.activity_diffs(0, none), TBS_ST_NOT_FOUND);
}

TEST_F(BaselineComparison, OxaObjectsAreRemovedOnlyWhenTheyHoldNothing) {
  const SUM_Activity tidy = named<SUM_Activity>("activity:tidy_docs@\\samplepvob");
  ASSERT_EQ(tidy.destroy(nullptr, "gone", 0), 0);
  SUM_Activity again;
  EXPECT_EQ(SUM_Activity::construct_from_selector("activity:tidy_docs@\\samplepvob", pvob_, 0, again),
            TBS_ST_NOT_FOUND);
  struct Case {
    const char* what;
    int code;
  } cases[] = {
      {"a stream holding activities",
       named<SUM_Stream>("stream:alice_Sample_dev@\\samplepvob").destroy(nullptr, nullptr, 0)},
      {"a project holding streams",
       named<SUM_Project>("project:Sample@\\samplepvob").destroy(nullptr, nullptr, 0)},
      {"a component projects name",
       named<SUM_Component>("component:sample@\\samplepvob").destroy(nullptr, nullptr, SUM_ProjectList())},
      {"a null activity", SUM_Activity().destroy(nullptr, nullptr, 0)},
  };
  EXPECT_EQ(cases[0].code, TBS_ST_CHECKOUTS_IN_THE_WAY) << cases[0].what;
  EXPECT_EQ(cases[1].code, TBS_ST_CHECKOUTS_IN_THE_WAY) << cases[1].what;
  EXPECT_EQ(cases[2].code, TBS_ST_CHECKOUTS_IN_THE_WAY) << cases[2].what;
  EXPECT_EQ(cases[3].code, TBS_ST_INVALID) << cases[3].what;
  // Another user may not remove what admin owns.
  act_as("bob");
  EXPECT_EQ(named<SUM_Stream>("stream:Tracked_Integration@\\samplepvob").destroy(nullptr, nullptr, 0),
            TBS_ST_PERMISSION_DENIED);
}

}  // namespace
}  // namespace vcstore
