// The view and stream property requests through the real program, over a copy of the sample site: a view's
// groups and the dates of its last events, its config spec, a stream's categories, its default deliver
// target and a project's integration stream. Each response is also read with Python's mail parser.
#include "server/tav/wqrpc/post_oxa_test_support.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/view_events.h"
#include "platform/vcstore/vob/vob_model.h"

namespace {

using wqrpc_test::Headers;
using wqrpc_test::OxaRequests;
using wqweb_test::ResponsePart;

// Full names of the requests, handed to ask together with their arguments. The arguments are text
// lines of the form key=value, each ended by a newline, and the expected answers are lists of
// parts that close with one called "Status".
const char k_view[] = "WQW_WQase::get_view_properties_rpc";
const char k_cspec[] = "WQW_WQase::get_config_spec_rpc";
const char k_stream[] = "WQW_WQase::get_stream_properties_rpc";
// This request and the next read their object from keys of their own: "Selector=" for the stream
// here and "projSel=" for the project below, where get_stream_properties_rpc reads
// "StreamSelector=". stream_args therefore fits only the latter.
const char k_target[] = "WQW_WQase::get_stream_default_delivery_target_rpc";
const char k_int_stream[] = "WQW_WQase::get_int_stream_rpc";

// What category bit 0x40 yields for a view without events of kinds 1 and 2. alice_snapshot has
// such events and gets two more parts, so its test spells out its own list. The names are compared
// as exact text, including the single "s" in "AccesViewProps".
const std::vector<std::string> k_access_parts = {
    "AccessCreatedOn", "AccessLastModified", "AccessLastAccessed", "AccessLastCspecUpdate", "AccesViewProps"};

// Takes the first list by value and appends to that copy, so a shared constant such as
// k_access_parts can stand on either side and stays unchanged.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Builds the arguments of a stream request, with the categories as a decimal bit mask. A null
// component leaves the ComponentSelector line out, while "" sends the line with nothing after the
// "="; StreamBaselinesAndTargets asks both ways and expects the same answer.
std::string stream_args(const char* stream, int categories, const char* component = nullptr) {
  std::string args = std::string("StreamSelector=stream:") + stream + "@\\samplepvob\n";
  if (component != nullptr) args += std::string("ComponentSelector=") + component + "\n";
  return args + "WhichCategories=" + std::to_string(categories) + "\n";
}

// Finds an object by kind and name, where id 0 means it was not found. The check is an EXPECT
// because gtest's ASSERT macros need a function returning void; after a failure the 0 is still
// returned and the fixture carries on with it.
long long oxa_id(const vcstore::VobRecord& r, int kind, const char* name) {
  const long long id = vcstore::find_oxa(r, kind, name);
  EXPECT_NE(id, 0) << name;
  return id;
}

// alice's snapshot view gets events of its server beyond its creation, and alice's development stream a
// lock, an attribute and a hyperlink; the project Lonely has no streams.
class ViewAndStreamProperties : public OxaRequests {
 protected:
  void prepare_site() override {
    on_site([&] {
      using namespace vcstore;
      ViewRecord view;
      // ASSERT_TRUE returns from the lambda alone. If the view is not found, created_ stays 0 and
      // nothing below is made, so the tests that depend on these objects fail as well.
      ASSERT_TRUE(find_view_by_tag("alice_snapshot", view));
      created_ = view.created;
      // The offsets all differ, so an expected time tells which entry it came from.
      // AccessDatesAreTheLaterOfTheirEvents finds +50 in AccessLastReadPrivate (kind 1), +10 in
      // AccessLastViewPrivObj (kind 2) and +200 in AccessLastAccessed (kind 3). The +1000 entry
      // would be the latest of them all if it counted, so it would show at once.
      const struct {
        int kind, flags;
        long long offset;
        const char* user;
      } events[] = {
          {1, 0, 100, "alice"}, {1, 0, 50, "bob"},      // the last of a kind in list order counts
          {2, 0, 10, "alice"},  {5, 1, 1000, "admin"},  // an entry not valid counts for nothing
          {3, 0, 200, "bob"},
      };
      for (const auto& e : events) {
        ViewEventRow row;
        row.kind = e.kind;
        row.flags = e.flags;
        row.time = created_ + e.offset;
        row.user = e.user;
        row.group = "developers";
        row.host = "west.example.net";
        // Rows go in as the table lists them, and that order matters: bob's kind 1 event at +50
        // follows alice's at +100, so his is the last of its kind although its time is earlier.
        // Sorting the table by time would change the expected user and date.
        insert_view_event(view.id, row);
      }

      const VobRecord pvob = vob_record("\\samplepvob");
      const long long stream = oxa_id(pvob, kOxaStream, "alice_Sample_dev");
      // The lock, its exempt user, the attribute and the hyperlink are there for
      // StreamCategoriesComeInTheirOrder, which expects StreamLockProperties, StreamLockExcUser
      // with "bob", StreamCustomAttribute and StreamCustomHlink for this stream.
      LockRow lock;
      lock.by = "alice";
      lock.time = site_now();
      lock.exempt = {"bob"};
      set_lock(pvob, stream, lock);
      // The inner double quotes belong to the attribute's value as it is passed; they are not just
      // C++ quoting.
      set_attribute(pvob, stream, make_type(pvob, kMtypeAttributeType, "Purpose", 4), "\"greeting\"");
      add_hyperlink(pvob, make_type(pvob, kMtypeHyperlinkType, "Feeds"), stream,
                    oxa_id(pvob, kOxaStream, "Sample_Integration"), "", "");
      // Lets StreamBaselinesAndTargets tell a project that exists but has no integration stream
      // (status 0 and no part) from a project that does not exist (status 1002).
      make_project(pvob, "Lonely", oxa_id(pvob, kOxaFolder, "Products"), {});
    });
  }
  // Creation time of alice_snapshot, filled in by prepare_site. Tests add the event offsets to it
  // instead of using fixed dates, since the sample site is stamped with the clock of its build.
  long long created_ = 0;
};

// WhichCategories is a bit mask, and the answer's parts follow a fixed order. 0x31 is 0x01 + 0x10
// + 0x20 and gives the general, advanced and protection groups; 0x7F sets the seven bits 0x01 to
// 0x40. A bit can give nothing for a view it does not concern, as 0x02 does for bob_base, which is
// not an Oxa view. The bit above the seven, 0x80, is no error either: the answer is "Status"
// alone, saying 0.
TEST_F(ViewAndStreamProperties, ViewGroupsComeInTheirOrder) {
  struct Case {
    const char* view;
    int categories;
    std::vector<std::string> parts;  // before "Status", which says 0
  } cases[] = {
      {"bob_base", 0x7F,
       joined({"GeneralProps", "ConfigSpecProps", "ConfigSpecProps", "LoadRulesProps", "AdvancedProps",
               "ProtectionProps"},
              k_access_parts)},
      // An Oxa view: its stream's rules are not its own lines, its load rules are; its configuration follows
      // the protection.
      {"alice_Sample_dev", 0x7F,
       joined({"GeneralProps", "LoadRulesProps", "AdvancedProps", "ProtectionProps", "ConfigBaseline",
               "ConfigActivity", "ConfigActivity"},
              k_access_parts)},
      {"alice_Sample_dev", 0x06, {"ConfigBaseline", "ConfigActivity", "ConfigActivity"}},
      {"bob_base", 0x02, {}},
      {"bob_dynamic", 0x31, {"GeneralProps", "AdvancedProps", "ProtectionProps"}},
      {"bob_base", 0x80, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.view) + " " + std::to_string(c.categories));
    // The table's lists leave out the closing "Status", so it is added to a copy here. A new case
    // should list only the parts before it.
    std::vector<std::string> expected = c.parts;
    expected.push_back("Status");
    const std::vector<ResponsePart> parts =
        ask(k_view, uuid_line(c.view) + "WhichCategories=" + std::to_string(c.categories) + "\n");
    EXPECT_EQ(ids(parts), expected);
    EXPECT_EQ(status_of(parts), "0") << parts.back().body;
  }
}

