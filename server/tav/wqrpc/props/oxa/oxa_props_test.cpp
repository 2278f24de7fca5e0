// The providers of Oxa activities, streams, projects, folders, components and baselines through the real
// program over a copy of the sample site, to which the fixture adds a change set (two versions of one
// element, one of another and a checkout), a second component with a baseline on the integration stream, and
// an activity of the change-request enabled project "Tracked" bound to a record. Fetches are checked item by
// item in tables; puts are checked by fetching again.
#include "server/tav/wqrpc/props/repository_props_wire_support.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_product.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/oxa/oxa_baselines.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/vob/vob_model.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace wqrpc_test;

// Target types and value types of the vocabulary used below.
enum : int32_t { kActivity = 7, kBaseline = 8, kComponent = 9, kFolder = 13, kProject = 14, kStream = 15 };
// Item codes of answers that are not plain values: an error with its reason, and the two kinds of
// empty answer, for a single resource and for a list. The tests keep the two empties apart.
constexpr int32_t kError = 100013, kMptResource = 966, kMptResourceList = 967;
// The project repository in which the tests name their activities, streams, projects, folders,
// components and baselines. The element versions belong to the other repository, \sample.
const char kPvob[] = "\\samplepvob";

// One row of a table: the property to ask for and the item that must come back at the same
// position.
struct Expect {
  int32_t prop;
  Item item;
};

// Builds the expected form of a failed property: the reason must match exactly, but the text needs
// to hold the start of the message only, so details behind it may vary.
Item error_item(int32_t reason, const std::string& message_start) {
  return make_item(kError, message_start, reason);
}

void expect_items(const std::string& what, const std::vector<Expect>& expected,
                  const std::vector<Item>& got) {
  // The sizes must agree before the loop indexes both vectors. ASSERT_EQ leaves this helper only;
  // the calling test goes on with its next case.
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (size_t i = 0; i < expected.size(); ++i) {
    const Item& want = expected[i].item;
    // Errors are compared by code, reason and message start; other items must be equal as a whole,
    // including nested entries.
    if (want.code == kError) {
      EXPECT_EQ(got[i].code, kError) << what << " " << expected[i].prop << ": " << got[i];
      EXPECT_EQ(got[i].number, want.number) << what << " " << expected[i].prop << ": " << got[i];
      // Compares as many characters as the expected text has. A received message shorter than that
      // is unequal and fails without reading past its end.
      EXPECT_EQ(got[i].text.compare(0, want.text.size(), want.text), 0)
          << what << " " << expected[i].prop << ": " << got[i].text;
    } else {
      EXPECT_EQ(got[i], want) << what << " " << expected[i].prop;
    }
  }
}

// Requests are made from the expectations themselves, in the same order, which is what lets
// expect_items pair answer i with row i.
std::vector<int32_t> ids_of(const std::vector<Expect>& expected) {
  std::vector<int32_t> ids;
  for (const Expect& e : expected) ids.push_back(e.prop);
  return ids;
}

std::string uuid_dense(const std::vector<uint32_t>& words) {
  tbs_uuid_t uuid;
  // Copies the words' bytes as they lie in memory, so the vector must hold at least sizeof uuid
  // bytes. memcpy avoids reading the words through a pointer of another type.
  std::memcpy(&uuid, words.data(), sizeof uuid);
  char text[64] = {};
  return tbs_uuid_to_dstr(&uuid, text);
}

// The counterpart of uuid_dense for the other text form, the one that follows "vobuuid:" in an
// activity's selector. The two forms are not interchangeable in the expected items.
std::string uuid_text(const std::vector<uint32_t>& words) {
  tbs_oid_t oid;
  std::memcpy(&oid, words.data(), sizeof oid);
  char text[TBS_UUID_STR_SIZE] = {};
  return tbs_oid_to_str(&oid, text);
}

// fetch_props with a component context (target type 9, by name in the project repository).
std::string fetch_in_component(int32_t type, const std::string& target, const std::vector<int32_t>& ids,
                               const std::string& component) {
  XdrWriter out;
  // The request is a flat sequence, so the order of these writes is the format. The number of ids
  // goes ahead of the ids and must match what the loop writes.
  out.u32(0).boolean(true).i32(type).raw(target).i32(static_cast<int32_t>(ids.size()));
  for (int32_t id : ids) out.i32(id);
  // The true announces the context and must be followed by its target, the type first and then the
  // name.
  out.i32(0).i32(0).boolean(true).i32(kComponent).raw(name_target(kPvob, component));
  return out.boolean(false).bytes();
}

