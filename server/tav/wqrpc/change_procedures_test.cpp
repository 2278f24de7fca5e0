// The change procedures through the real program over a site of its own, after a login: the paged baseline
// comparison, destroy, the label commands, merge arrows and activity binding, with their refusals.
#include "platform/vcstore/base/stg.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcstore_config.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/oxa/vob_oxa.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/tools/site_builder.h"
#include "platform/vcstore/tools/site_fixture.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/types/vob_trigger.h"
#include "platform/vcstore/vob/vob_admin.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "server/tav/wqrpc/ireq_wire_test_support.h"
#include "server/tav/wqrpc/wqrpc_site_test_support.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using wqrpc_test::RpcConnection;
using wqrpc_test::RpcReply;
using wqrpc_test::ServerProcess;
using wqrpc_test::XdrReader;
using wqrpc_test::XdrWriter;

// Procedure numbers as they go into the call. 10 is used just to obtain a file's handle and 27 to
// bring the answer to a trigger's question; the others are the procedures under test.
constexpr uint32_t kResolvePathname = 10;
constexpr uint32_t kDestroy = 11;
constexpr uint32_t kCompareBaselines = 14;
constexpr uint32_t kMakeLabel = 15;
constexpr uint32_t kMakeLabelResume = 27;
constexpr uint32_t kRemoveLabel = 16;
constexpr uint32_t kMakeMergeArrow = 23;
constexpr uint32_t kBindActivity = 24;

// Target types as the first word of a marshalled target. They differ from the mtype numbers that
// the store's own lookups take in type_exists.
constexpr int32_t kActivityType = 7;
constexpr int32_t kBaselineType = 8;
constexpr int32_t kStreamType = 15;
constexpr int32_t kFileElementType = 21;
constexpr int32_t kFileVersionType = 22;
constexpr int32_t kViewType = 5;

// Three activities on the integration stream: act_a and act_b with one version each, act_c with three; the
// baselines BL1 and BL2 both select every latest version, the component's initial baseline only its root
// folder's first version. The view alice_int works in the stream with act_a as its current activity.
std::string fixture() {
  // The raw string keeps backslashes as written, so repository tags need no escaping here. The
  // tests count on details: a.txt has two versions so that a label can move between them, gone.txt
  // is in no change set, loose.txt is outside both baselines, and alice_bare has no activity.
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<site realm="CHANGES" default-region="main">
  <region name="main" comment="The only region"/>
  <group name="developers"/>
  <group name="vcsadmins"/>
  <user login="admin" full-name="Site Administrator" password="sample-admin" group="vcsadmins"
        administrator="true"/>
  <user login="alice" full-name="Alice Developer" password="sample-alice" group="developers"/>
  <vob tag="\files" kind="plain" owner="admin" group="developers" mode="0775" public="true" comment="Files">
    <type kind="label" name="GOOD"/>
    <type kind="label" name="OLD"/>
    <type kind="branch" name="spare"/>
    <type kind="hyperlink" name="Note"/>
    <element path="a.txt" kind="file">
      <version><contents>a1</contents><label name="OLD"/></version>
      <version><contents>a2</contents></version>
    </element>
    <element path="b.txt" kind="file"><version><contents>b1</contents></version></element>
    <element path="c.txt" kind="file"><version><contents>c1</contents></version></element>
    <element path="d.txt" kind="file"><version><contents>d1</contents></version></element>
    <element path="e.txt" kind="file"><version><contents>e1</contents></version></element>
    <element path="gone.txt" kind="file"><version><contents>going</contents></version></element>
    <hyperlink type="Note" from="a.txt" to="b.txt" from-text="see b"/>
  </vob>
  <vob tag="\other" kind="plain" owner="admin" group="developers" mode="0775" public="true" comment="Other">
    <element path="x.txt" kind="file"><version><contents>x1</contents></version></element>
    <element path="loose.txt" kind="file"><version><contents>no record names me</contents></version></element>
  </vob>
  <vob tag="\filespvob" kind="project" owner="admin" group="developers" mode="0775" public="true"
       comment="The project repository">
    <component name="files" root="\files" owner="admin"/>
    <component name="spare_comp" root="\other" owner="admin"/>
    <folder name="Products" owner="admin"/>
    <folder name="Empty" owner="admin"/>
    <project name="P" folder="Products" owner="admin" components="files"/>
    <stream name="P_Integration" project="P" owner="admin" integration="true" foundation="files_INITIAL"/>
    <activity name="act_a" stream="P_Integration" owner="alice" title="A"/>
    <activity name="act_b" stream="P_Integration" owner="alice" title="B"/>
    <activity name="act_c" stream="P_Integration" owner="alice" title="C"/>
    <activity name="spare" stream="P_Integration" owner="alice" title="Nothing yet"/>
    <change-set activity="act_a" vob="\files" version="a.txt^^/trunk/2"/>
    <change-set activity="act_b" vob="\files" version="b.txt^^/trunk/1"/>
    <change-set activity="act_c" vob="\files" version="c.txt^^/trunk/1"/>
    <change-set activity="act_c" vob="\files" version="d.txt^^/trunk/1"/>
    <change-set activity="act_c" vob="\files" version="e.txt^^/trunk/1"/>
    <baseline name="BL1" stream="P_Integration" owner="admin" components="files"/>
    <baseline name="BL2" stream="P_Integration" owner="admin" components="files"/>
  </vob>
  <view tag="alice_files" owner="alice" kind="web">
    <load scope="files"/>
  </view>
  <view tag="alice_int" owner="alice" kind="web" stream="stream:P_Integration@\filespvob"
        activity="activity:act_a@\filespvob">
    <load scope="files"/>
  </view>
  <view tag="alice_bare" owner="alice" kind="web" stream="stream:P_Integration@\filespvob">
    <load scope="files"/>
  </view>
</site>
)";
}

// Built on first use and kept for the process. The tests work on copies of its home, so what one
// test destroys is still there for the next.
const wqrpc_test::BuiltSite& built_site() {
  static wqrpc_test::BuiltSite site(fixture());
  return site;
}

// A repository object as the replies write it: the replica oid (four words), the dbid and a zero.
struct VobObject {
  // The sixteen bytes of the oid in wire order. An empty replica with dbid 0 stands for "no
  // object", which is what current_activity returns for an unbound view.
  std::string replica;
  uint32_t dbid = 0;
  // Ordering by replica and then by dbid lets the tests collect objects in sets and compare them
  // without relying on the order of a reply.
  bool operator<(const VobObject& other) const {
    return replica != other.replica ? replica < other.replica : dbid < other.dbid;
  }
  bool operator==(const VobObject& other) const { return replica == other.replica && dbid == other.dbid; }
};

