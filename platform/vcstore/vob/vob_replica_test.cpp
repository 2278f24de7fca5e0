/*
 * Checks a sample repository that has two replicas, comparing what its metadata says with what the
 * registry says. The fixture builds the sample home, acts as alice and opens the source
 * repository; the tests draw their results from one shared area. Beyond the replicas themselves,
 * the tests resolve catalogue names, creation events, checkouts named by version id, and the
 * activity behind a version. Several tests make checkouts, and the assertions after such a step
 * depend on it, so their order matters.
 */
#include "platform/vcstore/vob/vob_replica.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/cmd/cmd_resolve_obj.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/rgy.h"
#include "platform/vcstore/site/sample_home_test_support.h"
#include "platform/vcstore/view/checkout_test_support.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_resolve.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vcstore {
namespace {

class VobReplicas : public SampleHomeTest {
 protected:
  // The base fixture comes first because the tag look-up needs a site that already holds the
  // sample. A failed ASSERT in SetUp keeps the test body from running, so the tests use sample_
  // without checking it.
  void SetUp() override {
    SampleHomeTest::SetUp();
    act_as("alice");
    area_ = stg_create_area(0);
    ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &sample_), 0);
  }
  // The area is deleted before the base fixture takes the home down. Results taken from it are
  // valid until then, so the tests release none of them one by one.
  void TearDown() override {
    stg_delete_area(area_);
    SampleHomeTest::TearDown();
  }
  // Returning a std::string copies the text out of the local buffer before that buffer goes away.
  static std::string uuid_text(const tbs_uuid_t& uuid) {
    char text[TBS_UUID_STR_SIZE];
    return tbs_uuid_to_str(&uuid, text);
  }
  // The texts of field `field` of every entry a find hands out, batch after batch; the cursor ends closed.
  static std::vector<std::string> find_by_uuid(int kind, int key, const tbs_uuid_t& uuid, int field) {
    std::vector<std::string> out;
    // A null cursor starts the find, and a null cursor after a call means there is nothing more.
    // That is why the loop tests it at the end: a test at the top would never make the first call.
    rgy_cursor_t cursor = nullptr;
    do {
      // With room for one entry per call, a find with two hits needs more than one call, so
      // continuing from the cursor is tested as well.
      rgy_entry_t entries[1];
      int count = 0;
      EXPECT_EQ(rgy_findbyuuid_entry(kind, 0, nullptr, key, &uuid, &cursor, 1, entries, &count), 0);
      for (int i = 0; i < count; ++i) {
        const char* text = nullptr;
        EXPECT_EQ(rgy_getstring_from_entry_const(entries[i], field, &text), 0);
        // A field without text adds an empty string, which keeps one element per entry. The text
        // is copied before the entry is deleted on the next line.
        out.push_back(text != nullptr ? text : "");
        rgy_delete_entry(entries[i]);
      }
    } while (cursor != nullptr);
    return out;
  }

  stg_area_t area_ = nullptr;
  vob_vob_h_t sample_ = nullptr;
};