// Headers is an ordered list of name and value pairs, so comparing a whole part checks the order
// and number of its headers too. A header added to a part, or moved within it, fails here even if
// its value is right.
TEST_F(ViewAndStreamProperties, ViewGroupsCarryTheirValues) {
  const std::vector<ResponsePart> bob = ask(k_view, uuid_line("bob_base") + "WhichCategories=127\n");
  EXPECT_EQ(headers_of(named(bob, "GeneralProps").at(0)), (Headers{{"Tag", "bob_base"},
                                                                   {"Description", ""},
                                                                   {"IsSnapshotView", "true"},
                                                                   {"IsDynamicView", "false"},
                                                                   {"IsWebView", "true"},
                                                                   {"IsOxaView", "false"}}));
  // values collects one header across the parts of the given name. bob_base has two
  // ConfigSpecProps parts with one ConfigSpecLine each, which gives the two lines.
  EXPECT_EQ(values(bob, "ConfigSpecProps", "ConfigSpecLine"),
            (std::vector<std::string>{"select * checkedout", "select * latest /trunk"}));
  // The rule comes here without its keyword; get_config_spec_rpc sends the same rule as "load
  // sample".
  EXPECT_EQ(values(bob, "LoadRulesProps", "LoadRule"), std::vector<std::string>{"sample"});
  EXPECT_EQ(headers_of(named(bob, "AdvancedProps").at(0)),
            (Headers{{"Region", "sample"},
                     {"FileTimes", "Preserve VOB times on loaded files"},
                     {"LoadState", "Loaded"}}));
  EXPECT_EQ(headers_of(named(bob, "ProtectionProps").at(0)), (Headers{{"UserName", "bob"},
                                                                      {"UserAccess", "7"},
                                                                      {"GroupName", "developers"},
                                                                      {"GroupAccess", "5"},
                                                                      {"OtherAccess", "5"}}));
  EXPECT_EQ(headers_of(named(bob, "AccesViewProps").at(0)), (Headers{{"AccessIsSnapshot", "true"},
                                                                     {"AccessReadOnly", "false"},
                                                                     {"AccessNshareDos", "false"},
                                                                     {"AccessProtectionValid", "true"},
                                                                     {"AccessTextMode", "transparent"}}));

  // Categories 3 is 0x01 + 0x02: the general group, and the baseline and activities an Oxa view is
  // configured with.
  const std::vector<ResponsePart> alice = ask(k_view, uuid_line("alice_Sample_dev") + "WhichCategories=3\n");
  const Headers general = headers_of(named(alice, "GeneralProps").at(0));
  // The six headers bob_base showed, then Project, Stream and DefaultActivity, which come only for
  // an Oxa view. This must be an ASSERT, because the lines below index up to general[8] and would
  // read past the end of a shorter list.
  ASSERT_EQ(general.size(), 9u);
  EXPECT_EQ(general[5], (std::pair<std::string, std::string>{"IsOxaView", "true"}));
  EXPECT_EQ(general[6], (std::pair<std::string, std::string>{"Project", "Sample"}));
  EXPECT_EQ(general[7], (std::pair<std::string, std::string>{"Stream", "alice_Sample_dev"}));
  // The activity appears by its headline, the same text as the first ConfigActivity below, and not
  // by its name, which is fix_greeting.
  EXPECT_EQ(general[8], (std::pair<std::string, std::string>{"DefaultActivity", "Fix the greeting"}));
  const ResponsePart baseline = named(alice, "ConfigBaseline").at(0);
  EXPECT_EQ(baseline.header("BaselineName"), "Sample_BL1");
  EXPECT_EQ(baseline.header("IsRecommended"), "true");
  EXPECT_EQ(values(alice, "ConfigActivity", "Headline"),
            (std::vector<std::string>{"Fix the greeting", "Tidy the guide"}));
  EXPECT_EQ(values(alice, "ConfigActivity", "Owner"), (std::vector<std::string>{"alice", "alice"}));

  // Categories 17 is 0x01 + 0x10, the general and advanced groups. The dynamic view gives the
  // other value of FileTimes and, having no load rules, another LoadState than bob_base.
  const std::vector<ResponsePart> dynamic = ask(k_view, uuid_line("bob_dynamic") + "WhichCategories=17\n");
  EXPECT_EQ(named(dynamic, "GeneralProps").at(0).header("IsDynamicView"), "true");
  EXPECT_EQ(named(dynamic, "AdvancedProps").at(0).header("FileTimes"), "Apply current time to loaded files");
  EXPECT_EQ(named(dynamic, "AdvancedProps").at(0).header("LoadState"), "No Load Rules");

  // Two different failures: a well-formed uuid that belongs to no view gives 1002, while text that
  // cannot be read as a uuid gives 1072.
  EXPECT_EQ(status_of(ask(k_view, "ViewUuid=00000000.00000000.0000.00:00:00:00:00:01\nWhichCategories=1\n")),
            "1002");
  EXPECT_EQ(status_of(ask(k_view, "ViewUuid=junk\nWhichCategories=1\n")), "1072");
}