// Put values that refer to objects: one (value type 14, a stream) or a list (100016).
std::string stream_value(int32_t prop_id, const std::string& stream) {
  return XdrWriter().i32(prop_id).i32(14).i32(kStream).raw(name_target(kPvob, stream)).bytes();
}
std::string baselines_value(int32_t prop_id, const std::vector<std::string>& baselines) {
  XdrWriter out;
  // The entry count goes first and each entry carries its own target type, so one list value is
  // the id, 100016, the count, then pairs of type and name.
  out.i32(prop_id).i32(100016).i32(static_cast<int32_t>(baselines.size()));
  for (const std::string& b : baselines) out.i32(kBaseline).raw(name_target(kPvob, b));
  return out.bytes();
}

class OxaProps : public ::testing::Test {
 protected:
  void SetUp() override {
    // The additions must be in place before the server starts, and prepare_site closes its own
    // connections, so the server opens a finished site.
    prepare_site();
    // Change-request log-ons take the server's own login (the sample's users have the same passwords on both
    // sides), so no fetch stops at a login prompt for the client.
    copy_zr_sample(site_.home() + "/zrstore");
    // ASSERT is used because nothing after a failed start could be answered. The second setting
    // points the server at the copy made just above.
    ASSERT_TRUE(admin_.start(site_, "admin",
                             {"DUVIRAD_ZRLOGIN_LDAP=1", "ZRSTORE_HOME=" + site_.home() + "/zrstore"}));
  }

  // The fixture's additions, made in this process as the site's administrator.
  void prepare_site() {
    // Connections that may still belong to another site are dropped before the home changes; the
    // same pair of calls at the end undoes the switch.
    vcstore::close_site_connections();
    vcstore::set_home(site_.home());
    {
      // The inner block keeps the site locked while its records are changed and releases the lock
      // before the connections are closed.
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      // Set before anything is created, so that the new objects are made under the administrator's
      // identity.
      vcstore::set_process_identity("admin");
      vcstore::VobRecord pvob, sample;
      ASSERT_TRUE(vcstore::find_vob_by_tag(kPvob, pvob));
      ASSERT_TRUE(vcstore::find_vob_by_tag("\\sample", sample));
      vob_vob_h_t vob = nullptr;
      ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &vob), 0);
      // Turns a version's extended name into its database id. EXPECT_EQ is needed here because
      // ASSERT_EQ returns without a value, which a lambda that returns one cannot do.
      auto version = [&](const char* name) {
        vob_dbid_t found = 0;
        EXPECT_EQ(vob_obj_resolve(vob, name, 8, &found), 0) << name;
        return static_cast<long long>(found);
      };
      a1_ = version("src/hello.c^^/trunk/1");
      a2_ = version("src/hello.c^^/trunk/2");
      b1_ = version("docs/guide.txt^^/trunk/1");
      vob_dbid_t makefile = 0, docs = 0;
      ASSERT_EQ(vob_obj_resolve(vob, "src/Makefile", 5, &makefile), 0);
      ASSERT_EQ(vob_obj_resolve(vob, "docs", 2, &docs), 0);
      // The checkout is found by the view that holds it, so the view bob_base is looked up first
      // and its uuid passed with the element src/Makefile.
      SUM_View bob_base;
      SUM_Uuid uuid;
      ASSERT_EQ(SUM_View::construct_from_tag("bob_base", bob_base), 0);
      ASSERT_EQ(bob_base.uuid(uuid), 0);
      vob_ckout_info_t checkout;
      ASSERT_EQ(vob_elem_get_ckout(vob, makefile, &uuid.uuid(), &checkout), 0);
      checkout_ = static_cast<long long>(checkout.version);
      const long long fix = vcstore::find_oxa(pvob, vcstore::kOxaActivity, "fix_greeting");
      // The four entries exercise the split made by the fetches: property 1031 lists a1_, a2_ and
      // b1_, property 122 keeps a2_ and b1_, the newer version of hello.c and the one of
      // guide.txt, and the checkout appears under 1029 alone.
      for (long long v : {a1_, a2_, checkout_, b1_}) vcstore::add_to_change_set(pvob, fix, "\\sample", v);