VobObject read_vob_object(XdrReader& in) {
  VobObject o;
  XdrWriter replica;
  // The four words are written out again to get the same bytes that oid_words yields, so objects
  // read from a reply compare equal to those looked up in the store.
  for (int i = 0; i < 4; ++i) replica.u32(in.u32());
  o.replica = replica.bytes();
  o.dbid = in.u32();
  EXPECT_EQ(in.u32(), 0u) << "the dbid's second word";
  return o;
}

// An exception body: reason, message, then the rest of its form (no resource, no causes).
struct Exception {
  int32_t reason = 0;
  std::string message;
};

Exception read_exception(XdrReader& in) {
  Exception e;
  e.reason = in.i32();
  e.message = in.string();
  // These words have to be consumed even though no test uses them: an exception may stand inside a
  // version list, and the next item starts right behind it.
  EXPECT_EQ(in.i32(), -1);
  EXPECT_EQ(in.i32(), 0);
  EXPECT_EQ(in.i32(), 0);
  return e;
}

// Either an exception or a type with a version, never both; the leading error word decides which
// of the two follows.
struct VersionItem {
  bool error = false;
  int32_t type = 0;
  VobObject version;
  Exception exception;
};

VersionItem read_version_item(XdrReader& in) {
  VersionItem v;
  v.error = in.u32() == 1;
  if (v.error) {
    v.exception = read_exception(in);
    return v;
  }
  v.type = in.i32();
  v.version = read_vob_object(in);
  return v;
}

struct ActivityEntry {
  VobObject activity;
  // -1 marks a kind that was not read, since both 0 (first side alone) and 1 (second side alone)
  // occur in replies.
  int32_t kind = -1;
  std::vector<VersionItem> versions;
};

// One compare_baselines reply.
struct Page {
  bool failed = false;
  Exception exception;
  std::vector<ActivityEntry> activities;
  std::vector<VersionItem> versions;  // version listing
  std::string handle;                 // 16 bytes, or empty for the empty handle
  // True when the reply was used up to its last byte without a failed read, so surplus and missing
  // bytes both show.
  bool at_end = false;
};

// The reply does not say what it lists, so the mask must be that of the comparison's first call.
// 0x1 lists activities, 0x10 lists versions, 0x11 nests the versions within their activities, and
// 0 leaves just the handle.
Page read_page(const std::string& results, int32_t mask) {
  Page page;
  XdrReader in(results);
  page.failed = in.u32() == 1;
  if (page.failed) {
    page.exception = read_exception(in);
    page.at_end = in.at_end() && !in.failed();
    return page;
  }
  if (mask & 0x1) {
    // Each entry is preceded by a 1 and the list ends with another word. The failed() test stops
    // the loop when the reply breaks off in the middle of a list.
    while (in.u32() == 1 && !in.failed()) {
      ActivityEntry entry;
      EXPECT_EQ(in.u32(), 0u) << "an entry that is no error";
      entry.activity = read_vob_object(in);
      entry.kind = in.i32();
      if (mask & 0x10) {
        while (in.u32() == 1 && !in.failed()) entry.versions.push_back(read_version_item(in));
      }
      page.activities.push_back(entry);
    }
  } else if (mask & 0x10) {
    while (in.u32() == 1 && !in.failed()) page.versions.push_back(read_version_item(in));
  }
  // The handle: its length and bytes, like a text; four zero bytes for none.
  const std::string handle = in.string();
  // A real handle has 16 bytes; the empty one is a text of four zero bytes. The latter is turned
  // into an empty string, so tests can use handle.empty() as the sign of a finished comparison.
  EXPECT_TRUE(handle.size() == 16 || handle == std::string(4, '\0')) << handle.size();
  if (handle.size() == 16) page.handle = handle;
  page.at_end = in.at_end() && !in.failed();
  return page;
}

// Gives each test its own copy of the site and a server process on it. The server is not started
// in SetUp, because the tests choose the login and the environment, and one of them changes the
// site first.
class ChangeProceduresOverTheWire : public ::testing::Test {
 protected:
  void SetUp() override {
    site_home_.reset(new wqrpc_test::SiteHomeCopy(built_site().home()));
    ASSERT_FALSE(site_home_->folder().empty());
    folder_ = site_home_->folder();
    home_ = site_home_->home();
  }
  void TearDown() override {
    // The server works in the copied home, so it is shut down before that folder is given up. A
    // test that has shut it down itself clears started_.
    if (started_) server_.shut_down();
    site_home_.reset();
  }

  void start_as(const std::string& login, std::vector<std::string> environment = {}) {
    environment.push_back("VCSTORE_HOME=" + home_);
    environment.push_back("VCSTORE_TIME_SCALE=0.01");
    // Set before the login is tried, so that TearDown shuts the server down even when the login
    // fails.
    started_ = true;
    ASSERT_EQ(wqrpc_test::start_logged_on(server_, connection_, xid_, login, {}, environment), "");
  }

  RpcReply call(uint32_t procedure, const std::string& args) {
    RpcReply reply;
    // The streamed text is evaluated only when the expectation fails, so the wait for the server's
    // exit costs a passing call nothing. EXPECT is used because ASSERT cannot stand in a function
    // that returns a value.
    EXPECT_TRUE(connection_.call(++xid_, procedure, args, reply))
        << server_.standard_error()
        << (server_.wait_exit(1000) ? "exited " + std::to_string(server_.exit_code()) : "")
        << server_.log_text();
    EXPECT_EQ(reply.accept_stat, wqrpc_test::SUCCESS);
    return reply;
  }

