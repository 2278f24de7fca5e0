// Baselines over a copy of the sample site: promotion levels, labelling, making baselines through a virtual
// configuration, recommending, what streams tell of their baselines, naming, and the completion trigger.
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/oxa/oxa_baselines.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/oxa/sum_new_config.h"
#include "platform/vcstore/oxa/sum_object_iter.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/oxa/sum_plevel.h"
#include "platform/vcstore/oxa/sum_trigger.h"
#include "platform/vcstore/oxa/sum_virtual_config.h"
#include "platform/vcstore/site/sample_home_test_support.h"
#include "platform/vcstore/site/sum_os_user.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vcstore {
namespace {

using List = std::vector<std::string>;

// Common ground of the tests: the admin identity, the project repository in pvob_, and helpers
// that fetch objects by selector or change rows directly where the SUM_ calls offer no short way.
class SumBaselines : public SampleHomeTest {
 protected:
  // The base class goes first, because the identity and the tag lookup need the sample site in
  // place. If the last assertion fails, the test body is not run.
  void SetUp() override {
    SampleHomeTest::SetUp();
    act_as("admin");
    ASSERT_EQ(SUM_Vob::construct_from_pname_or_tag("\\samplepvob", 0, pvob_), 0);
  }
  void TearDown() override {
    // The environment belongs to the process, so a fail point left set would also strike in the
    // next test.
    unsetenv("VCSTORE_FAIL");
    SampleHomeTest::TearDown();
  }
  // Uses EXPECT because the fatal assertions need a function returning void. After a failure the
  // test goes on with whatever object the lookup left.
  template <class T>
  T named(const std::string& selector) {
    T out;
    EXPECT_EQ(T::construct_from_selector(selector.c_str(), pvob_, 0, out), 0) << selector;
    return out;
  }
  // Keeps the order of the list, so comparing with a List checks the order as well as the names.
  template <class T>
  static List names(const SUM_ObjectList<T>& list) {
    List out;
    for (const T& o : list) {
      SUM_String name;
      EXPECT_EQ(o.name(name), 0);
      out.push_back(name.string());
    }
    return out;
  }
  // Runs `body` on a repository's record under the site lock.
  template <class Body>
  void on(const char* tag, Body&& body) {
    // The mutex is recursive, so the body may call code that takes it again on the same thread.
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    VobRecord r;
    // A failure here returns from on() alone: the body is skipped and the calling test carries on.
    ASSERT_TRUE(find_vob_by_tag(tag, r));
    body(r);
  }
  // A new version of README on /trunk, which the integration stream's rules select.
  void change_readme() {
    // The new version repeats the content and size of the latest one. What differs is the version
    // id, and that is enough for realize to see a changed component.
    on("\\sample", [](const VobRecord& r) {
      const long long branch = main_branch(r, element_by_path(r, "README"));
      const VersionRow latest = version_row(r, latest_version(r, branch));
      add_version(r, branch, latest.content, latest.size, {}, site_now());
    });
  }
  // Writes the row directly, so a template with a token that naming refuses can be stored as well.
  void set_template(const char* project, const std::string& text) {
    on("\\samplepvob", [&](const VobRecord& r) {
      ProjectRow row = project_row(r, find_oxa(r, kOxaProject, project));
      row.bl_template = text;
      update_project(r, row);
    });
  }