TEST_F(ViewAndStreamProperties, AccessDatesAreTheLaterOfTheirEvents) {
  // bob's view: a config spec update a day older than the view loses to its creation everywhere.
  const std::vector<ResponsePart> bob = ask(k_view, uuid_line("bob_base") + "WhichCategories=64\n");
  ASSERT_EQ(ids(bob), joined(k_access_parts, {"Status"}));
  const std::string created = named(bob, "AccessCreatedOn").at(0).header("AccessDateTime");
  // Whole header lists are compared, so the user and the other details must come from the creation
  // as well, not just the date.
  for (const char* name : {"AccessLastModified", "AccessLastAccessed", "AccessLastCspecUpdate"}) {
    EXPECT_EQ(headers_of(named(bob, name).at(0)), headers_of(named(bob, "AccessCreatedOn").at(0))) << name;
  }
  EXPECT_EQ(named(bob, "AccessCreatedOn").at(0).header("AccessUser"), "bob");

  const std::vector<ResponsePart> alice = ask(k_view, uuid_line("alice_snapshot") + "WhichCategories=64\n");
  // AccessLastReadPrivate and AccessLastViewPrivObj are in this list and not in bob's: they come
  // from the kind 1 and kind 2 events that prepare_site gave this view.
  ASSERT_EQ(ids(alice),
            (std::vector<std::string>{"AccessCreatedOn", "AccessLastModified", "AccessLastAccessed",
                                      "AccessLastReadPrivate", "AccessLastCspecUpdate",
                                      "AccessLastViewPrivObj", "AccesViewProps", "Status"}));
  auto time_of = [&](const char* name) { return named(alice, name).at(0).header("AccessDateTime"); };
  EXPECT_EQ(time_of("AccessCreatedOn"), std::to_string(created_));
  // Each date is the latest of the events that bear on it. For the last access, +200 beats the +50
  // and +10 of the other kinds; alice's +100 and the invalid +1000 take no part.
  EXPECT_EQ(time_of("AccessLastModified"), std::to_string(created_ + 10));
  EXPECT_EQ(time_of("AccessLastAccessed"), std::to_string(created_ + 200));
  EXPECT_EQ(time_of("AccessLastReadPrivate"), std::to_string(created_ + 50));
  EXPECT_EQ(named(alice, "AccessLastReadPrivate").at(0).header("AccessUser"), "bob");
  EXPECT_EQ(named(alice, "AccessLastReadPrivate").at(0).header("AccessHost"), "west.example.net");
  // The builder writes the view's load rules into its config spec as it makes the view: that update is
  // the view's own, on the clock of the build, at or a little after the creation (never the fixture's
  // older events).
  const long long cspec = std::stoll(time_of("AccessLastCspecUpdate"));
  EXPECT_GE(cspec, created_);
  // The limit is the offset of the kind 2 event, the fixture's earliest, so a date below it cannot
  // have come from the fixture.
  EXPECT_LT(cspec, created_ + 10);
  EXPECT_EQ(time_of("AccessLastViewPrivObj"), std::to_string(created_ + 10));
}

