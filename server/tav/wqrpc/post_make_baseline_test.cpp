// Making baselines through the real program, over a copy of the sample site whose integration stream has a
// change since its last baseline: the refusals, labelling, recommending, the callbacks' messages, the
// completion trigger, and the temporary view, which no request leaves behind.
#include "server/tav/wqrpc/post_oxa_test_support.h"

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/vob/vob_model.h"

namespace {

using wqrpc_test::OxaRequests;
using wqweb_test::ResponsePart;

const char k_make[] = "WQW_WQase::make_baseline_rpc";
const char k_properties[] = "WQW_WQase::get_baseline_properties_rpc";
const char k_enumerate[] = "WQW_WQase::enumerate_baselines_rpc";

// Builds the request text, one "Name=value" argument to a line. The stream comes in by its bare
// name and gets the sample pvob's suffix here; the kind goes out unchanged, so a caller can send a
// spelling other than "Full". For example ("Tracked_Integration", "nightly", "Full", false) starts
// with StreamSelector=stream:Tracked_Integration@\samplepvob, goes on with Basename=nightly and
// ends with RecommendBaseline=0.
std::string make_args(const char* stream, const char* basename, const char* kind, bool recommend) {
  return std::string("StreamSelector=stream:") + stream + "@\\samplepvob\nBasename=" + basename +
         "\nDescription=Nightly%0Abuild\nBaselineKind=" + kind +
         "\nRecommendBaseline=" + (recommend ? "1" : "0") + "\n";
}

// A name that is not found records a failure showing that name, but the id 0 is still returned and
// the setup goes on with it.
long long oxa_id(const vcstore::VobRecord& r, int kind, const char* name) {
  const long long id = vcstore::find_oxa(r, kind, name);
  EXPECT_NE(id, 0) << name;
  return id;
}

// Fixture whose prepare_site brings the site copy into the states the tests need, and whose
// helpers read back what a request left behind: the views in the registry and the recommendation
// of Sample_Integration. The derived fixtures change who asks or what fails and reuse both.
class MakeBaseline : public OxaRequests {
 protected:
  // The baselines, recommended or not, are made on the integration stream by its owner.
  std::string user() const override { return "admin"; }
  void prepare_site() override {
    on_site([&] {
      using namespace vcstore;
      // A new version of README on /trunk: the integration stream's rules select it.
      const VobRecord sample = vob_record("\\sample");
      const long long branch = main_branch(sample, element_by_path(sample, "README"));
      const VersionRow latest = version_row(sample, latest_version(sample, branch));
      // The added version repeats the content and size of the latest one: a new version is enough
      // to count as a change, its text need not differ.
      add_version(sample, branch, latest.content, latest.size, {}, site_now());

      const VobRecord pvob = vob_record("\\samplepvob");
      ProjectRow tracked = project_row(pvob, oxa_id(pvob, kOxaProject, "Tracked"));
      // This template makes the project refuse a basename, which the second refusal case relies
      // on. The row is a local copy, so update_project has to write it back.
      tracked.bl_template = "date";
      update_project(pvob, tracked);
      const long long frozen = make_project(pvob, "Frozen", oxa_id(pvob, kOxaFolder, "Products"),
                                            {oxa_id(pvob, kOxaComponent, "sample")});
      const long long stream = make_stream(pvob, "Frozen_Integration", frozen, 0, true,
                                           {oxa_id(pvob, kOxaBaseline, "sample_INITIAL")});
      // Marks just the stream made above, since ?1 is bound to its id. The third refusal case
      // depends on this mark.
      SqliteStmt q(vob_meta_db(pvob.storage).handle(), "UPDATE stream SET read_only = 1 WHERE dbid = ?1");
      q.bind(1, stream).run();
    });
  }
  // The tags of the views the registry holds that look like temporary views.
  std::vector<std::string> temporary_views() {
    std::vector<std::string> tags;
    on_site([&] {
      // In LIKE a dot stands for itself, so a tag matches when it holds at least two dots: "a.b.c"
      // is listed and "bob_base" is not.
      vcstore::SqliteStmt q(vcstore::site_db().handle(),
                            "SELECT tag FROM view WHERE tag LIKE '%.%.%' ORDER BY tag");
      while (q.step()) tags.push_back(q.utf8(0));
    });
    return tags;
  }
  // Reads the recommendation back with a separate request. The stream is fixed to
  // Sample_Integration, so a test working on another stream learns from this whether the
  // integration stream was left alone.
  std::vector<std::string> recommended() {
    return values(ask(k_enumerate,
                      "StreamSelector=stream:Sample_Integration@\\samplepvob\nPromotionLevel=\n"
                      "WhichBaselines=4\n"),
                  "StreamRecommendedBaseline", "BaselineName");
  }
};

TEST_F(MakeBaseline, RefusalsComeBeforeAnyBaselineIsMade) {
  struct Case {
    const char* title;
    std::string rpcargs;
    std::string message;
  } cases[] = {
      {"a scheme that needs a basename", make_args("Sample_Integration", "", "Full", false),
       "The current baseline naming scheme for project \"Sample\" requires that a basename is provided.\n"},
      {"a scheme that takes none", make_args("Tracked_Integration", "nightly", "Full", false),
       "The current baseline naming scheme for project \"Tracked\" does not accept a basename.\n"},
      {"a read-only stream", make_args("Frozen_Integration", "", "Full", false),
       "Stream Frozen_Integration is read only\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<ResponsePart> parts = ask(k_make, c.rpcargs);
    // A lone Status part shows that no baseline was announced, and passing this assertion
    // guarantees that parts.back() below has a part to refer to.
    ASSERT_EQ(ids(parts), std::vector<std::string>{"Status"});
    EXPECT_EQ(status_of(parts), "1001");
    EXPECT_EQ(parts.back().body, c.message);
  }
  // A request without arguments gets the same status. After these four refusals the recommendation
  // the site started with still stands.
  EXPECT_EQ(status_of(ask(k_make, "")), "1001");
  EXPECT_EQ(recommended(), std::vector<std::string>{"Sample_BL1"});
  EXPECT_EQ(temporary_views(), std::vector<std::string>{});
}

// The kind is sent as "full" and the labelling comes out incremental, so the case of the word
// matters. The two requests depend on their order: the first baseline takes in the README version
// added by prepare_site, which leaves the second nothing to record.
TEST_F(MakeBaseline, AKindOtherThanFullLabelsIncrementallyAndASecondRunFindsNoChanges) {
  std::vector<ResponsePart> parts = ask(k_make, make_args("Sample_Integration", "nightly", "full", true));
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"Baseline", "Status"})) << parts.back().body;
  EXPECT_EQ(status_of(parts), "0") << parts.back().body;
  const std::string made = parts[0].header("BaselineName");
  // Eight is the length of "nightly_". The rest of the name is picked by the program, so the
  // requests that follow take the name from this answer.
  EXPECT_EQ(made.compare(0, 8, "nightly_"), 0) << made;
  // The part says "false" although the request asked to recommend; the recommendation shows in the
  // enumeration further down.
  EXPECT_EQ(parts[0].header("IsRecommended"), "false");
  EXPECT_EQ(parts[0].header("PromotionLevel"), "B");
  // Pins the number of headers, so one added to or dropped from the part fails here.
  EXPECT_EQ(headers_of(parts[0]).size(), 11u);

  const std::vector<ResponsePart> general =
      ask(k_properties, "BaselineSelector=baseline:" + made + "@\\samplepvob\nWhichCategories=1\n");
  // Has to stop the test when the part is absent, because the checks below index its first match.
  ASSERT_FALSE(named(general, "BaselineGeneralProperties").empty()) << general.back().body;
  EXPECT_EQ(named(general, "BaselineGeneralProperties")[0].header("LabelingStatus"), "Incrementally Labeled");
  // "%0A" made a newline, which the header carries encoded.
  EXPECT_EQ(named(general, "BaselineGeneralProperties")[0].header("Description"),
            "=?UTF-8?q?Nightly=0Abuild?=");
  EXPECT_EQ(recommended(), std::vector<std::string>{made});

  // Another basename and the kind "Full" make no difference: without changes the request succeeds
  // with status 0, sends no Baseline part and gives the reason in the Status body.
  parts = ask(k_make, make_args("Sample_Integration", "again", "Full", true));
  ASSERT_EQ(ids(parts), std::vector<std::string>{"Status"});
  EXPECT_EQ(status_of(parts), "0");
  EXPECT_EQ(parts.back().body,
            "No changes in component \"sample\" since last baseline; no baseline created.\n");
  EXPECT_EQ(temporary_views(), std::vector<std::string>{});
}