      const long long integration = vcstore::find_oxa(pvob, vcstore::kOxaStream, "Sample_Integration");
      // The new component is rooted at the docs directory of \sample. It gives the integration
      // stream a second timeline, which the fetches with a component context need.
      const long long extra =
          vcstore::make_component(pvob, "extra", "\\sample", static_cast<long long>(docs));
      const long long extra_bl1 = vcstore::make_baseline(pvob, "Extra_BL1", extra, integration, "BUILT", {});
      // Gives the first test a baseline whose level can be read; for sample_INITIAL the same
      // property is an error with reason 53.
      vcstore::set_baseline_promotion_level(pvob, extra_bl1, "C");

      const long long tracked = vcstore::find_oxa(pvob, vcstore::kOxaStream, "Tracked_Integration");
      const long long bound = vcstore::make_activity(pvob, "tracked_fix", "A tracked fix", tracked);
      // Here the database DEFCT comes before the connection SAMPL; the fetched item has them the
      // other way round, SAMPL first.
      vcstore::bind_record(pvob, bound, {"DEFCT", "SAMPL", "Defect", "DEFCT00000002"});
    }
    vcstore::close_site_connections();
    vcstore::set_home(std::string());
  }

  // Runs `body` on the project repository's record in this process.
  template <class Body>
  void change_site(Body&& body) {
    // Brackets the edit as prepare_site does. The administrator's server keeps running meanwhile,
    // so closing the connections afterwards ends this process's hold on the site before the next
    // fetch.
    vcstore::close_site_connections();
    vcstore::set_home(site_.home());
    {
      std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
      vcstore::VobRecord pvob;
      ASSERT_TRUE(vcstore::find_vob_by_tag(kPvob, pvob));
      body(pvob);
    }
    vcstore::close_site_connections();
    vcstore::set_home(std::string());
  }

  // Members are destroyed in reverse order, so the server goes first and the site it runs on last.
  SampleSite site_;
  UserServer admin_;
  // Filled by prepare_site, which runs before each test, and read by the table of the first test.
  long long a1_ = 0, a2_ = 0, b1_ = 0, checkout_ = 0;
};