// The sample's source repository has a second replica, kept at the west site: the registry holds a second
// VOB object entry of the family and three tags over two regions; the default region sees only its own.
TEST_F(VobReplicas, TheSampleFamilyHasTwoReplicasAndThreeTags) {
  // Starting at -1, which is neither expected answer, shows that the call really wrote its result.
  int replicated = -1;
  ASSERT_EQ(vob_ob_is_replicated(sample_, &replicated), 0);
  EXPECT_EQ(replicated, 1);
  vob_vob_h_t pvob = nullptr;
  ASSERT_EQ(vob_ob_tag_to_vobh("\\samplepvob", &pvob), 0);
  ASSERT_EQ(vob_ob_is_replicated(pvob, &replicated), 0);
  EXPECT_EQ(replicated, 0);

  vob_dbid_t* dbids = nullptr;
  char** names = nullptr;
  int count = 0;
  ASSERT_EQ(cmd_utl_get_replicas(area_, sample_, &dbids, &names, &count), 0);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(names[0], "original");
  EXPECT_STREQ(names[1], "remote");
  tbs_oid_t vob_oid;
  ASSERT_EQ(vob_ob_get_vob_oid(sample_, &vob_oid), 0);
  tbs_uuid_t family;
  // The registry find takes a uuid, so the repository's object id is converted first.
  tbs_oid_to_uuid(&vob_oid, &family);

  // The find under key 15 is given the family uuid and hits both replicas; field 16 of each entry
  // is then compared with a replica uuid.
  const std::vector<std::string> replicas = find_by_uuid(RGY_VOB_OBJECT, 15, family, 16);
  ASSERT_EQ(replicas.size(), 2u);
  tbs_uuid_t own;
  ASSERT_EQ(vob_ob_get_replica_uuid(sample_, &own), 0);
  EXPECT_EQ(replicas[0], uuid_text(own)) << "the stored replica comes first";
  // Ties the two sources together: the object id of the replica at index i in the metadata must be
  // the uuid at index i in the registry. This holds only while both list the replicas in the same
  // order.
  for (int i = 0; i < 2; ++i) {
    tbs_oid_t oid;
    ASSERT_EQ(vob_obj_get_oid(sample_, dbids[i], &oid), 0);
    char text[TBS_UUID_STR_SIZE];
    EXPECT_EQ(replicas[static_cast<size_t>(i)], tbs_oid_to_str(&oid, text));
  }
  tbs_uuid_t remote;
  // The second replica's uuid is known here only as registry text, so it is parsed back before it
  // can serve as a search key.
  ASSERT_EQ(tbs_str_to_uuid(replicas[1].c_str(), &remote), 0);
  EXPECT_EQ(find_by_uuid(RGY_VOB_OBJECT, 16, remote, 18), std::vector<std::string>{"replicated"});
  // This replica has two tags with the same text, one from each region, and the remote one has a
  // single tag, which makes three.
  EXPECT_EQ(find_by_uuid(RGY_VOB_TAG, 16, own, 1), (std::vector<std::string>{"sample", "west"}));
  EXPECT_EQ(find_by_uuid(RGY_VOB_TAG, 16, own, 10), (std::vector<std::string>{"\\sample", "\\sample"}));
  EXPECT_EQ(find_by_uuid(RGY_VOB_TAG, 16, remote, 10), std::vector<std::string>{"\\sample_remote"});

  // The replica kept elsewhere cannot be opened here.
  tbs_oid_t remote_oid;
  tbs_uuid_to_oid(&remote, &remote_oid);
  vob_vob_h_t none = nullptr;
  EXPECT_EQ(vob_ob_replica_oid_to_vobh(&remote_oid, &none), TBS_ST_NOT_FOUND);
  // A walk of the default region's tags is what it was.
  std::set<std::string> tags;
  rgy_cursor_t cursor = nullptr;
  const char* region = nullptr;
  ASSERT_EQ(rgy_get_default_region(&region), 0);
  // The walk is limited to the default region, so \sample_remote must not turn up. Collecting into
  // a set keeps the check independent of the order in which the tags come.
  do {
    rgy_entry_t entries[8];
    int n = 0;
    ASSERT_EQ(rgy_get_entry(RGY_VOB_TAG, 0, region, &cursor, 8, entries, &n), 0);
    for (int i = 0; i < n; ++i) {
      const char* tag = nullptr;
      rgy_getstring_from_entry_const(entries[i], 10, &tag);
      tags.insert(tag);
      rgy_delete_entry(entries[i]);
    }
  } while (cursor != nullptr);
  EXPECT_EQ(tags, (std::set<std::string>{"\\sample", "\\samplepvob"}));
}

TEST_F(VobReplicas, DeletedMarksInfoAndSchemaVersion) {
  vob_dbid_t* dbids = nullptr;
  char** names = nullptr;
  int count = 0;
  ASSERT_EQ(cmd_utl_get_replicas(area_, sample_, &dbids, &names, &count), 0);
  ASSERT_EQ(count, 2);
  int deleted = -1;
  EXPECT_EQ(vob_replica_is_deleted(sample_, dbids[1], &deleted), 0);
  EXPECT_EQ(deleted, 0);
  vob_dbid_t hello = 0;
  ASSERT_EQ(vob_obj_resolve(sample_, "src/hello.c", 5, &hello), 0);
  // The element is a real object of the repository but has no replica row, so the call must refuse
  // it and not report it as unmarked.
  EXPECT_EQ(vob_replica_is_deleted(sample_, hello, &deleted), TBS_ST_NOT_FOUND) << "no replica";

  // A tag and a folder path inside a view must both lead to the same replica record.
  for (const std::string& path : {std::string("\\sample"), view_root("bob_base") + "/sample/src"}) {
    cmd_utl_replica_info_t* info = nullptr;
    ASSERT_EQ(cmd_utl_get_replica_info(path.c_str(), area_, &info), 0) << path;
    tbs_oid_t replica;
    ASSERT_EQ(vob_ob_get_replica_oid(sample_, &replica), 0);
    EXPECT_TRUE(tbs_oid_eq(&info->replica_oid, &replica)) << path;
    EXPECT_EQ(info->replica, dbids[0]);
    EXPECT_STREQ(info->name, "original");
  }
  cmd_utl_replica_info_t* info = nullptr;
  // The unknown tag already fails while the repository is being looked up, so no record is made
  // and the pointer stays null.
  EXPECT_EQ(cmd_utl_get_replica_info("\\nosuch", area_, &info), TBS_ST_NOT_FOUND);
  EXPECT_EQ(info, nullptr);

  int version = 0;
  EXPECT_EQ(vob_ob_get_schema_version(sample_, &version), 0);
  EXPECT_EQ(version, VOB_SCHEMA_VERSION);
}