  // An object of a repository by name (marshal kind 6): the tag in the canonical form and the name.
  static std::string named(int32_t type, const std::string& tag, const std::string& name) {
    // Tags are written with a forward slash here ("/files"), unlike the selectors for the store's
    // own lookups, which use a backslash.
    return XdrWriter().i32(type).i32(6).string(tag).string(name).bytes();
  }
  // An object by its repository's replica oid and its database id (marshal kind 7).
  static std::string by_dbid(int32_t type, const std::string& selector) {
    // The object is looked up in this process, not through the server, so the target is known to
    // exist before the call under test is made.
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0;
    int mtype = 0;
    EXPECT_EQ(
        vob_resolve_general(selector.c_str(), 0, nullptr, 0, &vob, &dbid, 0, &mtype, nullptr, 0, nullptr), 0)
        << selector;
    tbs_oid_t replica = TBS_OID_NULL;
    EXPECT_EQ(vob_ob_get_replica_oid(vob, &replica), 0);
    return XdrWriter()
        .i32(type)
        .i32(7)
        .raw(wqrpc_test::oid_words(replica))
        .u32(static_cast<uint32_t>(dbid))
        .u32(0)
        .bytes();
  }
  // The wire form of a repository object, for comparison with a reply.
  static VobObject object_of(const std::string& selector) {
    // Yields the same pair of oid bytes and dbid that read_vob_object takes from a reply, so the
    // two can be compared directly.
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0;
    int mtype = 0;
    EXPECT_EQ(
        vob_resolve_general(selector.c_str(), 0, nullptr, 0, &vob, &dbid, 0, &mtype, nullptr, 0, nullptr), 0)
        << selector;
    tbs_oid_t replica = TBS_OID_NULL;
    EXPECT_EQ(vob_ob_get_replica_oid(vob, &replica), 0);
    return {wqrpc_test::oid_words(replica), static_cast<uint32_t>(dbid)};
  }
  // Takes the bare name: "act_a" becomes the selector activity:act_a@\filespvob, which is looked
  // up in the project repository.
  static VobObject activity(const std::string& name) {
    SUM_Vob vob;
    EXPECT_EQ(SUM_Vob::construct_from_pname_or_tag("\\filespvob", 0, vob), 0);
    SUM_Activity a;
    EXPECT_EQ(SUM_Activity::construct_from_selector(("activity:" + name + "@\\filespvob").c_str(), vob, 0, a),
              0)
        << name;
    tbs_oid_t replica = TBS_OID_NULL;
    EXPECT_EQ(vob_ob_get_replica_oid(a.vob(), &replica), 0);
    return {wqrpc_test::oid_words(replica), static_cast<uint32_t>(a.dbid())};
  }
  // A view-resident file by the file-system handle resolve_pathname answers for it (marshal kind 9).
  std::string view_file_target(const std::string& view, const std::string& path) {
    const std::string results =
        call(kResolvePathname, XdrWriter().u32(0).u32(0).string(view).string(path).boolean(false).bytes())
            .results;
    XdrReader in(results);
    EXPECT_EQ(in.u32(), 0u) << path;
    EXPECT_EQ(in.i32(), 1) << path << " is a file";
    // The handle starts at byte 8, after the success word and the type word of four bytes each.
    // The size check makes sure that substr gets a full 56 bytes and that more of the reply
    // follows.
    constexpr size_t kHandleBytes = 56;
    EXPECT_GE(results.size(), 8 + kHandleBytes + 32);
    return XdrWriter().i32(11).i32(9).raw(results.substr(8, kHandleBytes)).bytes();
  }

  // compare_baselines: a first call, or one that continues the comparison of a handle.
  Page compare(int32_t max_items, int32_t mask, const std::string& first, const std::string& second) {
    // The false after max_items marks a first call: the mask and the two sides follow it. A
    // continuing call has true there and sends the handle instead.
    return read_page(
        call(kCompareBaselines,
             XdrWriter().u32(0).i32(max_items).boolean(false).i32(mask).raw(first).raw(second).bytes())
            .results,
        mask);
  }
  // The mask is not sent, because the comparison keeps the one from its first call. It is a
  // parameter here so that read_page knows the form of the reply.
  Page resume(int32_t max_items, const std::string& handle, int32_t mask) {
    return read_page(
        call(kCompareBaselines, XdrWriter().u32(0).i32(max_items).boolean(true).string(handle).bytes())
            .results,
        mask);
  }

  std::unique_ptr<wqrpc_test::SiteHomeCopy> site_home_;
  std::string folder_, home_;
  ServerProcess server_;
  bool started_ = false;
  RpcConnection connection_;
  // Raised before each call. The trigger test draws on the same counter for its second connection,
  // so the calls made there and through call() have different numbers.
  uint32_t xid_ = 0;
};

// The error reply of a refused call: TRUE and the exception, nothing after.
struct Refusal {
  bool refused = false;
  int32_t reason = 0;
  std::string message;
};

// A successful reply is no test failure here; it comes back with refused false and the caller
// decides. A reply that claims to be an error but is badly formed does fail the test.
Refusal refusal_of(const std::string& results) {
  const wqrpc_test::ErrorReply e = wqrpc_test::read_error_reply(results);
  EXPECT_TRUE(!e.is_error || e.well_formed) << e.message;
  return {e.is_error, e.reason, e.message};
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Merges the pages into one set. Together with the checks of the page sizes this shows that no
// activity was listed twice.
std::set<VobObject> activities_of(const std::vector<Page>& pages) {
  std::set<VobObject> out;
  for (const Page& p : pages)
    for (const ActivityEntry& e : p.activities) out.insert(e.activity);
  return out;
}

// The label types on a version, by name.
std::vector<std::string> labels_on(const std::string& selector) {
  vob_vob_h_t vob = nullptr;
  vob_dbid_t dbid = 0;
  int mtype = 0;
  EXPECT_EQ(vob_resolve_general(selector.c_str(), 0, nullptr, 0, &vob, &dbid, 0, &mtype, nullptr, 0, nullptr),
            0)
      << selector;
  stg_area_t area = stg_create_area(0);
  vob_dbid_t* types = nullptr;
  int count = 0;
  const int listed = cmd_utl_get_labels(vob, dbid, 0, area, &types, &count);
  EXPECT_TRUE(listed == 0 || listed == 1052) << listed;  // 1052: no labels
  // When nothing was listed the loop must not run, whatever the call left in count.
  if (listed != 0) count = 0;
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    char name[256];
    if (vob_obj_get_name(vob, types[i], sizeof name, name) == 0) names.push_back(name);
  }
  // The list of types was allocated with this area, so the area is deleted after the names have
  // been copied out of it.
  stg_delete_area(area);
  // Sorted, so the expected lists in the tests are written in alphabetical order, GOOD before OLD.
  std::sort(names.begin(), names.end());
  return names;
}

// Has no expectation of its own, since a selector that no longer resolves is a valid answer after
// a deletion.
bool resolves(const std::string& selector) {
  vob_vob_h_t vob = nullptr;
  vob_dbid_t dbid = 0;
  int mtype = 0;
  return vob_resolve_general(selector.c_str(), 0, nullptr, 0, &vob, &dbid, 0, &mtype, nullptr, 0, nullptr) ==
         0;
}

// Takes the store's mtype numbers: the destroy test asks with 20 for label types, 16 for hyperlink
// types and 14 for branch types, where the wire targets use 25, 23 and 17.
bool type_exists(int mtype, const char* name) {
  vob_vob_h_t vob = nullptr;
  EXPECT_EQ(vob_ob_tag_to_vobh("\\files", &vob), 0);
  vob_dbid_t type = 0;
  return vob_type_lookup(vob, mtype, name, &type) == 0;
}

