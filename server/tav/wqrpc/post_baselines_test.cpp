// The baseline requests through the real program, over a copy of the sample site: a baseline's properties,
// the one-baseline part every baseline travels in, the enumeration of a stream's baselines, promotion levels
// and the naming template. Each response is also read with Python's mail parser.
#include "server/tav/wqrpc/post_oxa_test_support.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/oxa/oxa_baselines.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/vob/vob_model.h"

namespace {

using wqrpc_test::Headers;
using wqrpc_test::OxaRequests;
using wqweb_test::ResponsePart;

const char k_properties[] = "WQW_WQase::get_baseline_properties_rpc";
const char k_enumerate[] = "WQW_WQase::enumerate_baselines_rpc";
const char k_levels[] = "WQW_WQase::get_promotion_levels_rpc";
const char k_naming[] = "WQW_WQase::get_baseline_naming_template_rpc";
// Escaped for C++: the tag itself has one leading backslash.
const char k_pvob[] = "\\samplepvob";

// Builds the argument lines for k_properties. `categories` is a bit mask, in which 1 asks for the
// general properties, 2 for the members, 4 for the activities and 8 for the lock.
std::string baseline_args(const char* name, int categories) {
  return std::string("BaselineSelector=baseline:") + name +
         "@\\samplepvob\nWhichCategories=" + std::to_string(categories) + "\n";
}

// Builds the argument lines for k_enumerate. `which` is a bit mask of the sets wanted, 1 for all
// baselines and 8 for the latest ones. `named` is inserted as it is, so it must be a complete
// argument line with its own line break. An empty `level` still sends "PromotionLevel=" with no
// value.
std::string enumerate_args(const char* stream, int which, const std::string& level = "",
                           const std::string& named = "") {
  return std::string("StreamSelector=stream:") + stream + "@\\samplepvob\n" + named +
         "PromotionLevel=" + level + "\nWhichBaselines=" + std::to_string(which) + "\n";
}

long long oxa_id(const vcstore::VobRecord& r, int kind, const char* name) {
  const long long id = vcstore::find_oxa(r, kind, name);
  // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns nothing; a
  // missing object is reported by name and 0 is returned.
  EXPECT_NE(id, 0) << name;
  return id;
}

// Sample_BL1 with something in every category: a member, an activity since its predecessor, a lock with
// an exempt user, an attribute and a hyperlink; and the one-baseline fixtures: a creation time beyond 32
// bits, and baselines whose members cannot all be read.
class BaselineRequests : public OxaRequests {
 protected:
  void prepare_site() override {
    on_site([&] {
      using namespace vcstore;
      const VobRecord pvob = vob_record(k_pvob);
      const VobRecord sample = vob_record("\\sample");
      const long long bl1 = oxa_id(pvob, kOxaBaseline, "Sample_BL1");
      const long long initial = oxa_id(pvob, kOxaBaseline, "sample_INITIAL");
      const long long component = oxa_id(pvob, kOxaComponent, "sample");
      const long long integration = oxa_id(pvob, kOxaStream, "Sample_Integration");
      // Makes Sample_BL1 a composite with sample_INITIAL as its member. The member category, the
      // IsComposite check and the named composite case all depend on it.
      add_baseline_dependency(pvob, bl1, initial);
      const long long hello = element_by_path(sample, "src/hello.c");
      const long long version = latest_version(sample, main_branch(sample, hello));
      // Puts the latest version of hello.c into the change set of fix_greeting, which is what
      // makes that activity appear for Sample_BL1.
      add_to_change_set(pvob, oxa_id(pvob, kOxaActivity, "fix_greeting"), "\\sample", version);
      LockRow lock;
      lock.by = "admin";
      lock.time = site_now();
      lock.comment = "Release freeze";
      // Comes back as the ExcludedUser of the BaselineLockExcUser part.
      lock.exempt = {"bob"};
      set_lock(pvob, bl1, lock);
      set_attribute(pvob, bl1, make_type(pvob, kMtypeAttributeType, "Quality", 4), "\"tested\"");
      add_hyperlink(pvob, make_type(pvob, kMtypeHyperlinkType, "Tracks"), bl1, integration, "", "");

      // A baseline made long after 2038: 2^32 + 2^31 + 7 seconds.
      late_ = make_baseline(pvob, "Late_BL", component, integration, "full", {});
      // Level A lies below the B of Sample_BL1, so a search by level can tell the two baselines
      // apart.
      set_baseline_promotion_level(pvob, late_, "A");
      // make_baseline is given no time here, so the time is set afterwards in the event row:
      // 4294967296 + 2147483648 + 7 = 6442450951.
      SqliteStmt time(vob_meta_db(pvob.storage).handle(), "UPDATE event SET time = ?2 WHERE object = ?1");
      time.bind(1, late_).bind(2, 6442450951LL).run();
      // Composite baselines whose members cannot all be read: the repository object (no baseline) sorts
      // first, a dbid that names nothing last.
      const long long first_bad = make_baseline(pvob, "First_Bad", component, integration, "full", {});
      const long long last_bad = make_baseline(pvob, "Last_Bad", component, integration, "full", {});
      SqliteStmt member(vob_meta_db(pvob.storage).handle(),
                        "INSERT INTO baseline_dependency (baseline, depends_on) VALUES (?1, ?2)");
      // Object 1 is the repository object. Its id is below that of Sample_BL1, so the unreadable
      // member is met first and a readable one follows.
      member.bind(1, first_bad).bind(2, 1).run();
      add_baseline_dependency(pvob, first_bad, bl1);
      SqliteStmt dangling(vob_meta_db(pvob.storage).handle(),
                          "INSERT INTO baseline_dependency (baseline, depends_on) VALUES (?1, ?2)");
      // Inserted before Sample_BL1 but met after it, since the order follows the id and not the
      // insertion; here the failure is the last thing that happens.
      dangling.bind(1, last_bad).bind(2, 999999).run();
      add_baseline_dependency(pvob, last_bad, bl1);
    });
  }
  long long late_ = 0;
};

TEST_F(BaselineRequests, CategoriesComeInTheirOrderWithTheirValues) {
  // 127 is 1 + 2 + 4 + 8 + 16 + 32 + 64, so all seven category bits are set.
  const std::vector<ResponsePart> parts = ask(k_properties, baseline_args("Sample_BL1", 127));
  // The order of the parts is checked as well as their presence. The three PromotionLevel parts
  // list the repository's levels, while the header of the same name in the general part gives the
  // baseline's own level.
  EXPECT_EQ(ids(parts), (std::vector<std::string>{
                            "BaselineGeneralProperties", "PromotionLevel", "PromotionLevel", "PromotionLevel",
                            "BaselineMember", "BaselineActivity", "BaselineLockProperties",
                            "BaselineLockExcUser", "BaselineCustomAttr", "BaselineCustomHlink",
                            "BaselineMastershipProperties", "BaselineStream", "Status"}));
  EXPECT_EQ(status_of(parts), "0") << parts.back().body;

  const Headers general = headers_of(named(parts, "BaselineGeneralProperties").at(0));
  // Ends the test on a wrong count, because the checks below index up to entry 9. Comparing by
  // index also fixes the order in which the headers are sent.
  ASSERT_EQ(general.size(), 10u);
  EXPECT_EQ(general[0], (std::pair<std::string, std::string>{"BaselineName", "Sample_BL1"}));
  EXPECT_EQ(general[1],
            (std::pair<std::string, std::string>{"Selector", "baseline:Sample_BL1@\\samplepvob"}));
  EXPECT_EQ(general[2], (std::pair<std::string, std::string>{"Kind", "baseline"}));
  EXPECT_EQ(general[3], (std::pair<std::string, std::string>{"ComponentName", "sample"}));
  EXPECT_EQ(general[5], (std::pair<std::string, std::string>{"PromotionLevel", "B"}));
  EXPECT_EQ(general[7], (std::pair<std::string, std::string>{"CreatedUser", "admin"}));
  EXPECT_EQ(general[9], (std::pair<std::string, std::string>{"LabelingStatus", "Not Labeled"}));
  EXPECT_EQ(values(parts, "PromotionLevel", "PromotionLevel"), (std::vector<std::string>{"A", "B", "C"}));

  const ResponsePart member = named(parts, "BaselineMember").at(0);
  EXPECT_EQ(member.header("BaselineName"), "sample_INITIAL");
  EXPECT_EQ(member.header("IsRecommended"), "false");
  // sample_INITIAL has no promotion level. As a member it still goes, with an empty value, whereas
  // asking for its own general properties fails with 1002.
  EXPECT_EQ(member.header("PromotionLevel"), "");

  const ResponsePart activity = named(parts, "BaselineActivity").at(0);
  EXPECT_EQ(headers_of(activity).size(), 5u);
  EXPECT_EQ(activity.header("Headline"), "Fix the greeting");
  EXPECT_EQ(activity.header("Name"), "fix_greeting");
  EXPECT_EQ(activity.header("Owner"), "alice");

  const ResponsePart lock = named(parts, "BaselineLockProperties").at(0);
  // A locked baseline answers 1 here; the unlocked one in a later test answers 0.
  EXPECT_EQ(lock.header("LockState"), "1");
  EXPECT_EQ(lock.header("Description"), "Release freeze");
  EXPECT_EQ(values(parts, "BaselineLockExcUser", "ExcludedUser"), std::vector<std::string>{"bob"});
  EXPECT_EQ(named(parts, "BaselineCustomAttr").at(0).header("AttrType"), "Quality");

  const Headers mastership = headers_of(named(parts, "BaselineMastershipProperties").at(0));
  ASSERT_EQ(mastership.size(), 4u);
  EXPECT_EQ(mastership[0], (std::pair<std::string, std::string>{"HasMaster", "true"}));
  EXPECT_EQ(mastership[1], (std::pair<std::string, std::string>{"IsReplicated", "false"}));

  // This is the stream that has Sample_BL1 as its foundation, not Sample_Integration, among whose
  // baselines it is listed.
  const ResponsePart stream = named(parts, "BaselineStream").at(0);
  EXPECT_EQ(stream.header("StreamName"), "alice_Sample_dev");
  EXPECT_EQ(stream.header("ProjectName"), "Sample");
  // Only its presence is checked, since the test has no fixed value to compare it with.
  EXPECT_NE(stream.header("StreamRepUuid"), "");
}

TEST_F(BaselineRequests, TheOneBaselinePartAndItsFailures) {
  // Several rows work as pairs. Mask 3 fails for sample_INITIAL and mask 2 does not, so the
  // failure comes from the general category. First_Bad meets its unreadable member and then
  // Sample_BL1, ending in 0; Last_Bad meets them the other way round, ending in 1002; both send
  // the one readable member. 0x180 is 128 + 256, just above the seven category bits.
  struct Case {
    const char* title;
    const char* rpc;
    std::string rpcargs;
    std::vector<std::string> parts;  // before "Status"
    std::string status;
  } cases[] = {
      {"no category", k_properties, baseline_args("Sample_BL1", 0), {}, "0"},
      {"bits beyond the categories", k_properties, baseline_args("Sample_BL1", 0x180), {}, "0"},
      // A baseline without promotion level fails the general category with the library's code.
      {"no promotion level", k_properties, baseline_args("sample_INITIAL", 3), {}, "1002"},
      {"its members still go", k_properties, baseline_args("sample_INITIAL", 2), {}, "0"},
      // A member that cannot be read is left out; the status is that of the last member.
      {"an unreadable first member", k_properties, baseline_args("First_Bad", 2), {"BaselineMember"}, "0"},
      {"an unreadable last member", k_properties, baseline_args("Last_Bad", 2), {"BaselineMember"}, "1002"},
      {"an unknown baseline", k_properties, baseline_args("No_Such_BL", 1), {}, "1002"},
  };
  for (const Case& c : cases) {
    // Adds the case title to a failure message, which would otherwise show only the shared line in
    // the loop.
    SCOPED_TRACE(c.title);
    std::vector<std::string> expected = c.parts;
    // The answers in this table end with a Status part, even those that fail, so the rows list
    // only what comes before it.
    expected.push_back("Status");
    const std::vector<ResponsePart> parts = ask(c.rpc, c.rpcargs);
    EXPECT_EQ(ids(parts), expected);
    EXPECT_EQ(status_of(parts), c.status) << parts.back().body;
  }

  // CreatedOn of the one-baseline part is the low 32 bits, signed; the general part sends the whole time.
  const std::vector<ResponsePart> listed = ask(k_enumerate, enumerate_args("Sample_Integration", 1));
  std::string created_on;
  // Finds Late_BL by name, not by position. If it is not listed, created_on stays empty and the
  // comparison below fails.
  for (const ResponsePart& p : named(listed, "StreamAllBaseline")) {
    if (p.header("BaselineName") == "Late_BL") created_on = p.header("CreatedOn");
  }
  // The low 32 bits of 6442450951 are 2147483648 + 7 = 2147483655, which read as a signed number
  // is 2147483655 - 4294967296 = -2147483641.
  EXPECT_EQ(created_on, "-2147483641");
  EXPECT_EQ(headers_of(named(listed, "StreamAllBaseline").at(0)).size(), 11u);
  // The same baseline through the other operation, where the time arrives uncut.
  const std::vector<ResponsePart> late = ask(k_properties, baseline_args("Late_BL", 1));
  ASSERT_EQ(named(late, "BaselineGeneralProperties").size(), 1u) << late.back().body;
  EXPECT_EQ(named(late, "BaselineGeneralProperties").at(0).header("CreatedOn"), "6442450951");
  EXPECT_EQ(named(late, "BaselineGeneralProperties").at(0).header("LabelingStatus"), "Not Labeled");
}

TEST_F(BaselineRequests, AnUnlockedBaselineAnswersItsLockWithEmptyValues) {
  // Mask 8 asks for the lock alone, so a single part is expected before Status.
  const std::vector<ResponsePart> parts = ask(k_properties, baseline_args("sample_INITIAL", 8));
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"BaselineLockProperties", "Status"}));
  EXPECT_EQ(status_of(parts), "0") << parts.back().body;
  // Compares the whole list, so an extra, missing or reordered header fails too. The lock time
  // that does not exist is sent as -1, not as an empty text.
  EXPECT_EQ(headers_of(parts[0]),
            (Headers{{"LockState", "0"}, {"LockedBy", ""}, {"LockedOn", "-1"}, {"Description", ""}}));
}