// The repository object and its root folder carry creation events like every other object.
TEST_F(VobReplicas, TheRepositoryAndItsRootFolderHaveCreationEvents) {
  vob_dbid_t vob_object = 0;
  ASSERT_EQ(vob_ob_get_wk_obj(sample_, VOB_WK_VOB_OBJECT, &vob_object), 0);
  vob_event_info_t event;
  ASSERT_EQ(vob_obj_find_event(sample_, vob_object, 1, area_, &event), 0);
  EXPECT_STREQ(event.comment, "A small source tree");
  EXPECT_STREQ(event.user, "admin");
  vob_dbid_t root = 0;
  // The name "." with kind 2 is the root folder in its directory element form.
  ASSERT_EQ(vob_obj_resolve(sample_, ".", 2, &root), 0);
  EXPECT_EQ(vob_obj_find_event(sample_, root, 1, area_, &event), 0);
}

TEST_F(VobReplicas, CatalogueNamesResolveWithTheirIdsAndNames) {
  const std::string root = view_root("bob_base");
  vob_dbid_t hello = 0;
  ASSERT_EQ(vob_obj_resolve(sample_, "src/hello.c", 5, &hello), 0);
  tbs_oid_t hello_oid;
  ASSERT_EQ(vob_obj_get_oid(sample_, hello, &hello_oid), 0);
  char oid_text[TBS_UUID_STR_SIZE];
  tbs_oid_to_str(&hello_oid, oid_text);
  // One row per way of writing a name. Rows with pname 1 give a bare path or nothing at all; rows
  // with pname 0 carry a prefix such as "vob:", "oid:" or "lbtype:". The same path gives kind 8 as
  // it stands and kind 5 with "^^" at its end. One id gets a path as its name when a view follows
  // the "@", but a "dbid:" name when only a tag does.
  struct Case {
    const char* title;
    std::string name;
    int pname;
    int code;
    int mtype;
    std::string named;  // the pname field, when the call succeeds
  } cases[] = {
      {"a path", root + "/sample/src/hello.c", 1, 0, 8, root + "/sample/src/hello.c"},
      {"an element", root + "\\sample\\src\\hello.c^^", 1, 0, 5, root + "/sample/src/hello.c^^"},
      {"the repository of a path", "vob:" + root + "\\sample\\src\\hello.c", 0, 0, 1, "vob:\\sample"},
      {"the repository by tag", "vob:\\sample", 0, 0, 1, "vob:\\sample"},
      {"an id in a view", std::string("oid:") + oid_text + "@" + root + "\\sample/.", 0, 0, 5,
       root + "/sample/src/hello.c"},
      {"an id by tag", std::string("oid:") + oid_text + "@\\sample", 0, 0, 5,
       "dbid:" + std::to_string(hello) + "@\\sample"},
      {"a type", "lbtype:REL1@\\sample", 0, 0, 20, "lbtype:REL1@\\sample"},
      {"an id that is none", "oid:nonsense@\\sample", 0, TBS_ST_NOT_FOUND, 0, ""},
      {"an id of no repository", std::string("oid:") + oid_text + "@\\nosuch", 0, TBS_ST_NOT_FOUND, 0, ""},
      {"a path outside the repository", "vob:/nowhere/at/all", 0, TBS_ST_NOT_FOUND, 0, ""},
      {"no name", "", 1, TBS_ST_INVALID, 0, ""},
  };
  for (const Case& c : cases) {
    cmd_catobj_t found;
    EXPECT_EQ(cmd_resolve_catobj(c.name.c_str(), c.pname, 0, 3, 0, &found), c.code) << c.title;
    // Failing rows hold fillers in mtype and named, so nothing but the status is compared for
    // them.
    if (c.code != 0) continue;
    EXPECT_EQ(found.mtype, c.mtype) << c.title;
    EXPECT_EQ(found.pname, c.named) << c.title;
    EXPECT_EQ(found.vob, sample_) << c.title;
    tbs_oid_t oid;
    ASSERT_EQ(vob_obj_get_oid(found.vob, found.dbid, &oid), 0);
    // The database id and the object id in the result must belong to the same object.
    EXPECT_TRUE(tbs_oid_eq(&oid, &found.oid)) << c.title;
  }
}