// The view's current activity; the null object when it has none.
VobObject current_activity(const char* view_tag) {
  SUM_View view;
  EXPECT_EQ(SUM_View::construct_from_tag(view_tag, view), 0);
  SUM_Activity a;
  // A view without an activity may answer with a failure code or with a null object; both become
  // the empty VobObject.
  if (view.current_activity(a) != 0 || a.is_null()) return {};
  tbs_oid_t replica = TBS_OID_NULL;
  EXPECT_EQ(vob_ob_get_replica_oid(a.vob(), &replica), 0);
  return {wqrpc_test::oid_words(replica), static_cast<uint32_t>(a.dbid())};
}

// Holds the marshalled sides of the comparisons. Set against the initial baseline, BL1 and the
// stream each differ by three activities with five versions in total, from which the expected page
// sizes follow.
class CompareBaselinesOverTheWire : public ChangeProceduresOverTheWire {
 protected:
  const std::string initial_ = named(kBaselineType, "/filespvob", "files_INITIAL");
  const std::string bl1_ = named(kBaselineType, "/filespvob", "BL1");
  const std::string bl2_ = named(kBaselineType, "/filespvob", "BL2");
  const std::string stream_ = named(kStreamType, "/filespvob", "P_Integration");
};

TEST_F(CompareBaselinesOverTheWire, ActivitiesComeInPagesUntilTheHandleIsEmpty) {
  start_as("alice");
  const std::set<VobObject> all = {activity("act_a"), activity("act_b"), activity("act_c")};
  // The page size counts activities under both masks, so three activities at two a page give 2 and
  // then 1, with or without their versions.
  for (int32_t mask : {0x1, 0x11}) {
    SCOPED_TRACE(mask);
    const Page first = compare(2, mask, initial_, bl1_);
    ASSERT_FALSE(first.failed) << first.exception.message;
    EXPECT_TRUE(first.at_end);
    EXPECT_EQ(first.activities.size(), 2u);
    // One activity is still to come, so the handle must be a real one; an empty handle here would
    // end the listing too early.
    ASSERT_EQ(first.handle.size(), 16u);
    const Page second = resume(2, first.handle, mask);
    ASSERT_FALSE(second.failed) << second.exception.message;
    EXPECT_TRUE(second.at_end);
    EXPECT_EQ(second.activities.size(), 1u);
    EXPECT_EQ(second.handle, "") << "the comparison is complete";
    EXPECT_EQ(activities_of({first, second}), all);
    for (const Page* page : {&first, &second}) {
      for (const ActivityEntry& e : page->activities) {
        EXPECT_EQ(e.kind, 1) << "selected by the second side alone (kind 2 on the wire as 1)";
        if (!(mask & 0x10)) {
          EXPECT_TRUE(e.versions.empty());
          continue;
        }
        // Every activity carries its whole version list, whatever the page size.
        std::set<VobObject> versions;
        for (const VersionItem& v : e.versions) {
          EXPECT_FALSE(v.error);
          EXPECT_EQ(v.type, kFileVersionType);
          versions.insert(v.version);
        }
        // act_c has three versions, more than the page size of 2, and still arrives with its full
        // list in one entry.
        if (e.activity == activity("act_c")) {
          EXPECT_EQ(versions, (std::set<VobObject>{object_of("\\files\\c.txt^^/trunk/1"),
                                                   object_of("\\files\\d.txt^^/trunk/1"),
                                                   object_of("\\files\\e.txt^^/trunk/1")}));
        } else if (e.activity == activity("act_a")) {
          EXPECT_EQ(versions, (std::set<VobObject>{object_of("\\files\\a.txt^^/trunk/2")}));
        }
      }
    }
    // The item went with the last page: its handle names nothing any more.
    const Page again = resume(2, first.handle, mask);
    // The reply is the same refusal, reason 40, that a handle which never existed gets.
    EXPECT_TRUE(again.failed);
    EXPECT_EQ(again.exception.reason, 40);
  }
}

// With mask 0x10 the page size counts versions. act_c has three, more than fit in a page of two,
// so wherever it comes in the order its versions are split between pages.
TEST_F(CompareBaselinesOverTheWire, VersionListingContinuesWithinAnActivity) {
  start_as("alice");
  std::vector<Page> pages{compare(2, 0x10, initial_, bl1_)};
  // The limit of ten pages ends the loop if the server keeps handing out a handle, so the test
  // then fails on the page count instead of hanging.
  while (!pages.back().failed && !pages.back().handle.empty() && pages.size() < 10)
    pages.push_back(resume(2, pages.back().handle, 0x10));
  ASSERT_EQ(pages.size(), 3u);
  std::vector<size_t> sizes;
  std::set<VobObject> versions;
  for (const Page& p : pages) {
    ASSERT_FALSE(p.failed) << p.exception.message;
    EXPECT_TRUE(p.at_end);
    sizes.push_back(p.versions.size());
    for (const VersionItem& v : p.versions) {
      EXPECT_FALSE(v.error);
      EXPECT_EQ(v.type, kFileVersionType);
      versions.insert(v.version);
    }
  }
  // Five versions at two a page: 2, 2 and 1. As the set below also holds five, no version was sent
  // twice or left out.
  EXPECT_EQ(sizes, (std::vector<size_t>{2, 2, 1}));
  EXPECT_EQ(versions,
            (std::set<VobObject>{object_of("\\files\\a.txt^^/trunk/2"), object_of("\\files\\b.txt^^/trunk/1"),
                                 object_of("\\files\\c.txt^^/trunk/1"), object_of("\\files\\d.txt^^/trunk/1"),
                                 object_of("\\files\\e.txt^^/trunk/1")}));
}

TEST_F(CompareBaselinesOverTheWire, StreamsAndIdenticalConfigurations) {
  start_as("alice");
  // A stream against the initial baseline: its activities are selected by the first side alone.
  const Page stream_first = compare(10, 0x1, stream_, initial_);
  ASSERT_FALSE(stream_first.failed) << stream_first.exception.message;
  EXPECT_EQ(activities_of({stream_first}),
            (std::set<VobObject>{activity("act_a"), activity("act_b"), activity("act_c")}));
  // The mirror image of the paging test: there the activities belong to the second side and have
  // kind 1, here to the first side and have kind 0.
  for (const ActivityEntry& e : stream_first.activities) EXPECT_EQ(e.kind, 0);
  // Three activities fit into a page of ten, so the first reply is also the last one and carries
  // no handle.
  EXPECT_EQ(stream_first.handle, "");
  // Configurations that select the same versions: the empty listing of each mode and the empty handle.
  struct Case {
    const char* what;
    std::string first, second;
    int32_t mask;
  } cases[] = {
      {"two baselines, activities", bl1_, bl2_, 0x1},
      {"two baselines, versions", bl1_, bl2_, 0x10},
      {"two baselines, both", bl1_, bl2_, 0x11},
      {"two baselines, nothing listed", bl1_, bl2_, 0},
      {"a baseline and itself", bl1_, bl1_, 0x11},
      {"the stream and its latest baseline", stream_, bl2_, 0x1},
  };
  // Mask 0 with equal sides ends at once with the empty handle. With differences present the same
  // mask returns a real handle, as the next test shows.
  for (const Case& c : cases) {
    const Page p = compare(2, c.mask, c.first, c.second);
    EXPECT_FALSE(p.failed) << c.what << ": " << p.exception.message;
    EXPECT_TRUE(p.activities.empty() && p.versions.empty()) << c.what;
    EXPECT_EQ(p.handle, "") << c.what;
    EXPECT_TRUE(p.at_end) << c.what;
  }
}