// The same site, with a library that cannot tell any object's owner.
class BaselineRequestsWithoutOwners : public BaselineRequests {
 protected:
  std::vector<std::string> environment() const override {
    // Names the library call that is made to fail. The site itself is still the one that
    // BaselineRequests prepares.
    return site_.environment({"VCSTORE_FAIL=SUM_VobObject::owner"});
  }
};

TEST_F(BaselineRequestsWithoutOwners, AnActivityGoesWithAnEmptyOwner) {
  // Mask 4 asks for the activities alone, which keeps other uses of an owner out of the answer.
  const std::vector<ResponsePart> parts = ask(k_properties, baseline_args("Sample_BL1", 4));
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"BaselineActivity", "Status"})) << parts.back().body;
  EXPECT_EQ(status_of(parts), "0") << parts.back().body;
  EXPECT_EQ(parts[0].header("Name"), "fix_greeting");
  EXPECT_EQ(parts[0].header("Owner"), "");
  // Five headers, as when the owner is known: the failed lookup empties the Owner value but does
  // not remove the header, drop the activity or change the status.
  EXPECT_EQ(headers_of(parts[0]).size(), 5u);
}

TEST_F(BaselineRequests, EnumerationSendsItsSetsInOrder) {
  // Naming a composite brings in its set even when the mask is 0: the answer holds the member
  // sample_INITIAL and not Sample_BL1 itself.
  const std::string composite = "RecommendedBaselineSelector=baseline:Sample_BL1@\\samplepvob\n";
  // The level rows search the same stream with mask 8. A gives Late_BL, the default B gives
  // Sample_BL1, and at C none of the stream's own baselines is taken and the answer is its
  // foundation, sample_INITIAL. The last row asks for all four sets with mask 15, yet an unknown
  // selector leaves no part but Status, so it fails before any set is sent.
  struct Case {
    const char* title;
    std::string rpcargs;
    std::vector<std::string> names;  // part name: baseline name, before "Status"
    std::string status;
  } cases[] = {
      {"nothing asked", enumerate_args("Sample_Integration", 0), {}, "0"},
      {"every set",
       enumerate_args("Sample_Integration", 15),
       {"StreamAllBaseline:Sample_BL1", "StreamAllBaseline:Late_BL", "StreamAllBaseline:First_Bad",
        "StreamAllBaseline:Last_Bad", "StreamFoundationBaseline:sample_INITIAL",
        "StreamRecommendedBaseline:Sample_BL1", "StreamLatestBaseline:Sample_BL1"},
       "0"},
      // The members of a named composite baseline, as its set's parts, not recommended.
      {"a recommended composite",
       enumerate_args("Sample_Integration", 0, "", composite),
       {"StreamRecommendedBaseline:sample_INITIAL"},
       "0"},
      // The latest baselines at a level or a higher one (Late_BL is at A, Sample_BL1 at B): an empty level is
      // the repository's default (B).
      {"the default level",
       enumerate_args("Sample_Integration", 8),
       {"StreamLatestBaseline:Sample_BL1"},
       "0"},
      {"a lower level", enumerate_args("Sample_Integration", 8, "A"), {"StreamLatestBaseline:Late_BL"}, "0"},
      {"a higher level",
       enumerate_args("Sample_Integration", 8, "C"),
       {"StreamLatestBaseline:sample_INITIAL"},
       "0"},
      // A stream that recommends nothing takes its own foundation.
      {"a development stream",
       enumerate_args("alice_Sample_dev", 8),
       {"StreamLatestBaseline:Sample_BL1"},
       "0"},
      {"an unknown level", enumerate_args("Sample_Integration", 8, "Z"), {}, "1002"},
      {"an unknown named baseline",
       enumerate_args("Sample_Integration", 15, "", "LatestBaselineSelector=baseline:Nope@\\samplepvob\n"),
       {},
       "1002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<ResponsePart> parts = ask(k_enumerate, c.rpcargs);
    std::vector<std::string> names;
    // Leaves out the closing Status part. Adding to i, instead of subtracting from the unsigned
    // size, also keeps the loop from running when there are no parts.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      // Joins the part name and the baseline name, so that one comparison covers the set, its
      // content and the order.
      names.push_back(parts[i].header("Content-ID") + ":" + parts[i].header("BaselineName"));
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(status_of(parts), c.status) << parts.back().body;
  }
  const std::vector<ResponsePart> composite_members =
      ask(k_enumerate, enumerate_args("Sample_Integration", 0, "", composite));
  // The table above compares names only, so the request is repeated to read this flag. A member is
  // not marked recommended although the baseline containing it was named as such.
  EXPECT_EQ(values(composite_members, "StreamRecommendedBaseline", "IsRecommended"),
            std::vector<std::string>{"false"});
  const std::vector<ResponsePart> every = ask(k_enumerate, enumerate_args("Sample_Integration", 15));
  EXPECT_EQ(values(every, "StreamFoundationBaseline", "IsRecommended"), std::vector<std::string>{"true"});
  // Sample_BL1 is in both the recommended and the latest set, with true here and false in the next
  // check, so the flag depends on the set a part belongs to and not on the baseline alone.
  EXPECT_EQ(values(every, "StreamRecommendedBaseline", "IsRecommended"), std::vector<std::string>{"true"});
  EXPECT_EQ(values(every, "StreamLatestBaseline", "IsRecommended"), std::vector<std::string>{"false"});
  // True because prepare_site gave Sample_BL1 a member.
  EXPECT_EQ(values(every, "StreamLatestBaseline", "IsComposite"), std::vector<std::string>{"true"});
}

// The promotion levels of a project repository, and the naming template of a stream's project: a project
// whose template is the basename alone, and one whose template has a token the library does not know.
class LevelsAndNames : public OxaRequests {
 protected:
  void prepare_site() override {
    on_site([&] {
      using namespace vcstore;
      const VobRecord pvob = vob_record(k_pvob);
      // The row is read, changed in one field and written back, so the project's other values stay
      // as the sample site has them.
      ProjectRow tracked = project_row(pvob, oxa_id(pvob, kOxaProject, "Tracked"));
      tracked.bl_template = "basename";
      update_project(pvob, tracked);
      const long long odd = make_project(pvob, "Odd", oxa_id(pvob, kOxaFolder, "Products"),
                                         {oxa_id(pvob, kOxaComponent, "sample")});
      ProjectRow row = project_row(pvob, odd);
      // "stream" is a known token and "weekday" is not, so the template fails on one token, not as
      // a whole.
      row.bl_template = "stream,weekday";
      update_project(pvob, row);
      // The template is asked for by stream and not by project, so Odd needs a stream through
      // which a request can reach it.
      make_stream(pvob, "Odd_Integration", odd, 0, true, {oxa_id(pvob, kOxaBaseline, "sample_INITIAL")});
    });
    // Fetches the replica oids through the library, because the levels request names its
    // repository by oid and not by tag. A failed ASSERT in here leaves only the lambda, and the
    // oid texts not yet read stay empty.
    on_site([&] {
      tbs_oid_t oid;
      vob_vob_h_t vob = nullptr;
      ASSERT_EQ(vob_ob_tag_to_vobh("\\samplepvob", &vob), 0);
      ASSERT_EQ(vob_ob_get_replica_oid(vob, &oid), 0);
      char text[64];
      // Assigning to the std::string copies the text, so the same buffer can serve the second oid.
      pvob_oid_ = tbs_oid_to_str(&oid, text);
      ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &vob), 0);
      ASSERT_EQ(vob_ob_get_replica_oid(vob, &oid), 0);
      sample_oid_ = tbs_oid_to_str(&oid, text);
    });
  }
  std::string pvob_oid_;
  // Belongs to \sample, which has no default promotion level and so serves the failing request.
  std::string sample_oid_;
};