// The rules travel as part bodies here, one per line, where get_view_properties_rpc puts each in a
// header. The element rules and the load rules are split into two parts, with "Status" after them.
// A request refused for its view uuid gets neither section, only "Status".
TEST_F(ViewAndStreamProperties, TheConfigSpecIsAlwaysTwoSections) {
  const std::vector<ResponsePart> bob = ask(k_cspec, uuid_line("bob_base"));
  ASSERT_EQ(ids(bob), (std::vector<std::string>{"CspecElemSection", "CspecLoadSection", "Status"}));
  EXPECT_EQ(bob[0].body, "select * checkedout\nselect * latest /trunk\n");
  EXPECT_EQ(bob[1].body, "load sample\n");
  EXPECT_EQ(bob[0].header("Content-Type"), "text/plain;charset=UTF-8");
  EXPECT_EQ(status_of(bob), "0");

  // The first case sends a line, but under a key this request does not know, so the view uuid
  // counts as missing: 1001, and not the 1072 of a uuid that cannot be read. The messages are
  // searched for within the body, so other text around them would not fail the test.
  struct Case {
    const char* title;
    std::string rpcargs;
    std::string status;
    std::string message;
  } refusals[] = {
      {"no view uuid", "Uuid=x\n", "1001", "Missing or invalid view uuid.\n"},
      {"no uuid", "ViewUuid=junk\n", "1072", "Unable to construct a valid view uuid from string \"junk\".\n"},
      {"no such view", "ViewUuid=00000000.00000000.0000.00:00:00:00:00:01\n", "1002",
       "Unable to construct view from uuid \"00000000.00000000.0000.00:00:00:00:00:01\".\n"},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.title);
    const std::vector<ResponsePart> parts = ask(k_cspec, c.rpcargs);
    EXPECT_EQ(ids(parts), std::vector<std::string>{"Status"});
    EXPECT_EQ(status_of(parts), c.status);
    EXPECT_NE(parts.back().body.find(c.message), std::string::npos) << parts.back().body;
  }
}