TEST_F(CompareBaselinesOverTheWire, RefusalsLeaveTheComparisonUsable) {
  start_as("alice");
  // With nothing listed the differences stay and the handle comes back each time.
  const Page unlisted = compare(2, 0, initial_, bl1_);
  ASSERT_FALSE(unlisted.failed) << unlisted.exception.message;
  // Kept aside until the end of the test, where it is freed through delete_state instead of being
  // read to its end.
  ASSERT_EQ(unlisted.handle.size(), 16u);
  const Page pending = compare(1, 0x1, initial_, bl1_);
  // One of the three activities has been delivered, so two are left for the calls that follow the
  // refusals.
  ASSERT_EQ(pending.handle.size(), 16u);
  // Arguments that cannot be served, such as a bad page size or an unknown handle, have reason 40;
  // a baseline that the store cannot find has reason 53.
  struct Case {
    const char* what;
    std::string arguments;
    int32_t reason;
  } cases[] = {
      {"max_items 0", XdrWriter().u32(0).i32(0).boolean(false).i32(1).raw(initial_).raw(bl1_).bytes(), 40},
      {"max_items -1", XdrWriter().u32(0).i32(-1).boolean(false).i32(1).raw(initial_).raw(bl1_).bytes(), 40},
      {"max_items 0 on a resumed call",
       XdrWriter().u32(0).i32(0).boolean(true).string(pending.handle).bytes(), 40},
      {"a handle no comparison holds",
       XdrWriter().u32(0).i32(2).boolean(true).string(std::string(16, '\x11')).bytes(), 40},
      {"the empty handle", XdrWriter().u32(0).i32(2).boolean(true).string(std::string(4, '\0')).bytes(), 40},
      {"a baseline that does not exist",
       XdrWriter()
           .u32(0)
           .i32(2)
           .boolean(false)
           .i32(1)
           .raw(initial_)
           .raw(named(kBaselineType, "/filespvob", "NOPE"))
           .bytes(),
       53},
  };
  for (const Case& c : cases) {
    const Refusal r = refusal_of(call(kCompareBaselines, c.arguments).results);
    EXPECT_TRUE(r.refused) << c.what;
    EXPECT_EQ(r.reason, c.reason) << c.what << ": " << r.message;
  }
  // The refused resumption consumed nothing: the comparison goes on from where it was, in pages of the size
  // its first call asked for.
  const Page next = resume(5, pending.handle, 0x1);
  ASSERT_FALSE(next.failed) << next.exception.message;
  // Asks for five but gets one, because the page size of the first call stays in force. The second
  // of the three activities arrives here and the third in the next call.
  EXPECT_EQ(next.activities.size(), 1u);
  EXPECT_EQ(next.handle, pending.handle);
  const Page last = resume(5, pending.handle, 0x1);
  EXPECT_EQ(last.activities.size(), 1u);
  EXPECT_EQ(last.handle, "");
  // Three pages of one activity each add up to the full set, so the refused calls in between
  // neither skipped nor repeated one.
  EXPECT_EQ(activities_of({pending, next, last}),
            (std::set<VobObject>{activity("act_a"), activity("act_b"), activity("act_c")}));
  // delete_state frees the comparison the client gave up; its handle then names nothing.
  XdrReader freed(
      call(wqrpc_test::kDeleteState, XdrWriter().u32(0).i32(1).string(unlisted.handle).bytes()).results);
  // The first word says that the call succeeded, the second is the result for the one handle sent.
  EXPECT_EQ(freed.u32(), 0u);
  EXPECT_EQ(freed.u32(), 0u) << "the handle named an item";
  EXPECT_TRUE(freed.at_end());
  EXPECT_EQ(resume(2, unlisted.handle, 0).exception.reason, 40);
}

TEST_F(ChangeProceduresOverTheWire, DestroyRemovesTheTargetOrSaysWhyNot) {
  // The repositories, the component and the folder of the fixture belong to admin, so the refusals
  // below come from the state of the objects and not from ownership.
  start_as("admin");
  // The targets are marshalled while the array is built, before the first deletion, so by_dbid can
  // still look up each element. The cases then run one after another on the same site.
  struct Case {
    const char* what;
    std::string target;
    bool ok;
    int32_t reason;
  } cases[] = {
      {"a hyperlink: no such removal", named(24, "/files", "Note@1"), false, 71},
      {"a label type with a label", named(25, "/files", "OLD"), true, 0},
      {"a hyperlink type with a hyperlink", named(23, "/files", "Note"), true, 0},
      {"a branch type", named(17, "/files", "spare"), true, 0},
      {"a file element no change set or baseline names", by_dbid(kFileElementType, "\\other\\loose.txt"),
       true, 0},
      {"a file element a change set and the baselines name", by_dbid(kFileElementType, "\\files\\c.txt"),
       false, 71},
      {"a file element only the baselines name", by_dbid(kFileElementType, "\\files\\gone.txt"), false, 71},
      {"an activity without a change set", named(kActivityType, "/filespvob", "spare"), true, 0},
      {"an activity with a change set", named(kActivityType, "/filespvob", "act_a"), false, 71},
      {"a component a project uses", named(9, "/filespvob", "files"), false, 71},
      {"a component nothing uses", named(9, "/filespvob", "spare_comp"), true, 0},
      {"an empty folder", named(13, "/filespvob", "Empty"), true, 0},
  };
  for (const Case& c : cases) {
    const std::string results =
        call(kDestroy, XdrWriter().u32(0).raw(c.target).string("cleaning up").bytes()).results;
    const Refusal r = refusal_of(results);
    EXPECT_EQ(r.refused, !c.ok) << c.what << ": " << r.message;
    if (c.ok) {
      // Success is a single zero word with nothing behind it, the form of a reply without a
      // result.
      EXPECT_EQ(results, XdrWriter().u32(0).bytes()) << c.what;
    } else {
      EXPECT_EQ(r.reason, c.reason) << c.what;
      // The quotes are empty because the handler passes no argument to the message; the reason
      // carries what kind of failure it was.
      EXPECT_TRUE(contains(r.message, "TXLSV0613E Destroy failed: ''")) << c.what << ": " << r.message;
    }
  }
  // The replies alone do not prove a deletion, so the store is asked as well: what was reported
  // destroyed must be gone, and what was refused must still be there.
  EXPECT_FALSE(type_exists(20, "OLD"));
  EXPECT_TRUE(type_exists(20, "GOOD"));
  EXPECT_FALSE(type_exists(16, "Note"));
  EXPECT_FALSE(type_exists(14, "spare"));
  EXPECT_FALSE(resolves("\\other\\loose.txt"));
  EXPECT_TRUE(resolves("\\files\\gone.txt^^/trunk/1")) << "the version BL1 selects";
  EXPECT_TRUE(resolves("\\files\\a.txt"));
  EXPECT_TRUE(resolves("\\files\\c.txt^^/trunk/1")) << "the version act_c's change set names";
  // OLD was attached to this version. Deleting the label type took the label away but left the
  // version in place.
  EXPECT_EQ(labels_on("\\files\\a.txt^^/trunk/1"), std::vector<std::string>{});
  EXPECT_FALSE(resolves("activity:spare@\\filespvob"));
  EXPECT_TRUE(resolves("activity:act_a@\\filespvob"));
  EXPECT_FALSE(resolves("component:spare_comp@\\filespvob"));
  EXPECT_TRUE(resolves("component:files@\\filespvob"));
  EXPECT_FALSE(resolves("folder:Empty@\\filespvob"));
}