TEST_F(LevelsAndNames, PromotionLevelsComeInOrderWithTheDefaultMarked) {
  const std::vector<ResponsePart> parts = ask(k_levels, "VobUuid=" + pvob_oid_ + "\n");
  ASSERT_EQ(ids(parts),
            (std::vector<std::string>{"PromotionLevel", "PromotionLevel", "PromotionLevel", "Status"}));
  EXPECT_EQ(status_of(parts), "0");
  EXPECT_EQ(values(parts, "PromotionLevel", "PromotionLevel"), (std::vector<std::string>{"A", "B", "C"}));
  // The index counts from 0 in the order of the levels, so A, B and C are 0, 1 and 2.
  EXPECT_EQ(values(parts, "PromotionLevel", "PromotionLevelIndex"),
            (std::vector<std::string>{"0", "1", "2"}));
  // B is marked, the same default that an empty level stands for in the enumeration requests.
  EXPECT_EQ(values(parts, "PromotionLevel", "PromotionLevelIsDefault"),
            (std::vector<std::string>{"0", "1", "0"}));

  // A repository without a default level: the message is printed as an error.
  const std::vector<ResponsePart> none = ask(k_levels, "VobUuid=" + sample_oid_ + "\n");
  // The failure leaves no partial list: Status is the only part.
  ASSERT_EQ(ids(none), std::vector<std::string>{"Status"});
  EXPECT_EQ(status_of(none), "1002");
  EXPECT_EQ(none.back().header("HasNonOkMsg"), "1");
  // Searches the body for the message, so other text around it does not matter.
  EXPECT_NE(none.back().body.find("Cannot get default promotion level from project VOB."), std::string::npos)
      << none.back().body;
  // Neither operation requires its arguments: without them the first read fails.
  EXPECT_EQ(status_of(ask(k_levels, "")), "1001");
  // A malformed oid is told apart from a missing one: 1072 here against 1001 above.
  EXPECT_EQ(status_of(ask(k_levels, "VobUuid=not-an-oid\n")), "1072");
}