// "<branch path>/CHECKEDOUT" names the branch's checkout: the view's own where it has one, else another
// view's.
TEST_F(VobReplicas, ACheckoutIsNamedByItsVersionIdFromAnyView) {
  vob_vob_h_t vob = nullptr;
  vob_dbid_t bobs = 0;
  // Through bob's view the plain path selects a version that is checked out, as the next
  // assertions confirm. Its id is the yardstick for the rest of the test.
  ASSERT_EQ(vob_resolve_vob_obj((view_root("bob_base") + "/sample/src/Makefile").c_str(), 0, 0, &vob, &bobs),
            0);
  int checked_out = 0;
  ASSERT_EQ(vob_ver_is_checked_out(vob, bobs, &checked_out), 0);
  ASSERT_EQ(checked_out, 1);
  // At this point alice_Sample_dev has no checkout of the Makefile, so it must be given bob's.
  for (const char* view : {"bob_base", "alice_Sample_dev"}) {
    vob_dbid_t found = 0;
    EXPECT_EQ(vob_resolve_vob_obj((view_root(view) + "/sample/src/Makefile^^/trunk/CHECKEDOUT").c_str(), 0, 0,
                                  &vob, &found),
              0)
        << view;
    EXPECT_EQ(found, bobs) << view;
  }
  // From here on the branch has two checkouts, so the look-ups below show which one a view gets.
  ASSERT_EQ(checkout_path(view_root("alice_snapshot") + "/sample/src/Makefile", false), 0);
  vob_dbid_t alices = 0;
  ASSERT_EQ(
      vob_resolve_vob_obj((view_root("alice_snapshot") + "/sample/src/Makefile^^/trunk/CHECKEDOUT").c_str(),
                          0, 0, &vob, &alices),
      0);
  EXPECT_NE(alices, bobs) << "the view's own checkout comes first";
  vob_dbid_t other = 0;
  ASSERT_EQ(
      vob_resolve_vob_obj((view_root("alice_Sample_dev") + "/sample/src/Makefile^^/trunk/CHECKEDOUT").c_str(),
                          0, 0, &vob, &other),
      0);
  EXPECT_EQ(other, bobs) << "else the reserved one";
  vob_dbid_t none = 0;
  // The trunk of hello.c has no checkout, and the name must then fail; it does not fall back to a
  // checked-in version.
  EXPECT_EQ(vob_resolve_vob_obj((view_root("bob_base") + "/sample/src/hello.c^^/trunk/CHECKEDOUT").c_str(), 0,
                                0, &vob, &none),
            TBS_ST_NOT_FOUND);

  // Going from the checkout up to its element must end at the same object as looking the element
  // up by path.
  vob_dbid_t element = 0;
  EXPECT_EQ(vob_ver_get_elem(sample_, bobs, &element), 0);
  vob_dbid_t makefile = 0;
  ASSERT_EQ(vob_obj_resolve(sample_, "src/Makefile", 5, &makefile), 0);
  EXPECT_EQ(element, makefile);
}

TEST_F(VobReplicas, AVersionsActivityIsTheOneWhoseChangeSetHoldsIt) {
  SUM_Activity activity;
  vob_vob_h_t vob = nullptr;
  vob_dbid_t hello = 0;
  ASSERT_EQ(vob_resolve_vob_obj((view_root("bob_base") + "/sample/src/hello.c").c_str(), 0, 0, &vob, &hello),
            0);
  // The version bob's view selects is in no change set: the call says so by its status and leaves
  // the activity null.
  EXPECT_EQ(SUM_Version(vob, hello).activity(activity), TBS_ST_NOT_FOUND);
  EXPECT_TRUE(activity.is_null());
  // A checkout through a view with a current activity joins its change set.
  ASSERT_EQ(checkout_path(view_root("alice_Sample_dev") + "/sample/src/hello.c"), 0);
  vob_dbid_t checkout = 0;
  // The same path in alice's view now selects the checkout just made, so this id differs in
  // meaning from hello above.
  ASSERT_EQ(vob_resolve_vob_obj((view_root("alice_Sample_dev") + "/sample/src/hello.c").c_str(), 0, 0, &vob,
                                &checkout),
            0);
  ASSERT_EQ(SUM_Version(vob, checkout).activity(activity), 0);
  SUM_String title;
  ASSERT_EQ(activity.title(title), 0);
  EXPECT_STREQ(title.string(), "Fix the greeting");
}

}  // namespace
}  // namespace vcstore