TEST_F(OxaProps, FetchesOfActivitiesStreamsProjectsFoldersComponentsAndBaselines) {
  std::vector<uint32_t> pvob, sample, alice_view, bob_view;
  uint32_t fix = 0, tidy = 0, dev = 0, integration = 0, tracked_integration = 0, project = 0, products = 0,
           root = 0, component = 0, extra = 0, initial = 0, bl1 = 0, extra_bl1 = 0, tracked = 0, root_dir = 0;
  {
    // Ids are assigned when the site is built, so the expectations look them up instead of naming
    // numbers. The block ends the lookups before the first request is sent.
    SiteIds ids(site_.home());
    pvob = ids.replica(kPvob);
    sample = ids.replica("\\sample");
    alice_view = ids.view_uuid("alice_Sample_dev");
    bob_view = ids.view_uuid("bob_base");
    vcstore::VobRecord r;
    ASSERT_TRUE(vcstore::find_vob_by_tag(kPvob, r));
    // Narrows the database id to 32 bits, the width in which object items carry it.
    auto oxa = [&](int kind, const char* name) {
      return static_cast<uint32_t>(vcstore::find_oxa(r, kind, name));
    };
    fix = oxa(vcstore::kOxaActivity, "fix_greeting");
    tidy = oxa(vcstore::kOxaActivity, "tidy_docs");
    dev = oxa(vcstore::kOxaStream, "alice_Sample_dev");
    integration = oxa(vcstore::kOxaStream, "Sample_Integration");
    tracked_integration = oxa(vcstore::kOxaStream, "Tracked_Integration");
    project = oxa(vcstore::kOxaProject, "Sample");
    tracked = oxa(vcstore::kOxaProject, "Tracked");
    products = oxa(vcstore::kOxaFolder, "Products");
    component = oxa(vcstore::kOxaComponent, "sample");
    extra = oxa(vcstore::kOxaComponent, "extra");
    // The component's root directory is asked of the library directly, which gives the test a
    // value for property 168 that did not travel through the server.
    SUM_Component sample_component;
    SUM_Element root_element;
    EXPECT_EQ(SUM_Component::construct_from_selector("component:sample@\\samplepvob", SUM_Vob(), 0,
                                                     sample_component),
              0);
    EXPECT_EQ(sample_component.root_directory(root_element), 0);
    root_dir = static_cast<uint32_t>(root_element.dbid());
    root = static_cast<uint32_t>(vcstore::find_oxa(r, vcstore::kOxaFolder, vcstore::kRootFolder));
    initial = static_cast<uint32_t>(vcstore::find_oxa(r, vcstore::kOxaBaseline, "sample_INITIAL"));
    bl1 = static_cast<uint32_t>(vcstore::find_oxa(r, vcstore::kOxaBaseline, "Sample_BL1"));
    extra_bl1 = static_cast<uint32_t>(vcstore::find_oxa(r, vcstore::kOxaBaseline, "Extra_BL1"));
  }
  // Versions belong to \sample, so these items carry that repository's id; items for activities,
  // streams and baselines carry the project repository's.
  auto v = [&](long long dbid) { return object_item(21, sample, static_cast<uint32_t>(dbid)); };
  const Item empty_resource = empty_item(kMptResource), empty_list = empty_item(kMptResourceList);

  // One target with its expectations. The whole list of properties goes out in one request, so a
  // failing property must not disturb the answers after it.
  struct Case {
    const char* what;
    int32_t type;
    std::string name;
    std::vector<Expect> expected;
  };
  // The first number of an object item is a value type, not one of the target types above, and the
  // two are easily confused: a stream is target 15 but value 14, a project is target 14 but value
  // 13, and a folder is target 13 but value 12. A list without entries and empty_list also differ:
  // property 149 gives the first, 185 of the development stream the second.
  const Case cases[] = {
      {"an activity with two versions of one element, one of another and a checkout",
       kActivity,
       "fix_greeting",
       {{1031, list_item(7, {v(a1_), v(a2_), v(b1_)})},
        {122, list_item(7, {v(a2_), v(b1_)})},
        {1029, list_item(11, {[&] {
                           // A lambda is used because the second text has to be set on the item
                           // after it is made.
                           Item item = make_item(11, uuid_dense(bob_view));
                           item.text2 = "sample/src/Makefile";
                           return item;
                         }()})},
        {79, bool_item(true)},
        {104, bool_item(false)},
        {181, object_item(14, pvob, dev)},
        {1035, object_item(8, pvob, fix)},
        {150, make_item(4)},
        {1036, empty_resource},
        {1052, enum_item(1054)},
        {1068, text_item("Fix the greeting")},
        {1070, text_item("fix_greeting")},
        {1140, text_item("activity:fix_greeting@vobuuid:" + uuid_text(pvob))},
        {1119, text_item("Testing IREQ support")},
        {1117, error_item(40, "TXLSV0816E Testing implementation error exception")},
        {1118, error_item(40, "TXLSV0814E Internal error: Testing internal error exception")},
        {1121, error_item(53, "TXLSV0841E 'Testing not found error exception'")},
        {1122,
         error_item(63, "TXLSV0841E 'General failureTesting property currently not available exception'")},
        {1123, error_item(71, "TXLSV0841E 'General failureTesting request failed exception'")}}},
      {"an activity without a change set",
       kActivity,
       "tidy_docs",
       {{1031, empty_list}, {1029, empty_list}, {122, empty_list}, {79, bool_item(false)}}},
      {"an activity of a change-request enabled project, bound to a record",
       kActivity,
       "tracked_fix",
       {{1036, texts_item(47, {"SAMPL", "DEFCT", "Defect", "DEFCT00000002"})},
        {1052, enum_item(1053)},
        {1140, text_item("Defect/DEFCT00000002@DEFCT")},
        {150, empty_resource}}},
      {"a development stream",
       kStream,
       "alice_Sample_dev",
       {{32, list_item(8, {object_item(8, pvob, fix), object_item(8, pvob, tidy)})},
        {149, list_item(8, {})},
        {64, object_item(14, pvob, integration)},
        {76, list_item(9, {object_item(9, pvob, bl1)})},
        {121, list_item(9, {object_item(9, pvob, bl1)})},
        {42, list_item(9, {})},
        {153, object_item(13, pvob, project)},
        {154, object_item(14, pvob, integration)},
        {185, empty_list},
        {183, list_item(14, {})},
        {80, bool_item(false)},
        {105, bool_item(false)},
        {108, bool_item(false)},
        {211, list_item(4, {[&] {
                          // The view's id is set by hand, as the item has no other content to
                          // compare.
                          Item item = make_item(4);
                          item.id = alice_view;
                          return item;
                        }()})}}},
      {"an integration stream",
       kStream,
       "Sample_Integration",
       {{64, empty_resource},
        {154, empty_resource},
        {42, list_item(9, {object_item(9, pvob, bl1), object_item(9, pvob, extra_bl1)})},
        {185, list_item(14, {object_item(14, pvob, dev)})},
        {105, bool_item(true)}}},
      {"the stream of a change-request enabled project",
       kStream,
       "Tracked_Integration",
       {{149, list_item(47, {texts_item(47, {"SAMPL", "DEFCT", "Defect", "DEFCT00000002"})})}}},
      {"a project",
       kProject,
       "Sample",
       {{43, text_item("basename,date")},
        {49, enum_item(51)},
        {53, empty_resource},
        {109, bool_item(false)},
        {147, list_item(10, {object_item(10, pvob, component)})},
        {162, object_item(12, pvob, products)},
        {182, list_item(14, {object_item(14, pvob, integration), object_item(14, pvob, dev)})},
        {163, list_item(14, {})},
        {479, object_item(14, pvob, integration)},
        {194, empty_list}}},
      {"a change-request enabled project",
       kProject,
       "Tracked",
       {{53, texts_item(46, {"SAMPL", "DEFCT"})},
        {194, list_item(48, {texts_item(48, {"SAMPL", "DEFCT", "Defect"})})},
        {182, list_item(14, {object_item(14, pvob, tracked_integration)})}}},
      {"a folder",
       kFolder,
       "Products",
       {{511, bool_item(false)},
        {594, object_item(12, pvob, root)},
        {617, list_item(13, {object_item(13, pvob, project), object_item(13, pvob, tracked)})},
        {698, list_item(12, {})}}},
      {"the root folder", kFolder, vcstore::kRootFolder, {{511, bool_item(true)}, {594, empty_resource}}},
      {"a component",
       kComponent,
       "sample",
       {{81, bool_item(true)},
        {92, object_item(9, pvob, initial)},
        {168, object_item(17, sample, root_dir)}}},
      {"an initial baseline",
       kBaseline,
       "sample_INITIAL",
       {{44, empty_resource},
        {58, object_item(10, pvob, component)},
        {103, bool_item(true)},
        {102, bool_item(false)},
        {113, enum_item(116)},
        {164, error_item(53, "TXLSV0841E 'Not found")},
        {184, empty_list}}},
      {"a baseline of a stream",
       kBaseline,
       "Extra_BL1",
       {{44, object_item(14, pvob, integration)},
        {58, object_item(10, pvob, extra)},
        {113, enum_item(117)},
        {164, text_item("C")}}},
  };
  // Cases are independent reads of one site, so a failed one does not stop the others; c.what
  // names it in the output.
  for (const Case& c : cases) {
    const std::vector<Item> got = admin_.fetch(c.type, name_target(kPvob, c.name), ids_of(c.expected));
    // The name-resolver view: a view of another user that validates (alice's) for the administrator.
    std::vector<Expect> expected = c.expected;
    // Only an expectation of code 4 is completed. For fix_greeting the id of alice's view is
    // filled in, while tracked_fix expects the empty resource for the same property and must stay
    // as it is.
    for (Expect& e : expected)
      if (e.prop == 150 && e.item.code == 4) e.item.id = alice_view;
    expect_items(c.what, expected, got);
  }

  // With a component context, a stream's baselines are those of that component's timeline alone.
  bool ok = false;
  // Without the context the same request gives Sample_BL1 and Extra_BL1, as the table above shows;
  // with it Sample_BL1 has to vanish.
  expect_items(
      "the integration stream in the component extra",
      {{42, list_item(9, {object_item(9, pvob, extra_bl1)})}},
      read_fetch_reply(
          admin_
              .call(kFetchProps,
                    fetch_in_component(kStream, name_target(kPvob, "Sample_Integration"), {42}, "extra"))
              .results,
          &ok));
  // Checked apart from the items, because ok reports whether the reply itself could be read.
  EXPECT_TRUE(ok);
  // Here the answer is the empty resource list, whereas the same stream without a context gives a
  // baseline list with no entries.
  expect_items("a development stream in a component it has no timeline of", {{42, empty_list}},
               read_fetch_reply(
                   admin_
                       .call(kFetchProps, fetch_in_component(kStream, name_target(kPvob, "alice_Sample_dev"),
                                                             {42}, "extra"))
                       .results,
                   &ok));
}