// Differs from the test above in the exact word "Full" and in not recommending, and so checks the
// other outcome of both arguments.
TEST_F(MakeBaseline, FullLabelsFullyAndWithoutRecommendingLeavesTheRecommendation) {
  const std::vector<ResponsePart> parts =
      ask(k_make, make_args("Sample_Integration", "release", "Full", false));
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"Baseline", "Status"})) << parts.back().body;
  const std::vector<ResponsePart> general =
      ask(k_properties, "BaselineSelector=baseline:" + parts[0].header("BaselineName") +
                            "@\\samplepvob\nWhichCategories=1\n");
  ASSERT_FALSE(named(general, "BaselineGeneralProperties").empty()) << general.back().body;
  EXPECT_EQ(named(general, "BaselineGeneralProperties")[0].header("LabelingStatus"), "Fully Labeled");
  EXPECT_EQ(recommended(), std::vector<std::string>{"Sample_BL1"});
  EXPECT_EQ(temporary_views(), std::vector<std::string>{});
}

// Making a baseline of a stream and recommending it change that stream: alice's development stream, where
// she has checked in since its foundation, takes baselines from her and an administrator, not from bob, who
// is refused before anything is made.
struct Maker {
  const char* user;
  // The expected outcome: whether this user's request is to succeed.
  bool allowed;
};