// 2047 is 0x7FF, all eleven low bits. Bits 0x2 and 0x10, which give StreamAllBaseline and
// StreamRecommendedBaseline for Sample_Integration in the next test, add no part for alice's
// stream. The two StreamActivities are its two activities, one part each.
TEST_F(ViewAndStreamProperties, StreamCategoriesComeInTheirOrder) {
  const std::vector<ResponsePart> parts = ask(k_stream, stream_args("alice_Sample_dev", 2047));
  EXPECT_EQ(ids(parts), (std::vector<std::string>{
                            "StreamGeneralProperties", "StreamViews", "StreamFoundationBaseline",
                            "StreamLockProperties", "StreamLockExcUser", "StreamCustomAttribute",
                            "StreamCustomHlink", "StreamMastershipProperties", "StreamActivities",
                            "StreamActivities", "StreamComponent", "StreamLatestBaseline", "Status"}));
  EXPECT_EQ(status_of(parts), "0") << parts.back().body;
  const Headers general = headers_of(named(parts, "StreamGeneralProperties").at(0));
  // Guards the indexed checks below, which reach general[9].
  ASSERT_EQ(general.size(), 11u);
  EXPECT_EQ(general[0], (std::pair<std::string, std::string>{"StreamName", "alice_Sample_dev"}));
  EXPECT_EQ(general[1],
            (std::pair<std::string, std::string>{"Selector", "stream:alice_Sample_dev@\\samplepvob"}));
  EXPECT_EQ(general[3], (std::pair<std::string, std::string>{"ProjectName", "Sample"}));
  EXPECT_EQ(general[4], (std::pair<std::string, std::string>{"DeliverToStream", "Sample_Integration"}));
  EXPECT_EQ(general[7], (std::pair<std::string, std::string>{"BaselineNameTemplate", "basename,date"}));
  EXPECT_EQ(general[9], (std::pair<std::string, std::string>{"CreatedUser", "alice"}));
  // The expected uuid is looked up in the site by the view's tag rather than written out, so the
  // test does not rest on a fixed value.
  EXPECT_EQ(
      headers_of(named(parts, "StreamViews").at(0)),
      (Headers{{"Tag", "alice_Sample_dev"}, {"Uuid", wqrpc_test::view_uuid(site_, "alice_Sample_dev")}}));
  EXPECT_EQ(values(parts, "StreamFoundationBaseline", "IsRecommended"), std::vector<std::string>{"true"});
  EXPECT_EQ(values(parts, "StreamLatestBaseline", "IsRecommended"), std::vector<std::string>{"false"});
  EXPECT_EQ(values(parts, "StreamActivities", "Name"),
            (std::vector<std::string>{"fix_greeting", "tidy_docs"}));
  EXPECT_EQ(values(parts, "StreamLockExcUser", "ExcludedUser"), std::vector<std::string>{"bob"});
  EXPECT_EQ(named(parts, "StreamComponent").at(0).header("ComponentName"), "sample");
  EXPECT_EQ(headers_of(named(parts, "StreamComponent").at(0)).size(), 3u);
}