TEST_F(OxaProps, MyActivitiesAreTheCurrentUsers) {
  // A second server for the same site, logged on as alice. The administrator gets no entries for
  // property 149 of this stream, so the difference in the answers comes from the user.
  UserServer alice;
  ASSERT_TRUE(alice.start(site_, "alice"));
  std::vector<uint32_t> pvob;
  uint32_t fix = 0, tidy = 0;
  {
    SiteIds ids(site_.home());
    pvob = ids.replica(kPvob);
    vcstore::VobRecord r;
    ASSERT_TRUE(vcstore::find_vob_by_tag(kPvob, r));
    fix = static_cast<uint32_t>(vcstore::find_oxa(r, vcstore::kOxaActivity, "fix_greeting"));
    tidy = static_cast<uint32_t>(vcstore::find_oxa(r, vcstore::kOxaActivity, "tidy_docs"));
  }
  // Both activities are expected in the order in which the stream's full activity list gives them.
  EXPECT_EQ(alice.fetch_one(kStream, name_target(kPvob, "alice_Sample_dev"), 149),
            list_item(8, {object_item(8, pvob, fix), object_item(8, pvob, tidy)}));
}

TEST_F(OxaProps, EnablementStatesLabelingStatesAndTheObsoleteProjectFilter) {
  struct State {
    int recorded;  // the project's recorded state: 0 not enabled, 1 suspended, 2 enabled
    int32_t tag;
  };
  // The recorded numbers are not those the provider switches on: recorded 2 reaches it as 0 and is
  // answered with tag 50. The last round records 0, which leaves Sample not enabled, as the sample
  // site has it.
  for (const State& s : {State{2, 50}, State{1, 52}, State{0, 51}}) {
    change_site([&](const vcstore::VobRecord& r) {
      // The whole row is read, one field changed and the row written back, so the project's other
      // settings survive.
      vcstore::ProjectRow row = vcstore::project_row(r, vcstore::find_oxa(r, vcstore::kOxaProject, "Sample"));
      row.zr_status = s.recorded;
      vcstore::update_project(r, row);
    });
    EXPECT_EQ(admin_.fetch_one(kProject, name_target(kPvob, "Sample"), 49), enum_item(s.tag)) << s.recorded;
  }

  // Labelling states as the library records them.
  struct Labeling {
    int recorded;
    int32_t tag;
  };
  // The recorded number is the index into the provider's tag table: 1 selects 115 and 4 selects
  // 118. State 3 is left out; its tag, 116, is covered by sample_INITIAL in the first test.
  for (const Labeling& l : {Labeling{0, 117}, Labeling{1, 115}, Labeling{2, 114}, Labeling{4, 118}}) {
    change_site([&](const vcstore::VobRecord& r) {
      vcstore::set_labeling_status(r, vcstore::find_oxa(r, vcstore::kOxaBaseline, "Sample_BL1"), l.recorded);
    });
    EXPECT_EQ(admin_.fetch_one(kBaseline, name_target(kPvob, "Sample_BL1"), 113), enum_item(l.tag))
        << l.recorded;
  }

  // Obsolete projects leave the list while the marker file exists.
  change_site([&](const vcstore::VobRecord& r) {
    // The project is made obsolete through its lock record; the project itself stays in the
    // folder.
    vcstore::LockRow lock;
    lock.by = "admin";
    lock.obsolete = true;
    vcstore::set_lock(r, vcstore::find_oxa(r, vcstore::kOxaProject, "Tracked"), lock);
  });
  std::vector<uint32_t> pvob;
  uint32_t sample_project = 0, tracked = 0;
  std::string marker;
  {
    SiteIds ids(site_.home());
    pvob = ids.replica(kPvob);
    vob_dbid_t found = 0;
    // found is reused for the second lookup, so the first id is copied out before it is
    // overwritten.
    ASSERT_EQ(vob_resolve_sum_activity(ids.vob(kPvob), 35, "Sample", 1, &found), 0);
    sample_project = static_cast<uint32_t>(found);
    ASSERT_EQ(vob_resolve_sum_activity(ids.vob(kPvob), 35, "Tracked", 1, &found), 0);
    tracked = static_cast<uint32_t>(found);
    char path[4096];
    // With no file name the call gives the folder, and the marker's name is added by hand below.
    // Both names must stay equal to kMarkerFolder and kMarkerFile in the folder provider, or the
    // filter would not be switched on.
    ASSERT_EQ(ks_hostdata_dir("wqweb", nullptr, path, sizeof path), 0);
    // Opening a file for writing does not create its folder, so missing folders are made first.
    std::filesystem::create_directories(path);
    marker = std::string(path) + "/.filter_obs_projects";
  }
  const Item both = list_item(13, {object_item(13, pvob, sample_project), object_item(13, pvob, tracked)});
  // Being obsolete is not enough: without the marker Tracked is still listed.
  EXPECT_EQ(admin_.fetch_one(kFolder, name_target(kPvob, "Products"), 617), both);
  // The stream is a temporary and closes at the end of this statement, so the file exists before
  // the fetch.
  std::ofstream(marker).put('\n');
  EXPECT_EQ(admin_.fetch_one(kFolder, name_target(kPvob, "Products"), 617),
            list_item(13, {object_item(13, pvob, sample_project)}));
  std::filesystem::remove(marker);
  // The running server lists both projects again, which shows that it looks for the marker anew at
  // this fetch and keeps no earlier answer.
  EXPECT_EQ(admin_.fetch_one(kFolder, name_target(kPvob, "Products"), 617), both);
}