// GoogleTest finds this by argument-dependent lookup and prints the user's name in failure
// messages instead of the bytes of the struct.
void PrintTo(const Maker& maker, std::ostream* out) { *out << maker.user; }

class MakeBaselineOfHerStream : public MakeBaseline, public ::testing::WithParamInterface<Maker> {
 protected:
  std::string user() const override { return GetParam().user; }
  void prepare_site() override {
    // Has to run first, so that the latest trunk version read below is the one it adds; her branch
    // then starts from that version.
    MakeBaseline::prepare_site();
    on_site([&] {
      using namespace vcstore;
      const VobRecord sample = vob_record("\\sample");
      const long long readme = element_by_path(sample, "README");
      const long long from = latest_version(sample, main_branch(sample, readme));
      const long long branch =
          make_branch(sample, from, find_type(sample, kMtypeBranchType, "alice_Sample_dev"));
      const VersionRow latest = version_row(sample, from);
      // This version is the change her stream needs: a stream with nothing new gets a message and
      // no baseline.
      add_version(sample, branch, latest.content, latest.size, {}, site_now());
    });
  }
  // Her stream's baselines and its recommendation, as "<set>:<name>".
  std::vector<std::string> her_baselines() {
    // The entries stay in the order the parts were sent, which the test compares too; the closing
    // Status part is no baseline and is skipped.
    std::vector<std::string> out;
    for (const ResponsePart& p : ask(k_enumerate,
                                     "StreamSelector=stream:alice_Sample_dev@\\samplepvob\nPromotionLevel=\n"
                                     "WhichBaselines=5\n")) {
      if (p.header("Content-ID") != "Status")
        out.push_back(p.header("Content-ID") + ":" + p.header("BaselineName"));
    }
    return out;
  }
};

TEST_P(MakeBaselineOfHerStream, IsHersOrAnAdministrators) {
  // Taken before the request, because the expected list is built from it: unchanged after a
  // refusal, two entries longer after a success.
  const std::vector<std::string> before = her_baselines();
  const std::vector<ResponsePart> parts = ask(k_make, make_args("alice_Sample_dev", "mine", "Full", true));
  if (!GetParam().allowed) {
    ASSERT_EQ(ids(parts), std::vector<std::string>{"Status"});
    EXPECT_EQ(status_of(parts), "1006") << parts.back().body;
    EXPECT_NE(parts.back().body.find("The stream \"alice_Sample_dev\" belongs to alice: only its owner or an "
                                     "administrator may change it.\n"),
              std::string::npos)
        << parts.back().body;
    EXPECT_EQ(her_baselines(), before);
  } else {
    ASSERT_EQ(ids(parts), (std::vector<std::string>{"Baseline", "Status"})) << parts.back().body;
    EXPECT_EQ(status_of(parts), "0") << parts.back().body;
    const std::string made = parts[0].header("BaselineName");
    std::vector<std::string> after = before;
    // The new baseline is expected at the front of the list and its recommendation at the end,
    // with the earlier entries kept in between. From {A} the list becomes {StreamAllBaseline:made,
    // A, StreamRecommendedBaseline:made}.
    after.insert(after.begin(), "StreamAllBaseline:" + made);
    after.push_back("StreamRecommendedBaseline:" + made);
    EXPECT_EQ(her_baselines(), after);
  }
  // Checked for refused and allowed users alike: recommending on her stream must not move the
  // recommendation of the integration stream.
  EXPECT_EQ(recommended(), std::vector<std::string>{"Sample_BL1"});
  EXPECT_EQ(temporary_views(), std::vector<std::string>{});
}