// One table serves three requests by reducing each part to a short text, its Content-ID and then
// its name. The status is compared separately, which lets an empty list mean either a good answer
// with nothing to report or a refusal.
TEST_F(ViewAndStreamProperties, StreamBaselinesAndTargets) {
  struct Case {
    const char* title;
    const char* rpc;
    std::string rpcargs;
    std::vector<std::string> parts;  // part name: first header value, before "Status"
    std::string status;
  } cases[] = {
      // Without a component every timeline's baselines go, none recommended; with one, its stream's
      // baseline first, then its timeline, where its recommended baseline is marked.
      {"all baselines",
       k_stream,
       stream_args("Sample_Integration", 2),
       {"StreamAllBaseline:Sample_BL1/false"},
       "0"},
      {"an empty component",
       k_stream,
       stream_args("Sample_Integration", 2, ""),
       {"StreamAllBaseline:Sample_BL1/false"},
       "0"},
      {"a component",
       k_stream,
       stream_args("Sample_Integration", 2, "component:sample@\\samplepvob"),
       {"StreamAllBaseline:sample_INITIAL/false", "StreamAllBaseline:Sample_BL1/true"},
       "0"},
      // A stream that recommends its foundation and has made no baselines: its start baseline alone, marked.
      {"a component with an empty timeline",
       k_stream,
       stream_args("Tracked_Integration", 2, "component:sample@\\samplepvob"),
       {"StreamAllBaseline:sample_INITIAL/true"},
       "0"},
      {"no views", k_stream, stream_args("Tracked_Integration", 4), {}, "0"},
      {"recommended",
       k_stream,
       stream_args("Sample_Integration", 16),
       {"StreamRecommendedBaseline:Sample_BL1/true"},
       "0"},
      {"an unknown component",
       k_stream,
       stream_args("Sample_Integration", 2, "component:none@\\samplepvob"),
       {},
       "1002"},
      {"a deliver target",
       k_target,
       "Selector=stream:alice_Sample_dev@\\samplepvob\n",
       {"StreamDefDeliveryTarget:Sample_Integration"},
       "0"},
      // An integration stream has no default target: the not-found code comes through.
      {"no deliver target", k_target, "Selector=stream:Sample_Integration@\\samplepvob\n", {}, "1002"},
      {"an integration stream",
       k_int_stream,
       "projSel=project:Sample@\\samplepvob\n",
       {"istream:Sample_Integration"},
       "0"},
      {"a project without one", k_int_stream, "projSel=project:Lonely@\\samplepvob\n", {}, "0"},
      {"no such project", k_int_stream, "projSel=project:Nowhere@\\samplepvob\n", {}, "1002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<ResponsePart> parts = ask(c.rpc, c.rpcargs);
    std::vector<std::string> got;
    // Stops before the last part, "Status". Written as i + 1 < size because size() is unsigned:
    // size() - 1 would wrap to a huge number for an empty answer.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      const ResponsePart& p = parts[i];
      std::string text = p.header("Content-ID") + ":";
      // A header that reads "(none)" is taken as not there, and the next name is tried. Baselines
      // are named by BaselineName, with the recommended mark after a slash; other parts by Name or
      // name. A StreamAllBaseline part with BaselineName Sample_BL1 and IsRecommended true becomes
      // "StreamAllBaseline:Sample_BL1/true".
      if (p.header("BaselineName") != "(none)") {
        text += p.header("BaselineName") + "/" + p.header("IsRecommended");
      } else if (p.header("Name") != "(none)") {
        text += p.header("Name");
      } else {
        text += p.header("name");
      }
      got.push_back(text);
    }
    EXPECT_EQ(got, c.parts);
    EXPECT_EQ(status_of(parts), c.status) << parts.back().body;
  }
  const std::vector<ResponsePart> target = ask(k_target, "Selector=stream:alice_Sample_dev@\\samplepvob\n");
  const Headers headers = headers_of(named(target, "StreamDefDeliveryTarget").at(0));
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_EQ(headers[0].first, "Dbid");
  EXPECT_EQ(headers[1].first, "Uuid");
  // alice's default target is the project's integration stream, so both requests describe one
  // stream and must agree on its identity, although the headers are called Dbid and Uuid in one
  // and dbid and replicaUuid in the other.
  const std::vector<ResponsePart> integration = ask(k_int_stream, "projSel=project:Sample@\\samplepvob\n");
  EXPECT_EQ(named(integration, "istream").at(0).header("dbid"), headers[0].second);
  EXPECT_EQ(named(integration, "istream").at(0).header("replicaUuid"), headers[1].second);
}