TEST_F(LevelsAndNames, TheNamingTemplateTellsWhatTheBasenameGives) {
  struct Case {
    const char* stream;
    // The name for Sample_Integration goes on after "<basename>_", so only its start is compared.
    // For Tracked, whose template is the basename alone, the IsBasename value of 1 makes the
    // difference. The two selectors also write the repository tag with different separators, and
    // both must be understood.
    std::string base_name_start;
    const char* contains;
    const char* is_basename;
  } cases[] = {
      {"stream:Sample_Integration@/samplepvob", "<basename>_", "1", "0"},
      {"stream:Tracked_Integration@\\samplepvob", "<basename>", "1", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream);
    const std::vector<ResponsePart> parts = ask(k_naming, std::string("StreamSelector=") + c.stream + "\n");
    ASSERT_EQ(ids(parts), (std::vector<std::string>{"BaselineName", "Status"})) << parts.back().body;
    const Headers headers = headers_of(parts[0]);
    // Four headers are indexed below, so a different count ends the test here.
    ASSERT_EQ(headers.size(), 4u);
    EXPECT_EQ(headers[0].first, "BaseName");
    // Compares only as many characters as the expected start has; a shorter answer counts as
    // different.
    EXPECT_EQ(headers[0].second.compare(0, c.base_name_start.size(), c.base_name_start), 0)
        << headers[0].second;
    EXPECT_EQ(headers[1], (std::pair<std::string, std::string>{"ContainsBasename", c.contains}));
    EXPECT_EQ(headers[2], (std::pair<std::string, std::string>{"IsBasename", c.is_basename}));
    EXPECT_EQ(headers[3], (std::pair<std::string, std::string>{"BasenameToken", "<basename>"}));
  }
  // The unknown token fails the whole request: no BaselineName part with a half-built name is
  // sent, only Status with 1072 and the message.
  const std::vector<ResponsePart> odd = ask(k_naming, "StreamSelector=stream:Odd_Integration@\\samplepvob\n");
  ASSERT_EQ(ids(odd), std::vector<std::string>{"Status"});
  EXPECT_EQ(status_of(odd), "1072");
  EXPECT_EQ(odd.back().header("HasNonOkMsg"), "1");
  EXPECT_NE(odd.back().body.find("Cannot compute baseline name"), std::string::npos) << odd.back().body;
}

}  // namespace