// The user name doubles as the test name, so it must be unique in this list and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Users, MakeBaselineOfHerStream,
                         ::testing::Values(Maker{"bob", false}, Maker{"alice", true}, Maker{"admin", true}),
                         [](const ::testing::TestParamInfo<Maker>& info) {
                           return std::string(info.param.user);
                         });

// Failures of the library while the baselines are made, labelled and announced: each fails the request,
// which sends no baseline and leaves no temporary view.
struct Failure {
  const char* title;
  // The value for VCSTORE_FAIL: failure points separated by commas, where a point may carry a
  // status after "=".
  const char* fail;
  // Fragments that must each occur in the Status body. An empty list leaves the body unchecked.
  std::vector<std::string> messages;
};

void PrintTo(const Failure& failure, std::ostream* out) { *out << failure.title; }

class MakeBaselineFailures : public MakeBaseline, public ::testing::WithParamInterface<Failure> {
 protected:
  // Hands the failure points to the program through its environment, so the request itself stays
  // an ordinary one.
  std::vector<std::string> environment() const override {
    return site_.environment({std::string("VCSTORE_FAIL=") + GetParam().fail});
  }
};

TEST_P(MakeBaselineFailures, FailTheRequestAndLeaveNoTemporaryView) {
  const std::vector<ResponsePart> parts =
      ask(k_make, make_args("Sample_Integration", "nightly", "Full", true));
  // Holds for the labelling case as well, where the failure comes after the baseline step: the
  // answer must not announce a baseline it then failed to label.
  ASSERT_EQ(ids(parts), std::vector<std::string>{"Status"});
  EXPECT_EQ(status_of(parts), "1001") << parts.back().body;
  for (const std::string& m : GetParam().messages) {
    // Searches for fragments instead of comparing whole bodies, because a message may contain the
    // generated part of a name, as after "nightly_".
    EXPECT_NE(parts.back().body.find(m), std::string::npos) << m << " in " << parts.back().body;
  }
  EXPECT_EQ(temporary_views(), std::vector<std::string>{});
  // The request asked to recommend, so an unchanged recommendation shows that the failure came
  // before that step took effect.
  EXPECT_EQ(recommended(), std::vector<std::string>{"Sample_BL1"});
}

INSTANTIATE_TEST_SUITE_P(
    Library, MakeBaselineFailures,
    ::testing::Values(
        // The post-operation trigger would answer 1002; a vetoing pre-operation trigger keeps its failure.
        Failure{"a vetoing trigger", "SUM_TriggerBase::fire_preop,SUM_TriggerBase::fire_postop=1002", {}},
        Failure{"a component not made",
                "SUM_VirtualConfig::realize.component",
                {"Can't create baseline for component \"sample\".\n",
                 "Could not create one or more baselines in stream \"Sample_Integration\".\n"}},
        Failure{"a baseline not labelled",
                "SUM_Baseline::upgrade_baselines.label",
                {"Error Fully labeling baseline \"nightly_",
                 "Could not label one or more baselines in stream \"Sample_Integration\".\n"}}),
    [](const ::testing::TestParamInfo<Failure>& info) {
      std::string name;
      // Test names allow no spaces, so other characters become underscores: "a vetoing trigger"
      // gives "a_vetoing_trigger". The cast matters because isalnum is undefined for negative char
      // values.
      for (const char* c = info.param.title; *c != '\0'; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

}  // namespace