// The three flags follow the order in which the handler reads them: replace, recurse, follow. Just
// the first is varied by the tests.
std::string make_label_args(const std::string& target, const std::string& view_tag, const std::string& type,
                            bool replace) {
  return XdrWriter()
      .u32(0)
      .raw(target)
      .string(view_tag)
      .string(type)
      .boolean(replace)
      .boolean(false)
      .boolean(false)
      .string("labelled")
      .bytes();
}

// Two flags instead of three: removing has no replace flag, so recurse comes first. A third
// boolean would shift the comment that follows and make the arguments unreadable.
std::string remove_label_args(const std::string& target, const std::string& view_tag,
                              const std::string& type) {
  return XdrWriter()
      .u32(0)
      .raw(target)
      .string(view_tag)
      .string(type)
      .boolean(false)
      .boolean(false)
      .string("")
      .bytes();
}

// The label type's "ask" trigger puts its question before the label is made: make_label is answered with
// the interaction request (reason 38), and the answer brought by make_label_resume on a second connection
// decides; make_label's own reply then goes to that connection. Only a "Message" makes the label.
TEST_F(ChangeProceduresOverTheWire, MakeLabelWaitsForTheAnswerToItsTriggersQuestion) {
  {
    // The trigger type is made before the server starts, so it is on the site from the server's
    // first call. The inner block releases the lock before the login begins.
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    vcstore::VobRecord files;
    ASSERT_TRUE(vcstore::find_vob_by_tag("\\files", files));
    vcstore::make_trigger_type(files, "ASK_LABEL", VOB_TRTYPE_ON_MKLABEL, VOB_TRTYPE_PRE, VOB_TRTYPE_ASK,
                               "Label it?");
  }
  start_as("alice");
  // The call of the first connection has already been answered with the question, so the rest of
  // it is played over this one.
  RpcConnection second;
  ASSERT_TRUE(second.connect_to("127.0.0.1", server_.port()));
  const std::string a1 = by_dbid(kFileVersionType, "\\files\\a.txt^^/trunk/1");
  struct Case {
    const char* type;
    bool labelled;
  };
  // The refusing answer goes first because it leaves the version unlabelled; the second round then
  // starts from the same state. In the other order GOOD would already be there.
  for (const Case& c : {Case{"Error", false}, Case{"Message", true}}) {
    SCOPED_TRACE(c.type);
    const Refusal asked =
        refusal_of(call(kMakeLabel, make_label_args(a1, "alice_files", "GOOD", false)).results);
    ASSERT_TRUE(asked.refused);
    EXPECT_EQ(asked.reason, wqrpc_test::kInteractionReason);
    const wqrpc_test::Question q = wqrpc_test::read_question(asked.message);
    ASSERT_FALSE(q.elements.empty()) << asked.message;
    EXPECT_EQ(q.value("MsgProtocol"), "VcsTrigger");
    EXPECT_EQ(q.value("Question"), "Label it?");
    // The resume key stands last in the question; the answer built from that question goes to
    // make_label_resume.
    EXPECT_EQ(q.elements.back().first, "TAVRPC_RESUME_KEY");

    RpcReply rest;
    ASSERT_TRUE(second.call(++xid_, kMakeLabelResume,
                            wqrpc_test::resume_arguments(wqrpc_test::answer_to(q, c.type)), rest));
    if (c.labelled) {
      // The empty reply is that of make_label, although it arrives as the answer to
      // make_label_resume.
      EXPECT_EQ(rest.results, XdrWriter().u32(0).bytes());
      EXPECT_EQ(labels_on("\\files\\a.txt^^/trunk/1"), (std::vector<std::string>{"GOOD", "OLD"}));
    } else {
      const Refusal r = refusal_of(rest.results);
      EXPECT_TRUE(r.refused);
      // The resumed call fails like any other label failure, with the message of make_label and
      // the name of the trigger in the text.
      EXPECT_EQ(r.reason, 71);
      EXPECT_TRUE(contains(r.message, "TXLSV0630E Make label failed")) << r.message;
      EXPECT_TRUE(contains(r.message, "Trigger \"ASK_LABEL\"")) << r.message;
      EXPECT_EQ(labels_on("\\files\\a.txt^^/trunk/1"), std::vector<std::string>{"OLD"});
    }
  }
}