  SUM_Vob pvob_;
};

struct Event {
  std::string baseline;
  int kind;
};
// Global because the callbacks are plain functions that carry no state of their own. Tests clear
// it before a call whose events they compare.
std::vector<Event> g_events;

void record_make(const MakeBaselinesCb& record, int& result) {
  SUM_String name;
  record.baseline.name(name);
  g_events.push_back({name.string(), record.result_kind});
  result = 0;
}

// Leaves result at 0, since a nonzero value would make upgrade_baselines stop before the next
// event.
void record_label(const LabelBaselinesCb& record, int& result) {
  SUM_String name;
  record.baseline.name(name);
  g_events.push_back({name.string(), record.event_kind});
  result = 0;
}

std::vector<int> kinds() {
  std::vector<int> out;
  for (const Event& e : g_events) out.push_back(e.kind);
  return out;
}

TEST_F(SumBaselines, PromotionLevelsAreAnOrderedListWithADefault) {
  SUM_PLevelList levels;
  ASSERT_EQ(SUM_PLevel::get_plevels(pvob_, levels), 0);
  List texts;
  for (const SUM_PLevel& l : levels) texts.push_back(l.string());
  EXPECT_EQ(texts, (List{"A", "B", "C"}));
  SUM_PLevel level;
  ASSERT_EQ(SUM_PLevel::get_def_plevel(pvob_, level), 0);
  // The default is the middle level of the list, B, so neither a first nor a last pick would pass
  // here.
  EXPECT_EQ(level, levels.at(1));
  EXPECT_EQ(SUM_PLevel::construct_from_string("Z", pvob_, 0, level), TBS_ST_NOT_FOUND);
  // level held B before the failed lookup, so this shows that a failure clears the old value.
  EXPECT_TRUE(level.is_null());

  ASSERT_EQ(named<SUM_Baseline>("baseline:Sample_BL1").plevel(level), 0);
  EXPECT_STREQ(level.string(), "B");
  EXPECT_EQ(named<SUM_Baseline>("baseline:sample_INITIAL").plevel(level), TBS_ST_NOT_FOUND);

  // A repository that keeps none has no levels and no default.
  SUM_Vob sample;
  ASSERT_EQ(SUM_Vob::construct_from_pname_or_tag("\\sample", 0, sample), 0);
  ASSERT_EQ(SUM_PLevel::get_plevels(sample, levels), 0);
  EXPECT_TRUE(levels.is_empty());
  EXPECT_EQ(SUM_PLevel::get_def_plevel(sample, level), TBS_ST_NOT_FOUND);

  // Each row breaks one rule: a level given twice, a space inside a level, an empty level, a
  // default that is not in the list, and a comma inside a level.
  const struct {
    List levels;
    std::string default_level;
  } refused[] = {{{"A", "A"}, ""}, {{"A", "B C"}, ""}, {{""}, ""}, {{"A", "B"}, "C"}, {{"x,y"}, ""}};
  for (const auto& c : refused) {
    on("\\samplepvob", [&](const VobRecord& r) {
      EXPECT_THROW(set_promotion_levels(r, c.levels, c.default_level), VcsError) << c.default_level;
      // A refused list must leave the stored levels as they were.
      EXPECT_EQ(promotion_levels(r), (List{"A", "B", "C"}));
    });
  }
}

// Follows the state of Sample_BL1 from none to incremental to full, and then labels two baselines
// made for the purpose, one without versions and one whose labelling fails.
TEST_F(SumBaselines, LabellingTellsEachBaselinesEvents) {
  int state = -1;
  ASSERT_EQ(named<SUM_Baseline>("baseline:sample_INITIAL").labeling_status(&state), 0);
  EXPECT_EQ(state, kLabelInitial);
  const SUM_Baseline bl1 = named<SUM_Baseline>("baseline:Sample_BL1");
  ASSERT_EQ(bl1.labeling_status(&state), 0);
  EXPECT_EQ(state, kLabelNone);

  SUM_BaselineList list;
  list.append(bl1);
  int not_all = -1;
  g_events.clear();
  ASSERT_EQ(
      SUM_Baseline::upgrade_baselines(list, false, 1, 1, "", "", LabelBaselinesCb(record_label), &not_all),
      0);
  // A baseline that gets labelled has two events, a begin and an outcome.
  EXPECT_EQ(kinds(), (std::vector<int>{SUM_LABEL_BEGIN, SUM_LABEL_DONE}));
  EXPECT_EQ(not_all, 0);
  ASSERT_EQ(bl1.labeling_status(&state), 0);
  EXPECT_EQ(state, kLabelIncremental);
  bool labelled = false;
  ASSERT_EQ(bl1.is_labelled(&labelled), 0);
  EXPECT_TRUE(labelled);

  // Incremental again is already done; full labels it fully.
  g_events.clear();
  ASSERT_EQ(
      SUM_Baseline::upgrade_baselines(list, false, 1, 1, "", "", LabelBaselinesCb(record_label), &not_all),
      0);
  // The state already matches the request, so the one event comes without a begin.
  EXPECT_EQ(kinds(), std::vector<int>{SUM_LABEL_ALREADY});
  ASSERT_EQ(
      SUM_Baseline::upgrade_baselines(list, true, 1, 1, "", "", LabelBaselinesCb(record_label), &not_all), 0);
  ASSERT_EQ(bl1.labeling_status(&state), 0);
  EXPECT_EQ(state, kLabelFull);

  // A baseline selecting nothing has nothing to label; one that fails is told and counted.
  SUM_Baseline empty;
  SUM_Baseline other;
  // The baselines are made on the tables directly, which allows one with an empty version list.
  // The other takes the versions of Sample_BL1, so it does have something to label.
  on("\\samplepvob", [&](const VobRecord& r) {
    const long long component = find_oxa(r, kOxaComponent, "sample");
    const long long stream = find_oxa(r, kOxaStream, "Sample_Integration");
    empty = SUM_Baseline(vob_handle_of(r),
                         static_cast<vob_dbid_t>(make_baseline(r, "Empty", component, stream, "", {})));
    other =
        SUM_Baseline(vob_handle_of(r), static_cast<vob_dbid_t>(make_baseline(
                                           r, "Other", component, stream, "",
                                           baseline_versions(r, find_oxa(r, kOxaBaseline, "Sample_BL1")))));
  });
  SUM_BaselineList two;
  two.append(empty);
  two.append(other);
  // The @2 lets the point pass once and fail on the second hit. The list order therefore matters:
  // the empty baseline is labelled and the other one fails.
  setenv("VCSTORE_FAIL", "SUM_Baseline::upgrade_baselines.label@2", 1);
  g_events.clear();
  ASSERT_EQ(
      SUM_Baseline::upgrade_baselines(two, true, 1, 1, "", "", LabelBaselinesCb(record_label), &not_all), 0);
  // The failure does not end the call, which returns 0. It shows in the last event and in not_all.
  EXPECT_EQ(kinds(), (std::vector<int>{SUM_LABEL_BEGIN, SUM_LABEL_DONE, SUM_LABEL_BEGIN, SUM_LABEL_FAILED}));
  EXPECT_EQ(not_all, 1);
  ASSERT_EQ(empty.labeling_status(&state), 0);
  // Full labelling was asked for, but a baseline with no versions gets its own state.
  EXPECT_EQ(state, kLabelNoVersions);
  ASSERT_EQ(other.labeling_status(&state), 0);
  // The failed baseline keeps the state it had before, so a later call can label it.
  EXPECT_EQ(state, kLabelNone);
}

// Runs realize on an unchanged stream, after a change, after a second change with the same
// basename, and with a failing component. The steps build on each other, so their order matters.
TEST_F(SumBaselines, RealizeMakesBaselinesOfChangedComponentsOnly) {
  const SUM_Stream stream = named<SUM_Stream>("stream:Sample_Integration");
  SUM_VirtualConfig config;
  ASSERT_EQ(SUM_VirtualConfig::construct(stream, SUM_ProgressCB(), config, nullptr), 0);
  SUM_BaselineList created;
  int not_all = -1;
  g_events.clear();
  ASSERT_EQ(config.realize("nightly", 0, 0, "Sample_Integration", "d", MakeBaselinesCb(record_make), created,
                           &not_all),
            0);
  // No change is a success with an empty list, told through the callback and not through the code.
  EXPECT_TRUE(created.is_empty());
  EXPECT_EQ(kinds(), std::vector<int>{SUM_MKBL_NO_CHANGES});
  // The project's template wants a basename; an unknown view is refused.
  EXPECT_EQ(config.realize("", 0, 0, "Sample_Integration", "", MakeBaselinesCb(), created, &not_all),
            TBS_ST_INVALID);
  EXPECT_EQ(config.realize("x", 0, 0, "no_such_view", "", MakeBaselinesCb(), created, &not_all),
            TBS_ST_NOT_FOUND);

  // Gives the component a version that its latest baseline lacks, so the same request now makes
  // one.
  change_readme();
  g_events.clear();
  ASSERT_EQ(config.realize("nightly", 0, 0, "Sample_Integration", "the nightly", MakeBaselinesCb(record_make),
                           created, &not_all),
            0);
  ASSERT_EQ(created.count(), 1);
  EXPECT_EQ(kinds(), std::vector<int>{SUM_MKBL_CREATED});
  EXPECT_EQ(not_all, 0);
  const SUM_Baseline made = created.at(0);
  SUM_String name;
  ASSERT_EQ(made.name(name), 0);
  // The prefix is eight characters with its underscore, so further template values follow the
  // basename. They are not compared.
  EXPECT_EQ(std::string(name.string()).compare(0, 8, "nightly_"), 0) << name.string();
  EXPECT_EQ(g_events[0].baseline, name.string());
  SUM_PLevel level;
  ASSERT_EQ(made.plevel(level), 0);
  // Nobody set a level on the new baseline; it starts at the repository's default, B.
  EXPECT_STREQ(level.string(), "B");
  SUM_String description;
  ASSERT_EQ(made.description(description), 0);
  EXPECT_STREQ(description.string(), "the nightly");
  SUM_BaselineList latest;
  int incomplete = -1;
  ASSERT_EQ(stream.latest_baselines(latest, &incomplete), 0);
  // The new baseline takes the place of the old one as the component's latest, so the list still
  // has one entry.
  EXPECT_EQ(names(latest), List{name.string()});
  SUM_BaselineList unlabeled;
  ASSERT_EQ(sum_utl_find_unlabeled_latest_bls(config, unlabeled), 0);
  // Making a baseline this way does not label it, so it turns up among the unlabelled ones.
  EXPECT_EQ(names(unlabeled), List{name.string()});

  // The same name again gets the component's name; a component that fails is told.
  change_readme();
  ASSERT_EQ(config.realize("nightly", 0, 0, "Sample_Integration", "", MakeBaselinesCb(), created, &not_all),
            0);
  ASSERT_EQ(created.count(), 1);
  ASSERT_EQ(created.at(0).name(name), 0);
  // The name must end in .sample, which is seven characters, so the search has to hit at size
  // minus 7.
  EXPECT_EQ(std::string(name.string()).find(".sample"), std::string(name.string()).size() - 7)
      << name.string();
  change_readme();
  setenv("VCSTORE_FAIL", "SUM_VirtualConfig::realize.component", 1);
  g_events.clear();
  ASSERT_EQ(config.realize("later", 0, 0, "Sample_Integration", "", MakeBaselinesCb(record_make), created,
                           &not_all),
            0);
  // The list held one baseline from the call before, so this also shows that realize empties it.
  EXPECT_TRUE(created.is_empty());
  EXPECT_EQ(kinds(), std::vector<int>{SUM_MKBL_NOT_CREATED});
  // A component that fails leaves the call's code at 0 and is counted here, as a failed label is.
  EXPECT_EQ(not_all, 1);
}

// Recommends a new baseline, the same one again, and then an older one. The recorded flags show
// which of the three calls told of a change and in which direction.
TEST_F(SumBaselines, RecommendingReplacesTheComponentsBaselineAndTellsOfTheChange) {
  const SUM_Stream stream = named<SUM_Stream>("stream:Sample_Integration");
  change_readme();
  SUM_VirtualConfig config;
  SUM_BaselineList created;
  int not_all = 0;
  ASSERT_EQ(SUM_VirtualConfig::construct(stream, SUM_ProgressCB(), config, nullptr), 0);
  ASSERT_EQ(config.realize("r", 0, 0, "Sample_Integration", "", MakeBaselinesCb(), created, &not_all), 0);
  ASSERT_EQ(created.count(), 1);

  // Static, so that the lambda can use it without a capture. It is cleared because a static keeps
  // its contents when the test is run again in one process.
  static std::vector<bool> forward;
  forward.clear();
  SUM_NewConfigCBs callbacks;
  callbacks.config_change = ConfigChangeCB([](const SUM_ConfigChangeEvent& e) {
    forward.push_back(e.change->test());
    return 0;
  });
  ASSERT_EQ(stream.set_recbls(created, callbacks, nullptr, 1), 0);
  SUM_BaselineList recommended;
  ASSERT_EQ(stream.recbls(recommended), 0);
  EXPECT_EQ(names(recommended), names(created));
  // The same again changes nothing; an older baseline is no later one.
  ASSERT_EQ(stream.set_recbls(created, callbacks, nullptr, 1), 0);
  SUM_BaselineList older;
  older.append(named<SUM_Baseline>("baseline:Sample_BL1"));
  ASSERT_EQ(stream.set_recbls(older, callbacks, nullptr, 1), 0);
  // Three calls give two entries. The new baseline was made on this stream after Sample_BL1, so it
  // is forward; the repeat tells nothing; going back to Sample_BL1 has a lower id and is not
  // forward.
  EXPECT_EQ(forward, (std::vector<bool>{true, false}));

  // An object that is no baseline is refused, and the recommendation stays.
  SUM_BaselineList foreign;
  // The repository is the right one but the object is not a baseline, so the check of its kind
  // refuses it, and not the check of the repository.
  foreign.append(SUM_Baseline(stream.vob(), 1));
  EXPECT_EQ(stream.set_recbls(foreign, callbacks, nullptr, 1), TBS_ST_NOT_FOUND);
  ASSERT_EQ(stream.recbls(recommended), 0);
  // The refused call ended before anything was stored, so the older baseline from the last good
  // call is still recommended.
  EXPECT_EQ(names(recommended), List{"Sample_BL1"});
}

// Starts with a table of baseline_util cases and goes on to the list calls, the foundations, the
// streams that use a baseline and the activities behind it.
TEST_F(SumBaselines, StreamsTellTheirBaselines) {
  const SUM_Stream integration = named<SUM_Stream>("stream:Sample_Integration");
  const SUM_Stream dev = named<SUM_Stream>("stream:alice_Sample_dev");
  const SUM_Component sample = named<SUM_Component>("component:sample");
  const struct {
    const SUM_Stream& stream;
    int kind;
    const char* level;
    int code;
    const char* expected;
  } cases[] = {
      {integration, 0, nullptr, 0, "sample_INITIAL"},
      {dev, 0, nullptr, 0, "Sample_BL1"},
      {integration, 2, "B", 0, "Sample_BL1"},
      {integration, 2, "C", 0, "sample_INITIAL"},
      // A development stream walks up to its parent for a baseline at the level.
      {dev, 2, "A", 0, "Sample_BL1"},
      {integration, 1, nullptr, TBS_ST_INVALID, ""},
  };
  for (const auto& c : cases) {
    SUM_PLevel level;
    // Rows without a level pass a null one, which kind 0 does not look at.
    if (c.level != nullptr) {
      ASSERT_EQ(SUM_PLevel::construct_from_string(c.level, pvob_, 0, level), 0);
    }
    SUM_Baseline found;
    EXPECT_EQ(c.stream.baseline_util(c.kind, sample, level, 1, found), c.code) << c.kind << c.level;
    SUM_String name;
    // The code is not checked, because in the refused row found is null and the name is expected
    // to stay empty.
    found.name(name);
    EXPECT_STREQ(name.string(), c.expected) << c.kind << c.level;
  }

  SUM_BaselineList list;
  int incomplete = -1;
  ASSERT_EQ(dev.explicit_baselines(list, &incomplete), 0);
  EXPECT_EQ(names(list), List{"Sample_BL1"});
  EXPECT_EQ(incomplete, 0);
  // The fail point names one call. The list is still filled and the code stays 0; incomplete alone
  // changes.
  setenv("VCSTORE_FAIL", "SUM_Stream::explicit_baselines.incomplete", 1);
  ASSERT_EQ(dev.explicit_baselines(list, &incomplete), 0);
  EXPECT_EQ(incomplete, 1);
  SUM_ComponentList components;
  ASSERT_EQ(dev.components(components, &incomplete), 0);
  EXPECT_EQ(names(components), List{"sample"});
  SUM_Foundation foundation;
  ASSERT_EQ(dev.rec_foundation(foundation), 0);
  ASSERT_EQ(foundation.explicit_baselines(list), 0);
  // The development stream recommends nothing, which gives an empty foundation and not an error.
  EXPECT_TRUE(list.is_empty());
  ASSERT_EQ(integration.rec_foundation(foundation), 0);
  ASSERT_EQ(foundation.explicit_baselines(list), 0);
  EXPECT_EQ(names(list), List{"Sample_BL1"});

  // The streams founded on a baseline, and the activities since its predecessor.
  SUM_StreamIter* made = nullptr;
  ASSERT_EQ(named<SUM_Baseline>("baseline:Sample_BL1").used_by_streams(made), 0);
  // used_by_streams hands over ownership, so the iterator is deleted when the test ends.
  std::unique_ptr<SUM_StreamIter> streams(made);
  ASSERT_EQ(streams->start(), 0);
  SUM_String name;
  // After start() the iterator already stands on the first stream, with no further step needed.
  ASSERT_EQ(streams->current().name(name), 0);
  EXPECT_STREQ(name.string(), "alice_Sample_dev");
  SUM_ActivityList activities;
  ASSERT_EQ(named<SUM_Baseline>("baseline:Sample_BL1").activities_since_pred_bl(activities), 0);
  // Empty at first, because no change set holds a version that is new in Sample_BL1.
  EXPECT_TRUE(activities.is_empty());
  on("\\samplepvob", [&](const VobRecord& r) {
    VobRecord s;
    ASSERT_TRUE(find_vob_by_tag("\\sample", s));
    const long long readme = latest_version(s, main_branch(s, element_by_path(s, "README")));
    // Puts README's latest version into the change set of tidy_docs. The baseline is untouched, so
    // the different answer below comes from the change set alone.
    add_to_change_set(r, find_oxa(r, kOxaActivity, "tidy_docs"), "\\sample", readme);
  });
  ASSERT_EQ(named<SUM_Baseline>("baseline:Sample_BL1").activities_since_pred_bl(activities), 0);
  EXPECT_EQ(names(activities), List{"tidy_docs"});
}

// Stores one template after another in the project and checks both the name made from it and
// whether it asks for a basename.
TEST_F(SumBaselines, NamesFollowTheProjectsTemplate) {
  const SUM_Stream stream = named<SUM_Stream>("stream:Sample_Integration");
  const SUM_Component sample = named<SUM_Component>("component:sample");
  // The rows cover an empty template, which acts like basename; spaces around a token, which are
  // trimmed; a template without the basename, where x does not appear; and an unknown token, which
  // naming refuses while uses_basename is still 1.
  const struct {
    std::string text;
    int code;
    std::string name;
    int uses_basename;
  } cases[] = {
      {"", 0, "x", 1},
      {"basename", 0, "x", 1},
      {"project,stream, component ,basename", 0, "Sample_Sample_Integration_sample_x", 1},
      {"user,stream", 0, "admin_Sample_Integration", 0},
      {"basename,weekday", TBS_ST_INVALID, "", 1},
  };
  for (const auto& c : cases) {
    set_template("Sample", c.text);
    SUM_String scratch;
    // Fresh for each row, since a refused template leaves name unassigned and the last row expects
    // it empty.
    SUM_String name;
    EXPECT_EQ(SUM_Baseline::compute_baseline_name("x", stream, sample, 1, 0, scratch, name), c.code)
        << c.text;
    EXPECT_EQ(name.string(), c.name) << c.text;
    int used = -1;
    ASSERT_EQ(named<SUM_Project>("project:Sample").basename_used(&used), 0);
    EXPECT_EQ(used, c.uses_basename) << c.text;
  }
  set_template("Sample", "basename,date,time");
  SUM_String scratch;
  SUM_String name;
  ASSERT_EQ(SUM_Baseline::compute_baseline_name("x", stream, SUM_Component(), 1, 0, scratch, name), 0);
  // "x_" is 2 characters, the date 8, the underscore 1 and the time 6, so 17 in all. The length is
  // compared because the digits depend on the clock.
  EXPECT_EQ(std::string(name.string()).size(), 2u + 8u + 1u + 6u) << name.string();
  // The scratch string receives the template as stored, before it is split.
  EXPECT_STREQ(scratch.string(), "basename,date,time");
}

// Checks the trigger with good input, with a null baseline, with an empty list, and with a failure
// set through the environment.
TEST_F(SumBaselines, TheCompletionTriggerFiresUnlessTheTestAidFailsIt) {
  SUM_BaselineList created;
  created.append(named<SUM_Baseline>("baseline:Sample_BL1"));
  SUM_TrigMkBlComplete trigger(named<SUM_Stream>("stream:Sample_Integration"), created);
  EXPECT_EQ(trigger.fire_preop(), 0);
  EXPECT_EQ(trigger.fire_postop(created.at(0)), 0);
  // A null baseline is refused after the event, even though the trigger itself was built from a
  // good list.
  EXPECT_EQ(trigger.fire_postop(SUM_Baseline()), TBS_ST_INVALID);
  SUM_TrigMkBlComplete empty(named<SUM_Stream>("stream:Sample_Integration"), SUM_BaselineList());
  EXPECT_EQ(empty.fire_preop(), TBS_ST_INVALID);
  // The number after the equals sign is the code that the fail point returns.
  setenv("VCSTORE_FAIL", "SUM_TriggerBase::fire_preop=1041", 1);
  EXPECT_EQ(trigger.fire_preop(), 1041);
  // The point fails a single time, so the same trigger succeeds on the next call with the variable
  // still set.
  EXPECT_EQ(trigger.fire_preop(), 0);
}

TEST_F(SumBaselines, OwnersAreSiteUsers) {
  SUM_OsUser owner;
  ASSERT_EQ(named<SUM_Activity>("activity:fix_greeting").owner(owner), 0);
  char login[256];
  ASSERT_EQ(owner.login_name(login, sizeof login), 0);
  EXPECT_STREQ(login, "alice");
  char small[3];
  // Three characters cannot hold alice and its terminator, and the call refuses instead of cutting
  // the name short.
  EXPECT_EQ(owner.login_name(small, sizeof small), TBS_ST_INVALID);
  EXPECT_EQ(SUM_OsUser::construct_from_login("nobody", owner), TBS_ST_NOT_FOUND);
  // owner held a user before this call, so the failed lookup must have cleared it.
  EXPECT_TRUE(owner.is_null());
  // Strikes after the login has been read and before the user is looked up, so the failure comes
  // from SUM_NamedObject::owner itself.
  setenv("VCSTORE_FAIL", "SUM_VobObject::owner", 1);
  EXPECT_NE(named<SUM_Activity>("activity:fix_greeting").owner(owner), 0);
}

}  // namespace
}  // namespace vcstore