// The library's test aids: a view's freeze states, a section of a config spec that cannot be read, and a
// stream whose foundation and component lists come back incomplete.
class ViewAndStreamFailures : public OxaRequests {
 protected:
  // VCSTORE_FAIL is a single comma-separated list; the compiler joins the adjacent literals, so
  // each entry needs its own comma even where the source line breaks inside a name. An "@n=v"
  // entry gives the value v to the n-th call, and no entry is set for a fourth.
  std::vector<std::string> environment() const override {
    return site_.environment(
        {"VCSTORE_FAIL=view_frz_get_freeze_state.state@1=7,view_frz_get_freeze_state.state@2=2,"
         "view_frz_get_freeze_state.state@3=3,SUM_View::config_spec,SUM_Stream::explicit_baselines."
         "incomplete,"
         "SUM_Stream::components.incomplete"});
  }
};

// The fixture derives from OxaRequests directly, so the lock, events and extra project of
// ViewAndStreamProperties are not here. The freeze states are counted by call, so a request that
// reads them, placed before the loop, would shift its results.
TEST_F(ViewAndStreamFailures, FreezeStatesSectionsAndIncompleteLists) {
  std::vector<std::string> states;
  // Four identical requests, with categories 16 (0x10) for the advanced group. The forced values
  // 7, 2 and 3 show as "No Load Rules", "Update Cancelled" and "Updating"; the fourth call is not
  // forced and shows the view's real state, "Loaded".
  for (int i = 0; i < 4; ++i) {
    const std::vector<ResponsePart> parts = ask(k_view, uuid_line("bob_base") + "WhichCategories=16\n");
    states.push_back(named(parts, "AdvancedProps").at(0).header("LoadState"));
  }
  EXPECT_EQ(states, (std::vector<std::string>{"No Load Rules", "Update Cancelled", "Updating", "Loaded"}));

  // The element rules cannot be read: both sections still go, and the failure stays.
  const std::vector<ResponsePart> cspec = ask(k_cspec, uuid_line("bob_base"));
  ASSERT_EQ(ids(cspec), (std::vector<std::string>{"CspecElemSection", "CspecLoadSection", "Status"}));
  EXPECT_EQ(cspec[0].body, "");
  EXPECT_EQ(cspec[1].body, "load sample\n");
  EXPECT_EQ(status_of(cspec), "1001");
  EXPECT_NE(cspec.back().body, "");

  // 0x9 is 0x1 + 0x8, the general properties and the foundation baselines. The general part still
  // goes out; the incomplete list gives no part, only the failing status, here without any text.
  const std::vector<ResponsePart> foundation = ask(k_stream, stream_args("alice_Sample_dev", 0x9));
  EXPECT_EQ(ids(foundation), (std::vector<std::string>{"StreamGeneralProperties", "Status"}));
  EXPECT_EQ(status_of(foundation), "1001");
  EXPECT_EQ(foundation.back().body, "");
  // 0x201 is 0x1 + 0x200, the general properties and the components. The outcome is like the one
  // above, except that this failure explains itself in the body and names the stream by its full
  // selector.
  const std::vector<ResponsePart> components = ask(k_stream, stream_args("alice_Sample_dev", 0x201));
  EXPECT_EQ(ids(components), (std::vector<std::string>{"StreamGeneralProperties", "Status"}));
  EXPECT_EQ(status_of(components), "1001");
  EXPECT_EQ(components.back().body,
            "Not all components listed for stream \"stream:alice_Sample_dev@\\samplepvob\". Some VOBs may be "
            "unreachable.\n");
}

}  // namespace