// The steps build on each other: GOOD goes on the first version, is refused on the second, is
// moved there with the replace flag and is finally removed. A step that is left out changes what
// the later ones find.
TEST_F(ChangeProceduresOverTheWire, LabelsAreMadeMovedAndRemoved) {
  start_as("alice");
  const std::string a1 = by_dbid(kFileVersionType, "\\files\\a.txt^^/trunk/1");
  const std::string a2 = by_dbid(kFileVersionType, "\\files\\a.txt^^/trunk/2");
  const std::string empty_reply = XdrWriter().u32(0).bytes();
  const std::vector<std::string> good{"GOOD"}, none{};

  EXPECT_EQ(call(kMakeLabel, make_label_args(a1, "alice_files", "GOOD", false)).results, empty_reply);
  // OLD comes from the fixture and must survive, since replacing concerns one label type and not
  // the other labels of a version.
  EXPECT_EQ(labels_on("\\files\\a.txt^^/trunk/1"), (std::vector<std::string>{"GOOD", "OLD"}));
  // The element carries the label on another version: moving it needs the first flag.
  Refusal r = refusal_of(call(kMakeLabel, make_label_args(a2, "alice_files", "GOOD", false)).results);
  EXPECT_TRUE(r.refused);
  EXPECT_EQ(r.reason, 71);
  EXPECT_TRUE(contains(r.message, "TXLSV0630E Make label failed: ''")) << r.message;
  EXPECT_EQ(call(kMakeLabel, make_label_args(a2, "alice_files", "GOOD", true)).results, empty_reply);
  EXPECT_EQ(labels_on("\\files\\a.txt^^/trunk/2"), good);
  // A move takes the label off the earlier version: GOOD is gone from here, while OLD is
  // untouched.
  EXPECT_EQ(labels_on("\\files\\a.txt^^/trunk/1"), std::vector<std::string>{"OLD"});

  // A view-resident file needs no view tag: the label goes on the version the view shows.
  EXPECT_EQ(
      call(kMakeLabel, make_label_args(view_file_target("alice_files", "files/b.txt"), "", "GOOD", false))
          .results,
      empty_reply);
  EXPECT_EQ(labels_on("\\files\\b.txt^^/trunk/1"), good);
  // The handle is fetched again for this call, and the empty view tag shows that removing works by
  // the file's own path too.
  EXPECT_EQ(call(kRemoveLabel, remove_label_args(view_file_target("alice_files", "files/b.txt"), "", "GOOD"))
                .results,
            empty_reply);
  EXPECT_EQ(labels_on("\\files\\b.txt^^/trunk/1"), none);

  EXPECT_EQ(call(kRemoveLabel, remove_label_args(a2, "alice_files", "GOOD")).results, empty_reply);
  EXPECT_EQ(labels_on("\\files\\a.txt^^/trunk/2"), none);
  // A label that is not there: by the library's status (not found).
  r = refusal_of(call(kRemoveLabel, remove_label_args(a2, "alice_files", "GOOD")).results);
  // The status of the library decides the reason: 53 for a label that is not found, where the
  // refused move above had 71.
  EXPECT_EQ(r.reason, 53);
  EXPECT_TRUE(contains(r.message, "TXLSV0634E Remove label failed: ''")) << r.message;
}

TEST_F(ChangeProceduresOverTheWire, LabelRequestsWithoutWhatTheCommandNeedsAreRefusedFirst) {
  start_as("alice");
  const std::string version = by_dbid(kFileVersionType, "\\files\\c.txt^^/trunk/1");
  const std::string element = by_dbid(kFileElementType, "\\files\\c.txt");
  struct Case {
    const char* what;
    uint32_t procedure;
    std::string arguments;
    const char* message;
    // 71 is the reason for requests that the handler refuses itself; the cases where a library
    // lookup finds nothing override it with 53.
    int32_t reason = 71;
  } cases[] = {
      {"make: no label type", kMakeLabel, make_label_args(version, "alice_files", "", false),
       "TXLSV0633E Make label failed, missing labeltype name."},
      {"make: a version without view tag", kMakeLabel, make_label_args(version, "", "GOOD", false),
       "TXLSV0640E Make label failed, missing view tag name."},
      {"make: an element has no path for the command", kMakeLabel,
       make_label_args(element, "alice_files", "GOOD", false),
       "TXLSV0630E Make label failed: 'target type 21 has no pathname'"},
      {"make: a label type the repository lacks", kMakeLabel,
       make_label_args(version, "alice_files", "NOPE", false), "TXLSV0630E Make label failed: ''", 53},
      {"make: a view that does not exist", kMakeLabel, make_label_args(version, "nobody", "GOOD", false),
       "TXLSV0630E Make label failed: ''", 53},
      {"remove: no label type", kRemoveLabel, remove_label_args(version, "alice_files", ""),
       "TXLSV0635E Remove label failed, missing labeltype name."},
      {"remove: a version without view tag", kRemoveLabel, remove_label_args(version, "", "GOOD"),
       "TXLSV0641E Remove label failed, missing view tag name."},
      {"remove: an element has no path for the command", kRemoveLabel,
       remove_label_args(element, "alice_files", "GOOD"),
       "TXLSV0634E Remove label failed: 'target type 21 has no pathname'"},
  };
  // A filled '%s' shows that label_path refused the target, while empty quotes show that a library
  // call failed.
  for (const Case& c : cases) {
    const Refusal r = refusal_of(call(c.procedure, c.arguments).results);
    EXPECT_TRUE(r.refused) << c.what;
    EXPECT_EQ(r.reason, c.reason) << c.what;
    EXPECT_TRUE(contains(r.message, c.message)) << c.what << ": " << r.message;
  }
  // None of the refused requests left a label behind on the version that they named.
  EXPECT_EQ(labels_on("\\files\\c.txt^^/trunk/1"), std::vector<std::string>{});
}

TEST_F(ChangeProceduresOverTheWire, MergeArrowsJoinVersionsOfOneRepository) {
  start_as("alice");
  const std::string from = by_dbid(kFileVersionType, "\\files\\a.txt^^/trunk/1");
  const std::string to = by_dbid(kFileVersionType, "\\files\\b.txt^^/trunk/1");
  const std::string empty_reply = XdrWriter().u32(0).bytes();
  EXPECT_EQ(call(kMakeMergeArrow, XdrWriter().u32(0).raw(from).raw(to).bytes()).results, empty_reply);
  // The arrow is there once, however often it is asked for.
  EXPECT_EQ(call(kMakeMergeArrow, XdrWriter().u32(0).raw(from).raw(to).bytes()).results, empty_reply);
  vob_vob_h_t vob = nullptr;
  ASSERT_EQ(vob_ob_tag_to_vobh("\\files", &vob), 0);
  const VobObject a1 = object_of("\\files\\a.txt^^/trunk/1"), b1 = object_of("\\files\\b.txt^^/trunk/1");
  vob_dbid_t merge = 0;
  // The reply has no content, so the arrow is looked up in the store by the ids of its two ends.
  EXPECT_EQ(vob_ver_find_merge(vob, a1.dbid, b1.dbid, &merge), 0);
  SUM_Version version(vob, b1.dbid);
  std::vector<SUM_VobObject> sources;
  ASSERT_EQ(version.hyperlinked_objects(13, 0, sources), 0);
  // One source after two identical requests: the repeated call was accepted without making a
  // second arrow.
  EXPECT_EQ(sources.size(), 1u);

  // The two cases are stopped at different places. The foreign version fails the handler's
  // comparison of replica ids; the version joined to itself passes it and is refused by the
  // library.
  struct Case {
    const char* what;
    std::string from, to;
  } cases[] = {
      // An id means something only in its own repository.
      {"a version of another repository", by_dbid(kFileVersionType, "\\other\\x.txt^^/trunk/1"), to},
      {"a version to itself", to, to},
  };
  for (const Case& c : cases) {
    const Refusal r =
        refusal_of(call(kMakeMergeArrow, XdrWriter().u32(0).raw(c.from).raw(c.to).bytes()).results);
    EXPECT_TRUE(r.refused) << c.what;
    EXPECT_EQ(r.reason, 71) << c.what;
    EXPECT_TRUE(contains(r.message, "TXLSV0839E Creation of merge arrow failed: ''."))
        << c.what << ": " << r.message;
  }
}