TEST_F(OxaProps, PutsOfHeadlinesTemplatesLevelsDeliverTargetsAndRecommendedBaselines) {
  // The steps below share these four objects and build on one another: several later checks expect
  // the value that an earlier put left behind, so their order matters.
  const std::string fix = name_target(kPvob, "fix_greeting");
  const std::string project = name_target(kPvob, "Sample");
  const std::string baseline = name_target(kPvob, "Sample_BL1");
  const std::string dev = name_target(kPvob, "alice_Sample_dev");

  // Headlines: a text, then the empty value.
  EXPECT_EQ(admin_.put(kActivity, fix, {string_value(1068, "A new headline")}).reasons,
            std::vector<int32_t>{0});
  EXPECT_EQ(admin_.fetch_one(kActivity, fix, 1068), text_item("A new headline"));
  EXPECT_EQ(admin_.put(kActivity, fix, {empty_value(1068)}).reasons, std::vector<int32_t>{0});
  // An emptied headline is read back as an empty text, not as an empty resource.
  EXPECT_EQ(admin_.fetch_one(kActivity, fix, 1068), text_item(""));
  EXPECT_EQ(admin_.put(kActivity, fix, {empty_value(1119)}).reasons, std::vector<int32_t>{0});

  // Naming templates: the tokens as the tokenizer cuts them, checked by the library; empty resets.
  struct Template {
    const char* put;
    int32_t reason;
    const char* after;
  };
  // The rounds depend on each other. "x,,y" is stored as "x,y"; "two words" is refused with 71, so
  // "x,y" must still be there; the empty value then resets to "basename", which is not the
  // "basename,date" that the project began with.
  for (const Template& t : {Template{"a,b", 0, "a,b"}, Template{"x,,y", 0, "x,y"},
                            Template{"two words", 71, "x,y"}, Template{"", 0, "basename"}}) {
    const std::string value = *t.put ? string_value(43, t.put) : empty_value(43);
    PutOutcome outcome = admin_.put(kProject, project, {value});
    ASSERT_EQ(outcome.reasons, std::vector<int32_t>{t.reason}) << t.put;
    if (t.reason != 0) {
      // Searching backwards from position 0 can match at the start only, so this is a test for the
      // prefix. The library's own text follows the line break and is not compared.
      EXPECT_EQ(outcome.messages[0].rfind("TXLSV0841E 'TXLSV0614E PROPPATCH failed:\n", 0), 0u)
          << outcome.messages[0];
    }
    EXPECT_EQ(admin_.fetch_one(kProject, project, 43), text_item(t.after)) << t.put;
  }

  // Promotion levels: a level the repository knows, then one it does not.
  EXPECT_EQ(admin_.put(kBaseline, baseline, {string_value(164, "C")}).reasons, std::vector<int32_t>{0});
  EXPECT_EQ(admin_.fetch_one(kBaseline, baseline, 164), text_item("C"));
  PutOutcome unknown = admin_.put(kBaseline, baseline, {string_value(164, "NO_SUCH_LEVEL")});
  // An assertion, because the next line reads messages[0], which needs an outcome.
  ASSERT_EQ(unknown.reasons, std::vector<int32_t>{53});
  EXPECT_EQ(unknown.messages[0].rfind("TXLSV0841E 'TXLSV0614E PROPPATCH failed:\n", 0), 0u)
      << unknown.messages[0];
  // The refused put must leave the level set before it in place.
  EXPECT_EQ(admin_.fetch_one(kBaseline, baseline, 164), text_item("C"));

  // Deliver target: none, then the integration stream again; recommended baselines, and the empty value
  // that changes nothing.
  EXPECT_EQ(admin_.put(kStream, dev, {empty_value(64)}).reasons, std::vector<int32_t>{0});
  EXPECT_EQ(admin_.fetch_one(kStream, dev, 64), empty_item(kMptResource));
  EXPECT_EQ(admin_.put(kStream, dev, {stream_value(64, "Sample_Integration")}).reasons,
            std::vector<int32_t>{0});
  // The value type is enough here: 14 is a stream, while the cleared target gave the empty
  // resource.
  EXPECT_EQ(admin_.fetch_one(kStream, dev, 64).code, 14);
  EXPECT_EQ(admin_.put(kStream, dev, {baselines_value(165, {"Sample_BL1"})}).reasons,
            std::vector<int32_t>{0});
  EXPECT_EQ(admin_.put(kStream, dev, {empty_value(165)}).reasons, std::vector<int32_t>{0});
  // One entry is left from the put of Sample_BL1, which shows that the empty value did not clear
  // the list.
  EXPECT_EQ(admin_.fetch_one(kStream, dev, 165).entries.size(), 1u);
  // A baseline of a component outside the stream's configuration is refused.
  EXPECT_EQ(admin_.put(kStream, dev, {baselines_value(165, {"Extra_BL1"})}).reasons,
            std::vector<int32_t>{71});

  // A put of a value without a value, and the values of the wrong class.
  EXPECT_EQ(admin_.put(kActivity, fix, {XdrWriter().i32(1068).i32(100015).bytes()}).reasons,
            std::vector<int32_t>{31});
  // A text is refused with 40 even though it names an existing stream: the property takes an
  // object value, and the name is not looked up.
  EXPECT_EQ(admin_.put(kStream, dev, {string_value(64, "Sample_Integration")}).reasons,
            std::vector<int32_t>{40});

  // Seventeen tokens are more than a template holds; a locked activity keeps its headline.
  std::string many;
  // Builds t0,t1 and so on up to t16, with a comma before each token but the first.
  for (int i = 0; i < 17; ++i) many += (i ? "," : "") + std::string("t") + std::to_string(i);
  EXPECT_EQ(admin_.put(kProject, project, {string_value(43, many)}).reasons, std::vector<int32_t>{71});
  // Still the default from the reset above, so the refused template was not stored in part.
  EXPECT_EQ(admin_.fetch_one(kProject, project, 43), text_item("basename"));
  change_site([&](const vcstore::VobRecord& r) {
    vcstore::set_oxa_locked(r, vcstore::find_oxa(r, vcstore::kOxaActivity, "fix_greeting"), true);
  });
  EXPECT_EQ(admin_.put(kActivity, fix, {string_value(1068, "While locked")}).reasons,
            std::vector<int32_t>{45});
  // The empty headline put earlier is still there, not the text sent while the activity was
  // locked.
  EXPECT_EQ(admin_.fetch_one(kActivity, fix, 1068), text_item(""));
  // The lock is taken off again so that the refusals below come from the user's rights; a locked
  // activity gives the same reason, 45, and would hide the difference.
  change_site([&](const vcstore::VobRecord& r) {
    vcstore::set_oxa_locked(r, vcstore::find_oxa(r, vcstore::kOxaActivity, "fix_greeting"), false);
  });

  // Another user may not change the administrator's objects.
  UserServer bob;
  // Runs beside the administrator's server on the same site, so bob meets the objects as the puts
  // above left them.
  ASSERT_TRUE(bob.start(site_, "bob"));
  PutOutcome refused = bob.put(kActivity, fix, {string_value(1068, "bob's")});
  ASSERT_EQ(refused.reasons, std::vector<int32_t>{45});
  EXPECT_EQ(refused.messages[0].rfind("TXLSV0841E 'TXLSV0614E PROPPATCH failed:\n", 0), 0u);
  // Level and template are refused with the same reason as the headline, so the rule holds for
  // baselines and projects as well as for activities.
  EXPECT_EQ(bob.put(kBaseline, baseline, {string_value(164, "A")}).reasons, std::vector<int32_t>{45});
  EXPECT_EQ(bob.put(kProject, project, {string_value(43, "c")}).reasons, std::vector<int32_t>{45});
}

}  // namespace