// The view goes by its tag, and the true after it says that a version-control activity follows,
// not the three parts of a change-request record.
std::string bind_args(const std::string& view_tag, const std::string& activity_target, bool keep) {
  return XdrWriter()
      .u32(0)
      .i32(kViewType)
      .i32(2)
      .string(view_tag)
      .boolean(true)
      .raw(activity_target)
      .boolean(keep)
      .bytes();
}

TEST_F(ChangeProceduresOverTheWire, BindActivityAnswersTheBoundActivityAndKeepsTheViewAsAsked) {
  start_as("alice");
  // The order counts: the first case leaves alice_int on act_b, so the second must return to act_b
  // and not to act_a, which the fixture had set. The third uses a view that starts without an
  // activity.
  struct Case {
    const char* what;
    const char* view;
    const char* activity;
    bool keep;
    VobObject after;  // the view's current activity afterwards
  } cases[] = {
      {"kept", "alice_int", "act_b", true, activity("act_b")},
      {"put back to the earlier activity", "alice_int", "act_c", false, activity("act_b")},
      {"put back to none", "alice_bare", "act_a", false, VobObject{}},
  };
  for (const Case& c : cases) {
    const std::string results =
        call(kBindActivity, bind_args(c.view, named(kActivityType, "/filespvob", c.activity), c.keep))
            .results;
    XdrReader in(results);
    ASSERT_EQ(in.u32(), 0u) << c.what << ": " << wqrpc_test::read_error_reply(results).message;
    // In the cases that put the view back, the reply still names the requested activity, because
    // it is read before the restore.
    EXPECT_EQ(read_vob_object(in), activity(c.activity)) << c.what << ": the reply names the bound activity";
    EXPECT_TRUE(in.at_end() && !in.failed()) << c.what;
    EXPECT_EQ(current_activity(c.view), c.after) << c.what;
  }
  const Refusal r = refusal_of(
      call(kBindActivity, bind_args("alice_int", named(kStreamType, "/filespvob", "P_Integration"), true))
          .results);
  EXPECT_TRUE(r.refused);
  EXPECT_EQ(r.reason, 40);
  EXPECT_TRUE(contains(r.message, "Wiqmar activity expected")) << r.message;
  // The stream was refused before the bind, so the activity kept by the first case is still
  // current.
  EXPECT_EQ(current_activity("alice_int"), activity("act_b"));
}

TEST_F(ChangeProceduresOverTheWire, BindActivityReportsAViewItCouldNotPutBack) {
  // The bind is the first activity change of the process; putting the view back is the second.
  start_as("alice", {"VCSTORE_FAIL=sumcmd_setactivity@2"});
  // With keep false the procedure changes the activity twice, once to bind and once to restore.
  // The first change succeeds and the second is made to fail.
  const Refusal r = refusal_of(
      call(kBindActivity, bind_args("alice_int", named(kActivityType, "/filespvob", "act_b"), false))
          .results);
  EXPECT_TRUE(r.refused);
  EXPECT_EQ(r.reason, 71);
  EXPECT_TRUE(contains(r.message, "TXLSV0863E Error binding activity: ''")) << r.message;
  // The failure is reported but nothing is undone: the view holds act_b, not the act_a that the
  // fixture gave it.
  EXPECT_EQ(current_activity("alice_int"), activity("act_b"))
      << "the view stayed bound, and the client knows";
}

TEST_F(ChangeProceduresOverTheWire, TheTestParameterFileDelaysTheProceduresOfItsKind) {
  const std::string file = folder_ + "/timeouts.txt";
  {
    // Written and closed before the server starts, since the server gets the path of the file
    // through its environment.
    FILE* out = fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    // An over-long line is skipped whole, a key without a value reads 0.
    fprintf(out, "TIMEOUT_LARGE=3\nTIMEOUT_MEDIUM=\nBOGUS=1\n%s=5\n", std::string(300, 'X').c_str());
    fclose(out);
  }
  start_as("alice", {"DUVIRAD_TEST_PARM_FILE=" + file});
  const std::string version = by_dbid(kFileVersionType, "\\files\\c.txt^^/trunk/1");
  // make_label belongs to the medium kind, whose value is empty in the file and reads as 0. The
  // call must succeed and, as checked below, log no delay.
  EXPECT_EQ(call(kMakeLabel, make_label_args(version, "alice_files", "GOOD", false)).results,
            XdrWriter().u32(0).bytes());
  const Page page =
      compare(5, 0x1, named(kBaselineType, "/filespvob", "BL1"), named(kBaselineType, "/filespvob", "BL2"));
  EXPECT_FALSE(page.failed);
  // Removed after the first call: the values read stay in force.
  std::filesystem::remove(file);
  // The second comparison must be delayed like the first although the file is gone; together they
  // account for the two log entries counted below.
  compare(5, 0x1, named(kBaselineType, "/filespvob", "BL1"), named(kBaselineType, "/filespvob", "BL2"));
  server_.shut_down();
  // Keeps TearDown from shutting the server down a second time. It is stopped here so that its log
  // is complete when it is read.
  started_ = false;
  // The program's lines go to its own log file once the login has named it.
  std::string log = server_.log_text();
  // Collects the files whose names begin with wqrpc_; rfind with position 0 looks at the start of
  // the name alone. Their text is added to what the server had logged elsewhere.
  for (const std::string& name : wqrpc_test::folder_names(server_.folder()))
    if (name.rfind("wqrpc_", 0) == 0) log += wire::read_file(server_.folder() + "/" + name);
  size_t starts = 0;
  // Counts the occurrences by searching on from one character behind the last hit.
  for (size_t at = log.find("start (3)"); at != std::string::npos; at = log.find("start (3)", at + 1))
    ++starts;
  // Two comparisons give two delays of 3. A count of 1 would mean that the value was lost together
  // with the file.
  EXPECT_EQ(starts, 2u) << log;
  EXPECT_FALSE(contains(log, "start (0)")) << log;
  // The 5 belongs to the over-long line. Its appearance would mean that the tail of that line had
  // been taken for a setting of its own.
  EXPECT_FALSE(contains(log, "start (5)")) << log;
  EXPECT_TRUE(contains(log, "Unknown test parameter BOGUS")) << log;
}

}  // namespace
