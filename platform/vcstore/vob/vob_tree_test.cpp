#include "platform/vcstore/vob/vob_tree.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/oxa/vob_oxa.h"
#include "platform/vcstore/site/sample_home_test_support.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/view/checkout_test_support.h"
#include "platform/vcstore/vob/sum/sum_type_objects.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_read_snapshot.h"
#include "platform/vcstore/vob/vob_resolve.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vcstore {
namespace {

using Batch = std::function<int(unsigned long*, int, vob_dbid_t*, int*)>;

// Every batch of a walk, each the entries one call handed out; the call that closes the cursor must carry
// none. Stops after 1000 calls.
std::vector<std::vector<vob_dbid_t>> walk(const Batch& next, int max) {
  std::vector<std::vector<vob_dbid_t>> batches;
  unsigned long cursor = 0;
  for (int calls = 0; calls < 1000; ++calls) {
    std::vector<vob_dbid_t> entries(static_cast<size_t>(max), 0);
    int count = -1;
    EXPECT_EQ(next(&cursor, max, entries.data(), &count), 0);
    if (cursor == 0) {
      EXPECT_EQ(count, 0) << "the closing call carries entries";
      return batches;
    }
    EXPECT_GT(count, 0);
    EXPECT_LE(count, max);
    entries.resize(static_cast<size_t>(count));
    batches.push_back(entries);
  }
  ADD_FAILURE() << "the cursor never closed";
  return batches;
}

class VobTree : public SampleHomeTest {
 protected:
  void SetUp() override {
    SampleHomeTest::SetUp();
    act_as("admin");
    ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &vob_), 0);
  }
  // An object by its path below the repository root, with "^^" and a version id or branch path.
  vob_dbid_t id(const std::string& name) const {
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0;
    EXPECT_EQ(vob_resolve_vob_obj(("\\sample\\" + name).c_str(), 0, 0, &vob, &dbid), 0) << name;
    return dbid;
  }
  vob_vob_h_t vob_ = nullptr;
};

// A branch of 27 versions in batches of 10: 10, 10, 7, then the closing call; in number order, no gap.
TEST_F(VobTree, BranchVersionsComeInBatchesInOrder) {
  const long long dev = static_cast<long long>(id("src/hello.c^^/trunk/dev"));
  std::vector<vob_dbid_t> made;
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vob_);
    made.push_back(static_cast<vob_dbid_t>(version_by_id(r, branch_element(r, dev), "/trunk/dev/0")));
    made.push_back(static_cast<vob_dbid_t>(version_by_id(r, branch_element(r, dev), "/trunk/dev/1")));
    for (int i = 0; i < 25; ++i)
      made.push_back(static_cast<vob_dbid_t>(add_text_version(r, dev, "v" + std::to_string(i))));
  }
  const auto batches =
      walk([&](unsigned long* c, int max, vob_dbid_t* out,
               int* n) { return vob_branch_next_vers(vob_, static_cast<vob_dbid_t>(dev), c, max, out, n); },
           10);
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0].size(), 10u);
  EXPECT_EQ(batches[2].size(), 7u);
  std::vector<vob_dbid_t> all;
  for (const auto& b : batches) all.insert(all.end(), b.begin(), b.end());
  EXPECT_EQ(all, made);
  vob_dbid_t v = 0;
  EXPECT_EQ(vob_branch_get_ver(vob_, static_cast<vob_dbid_t>(dev), 26, &v), 0);
  EXPECT_EQ(v, made.back());
  EXPECT_EQ(vob_branch_get_ver(vob_, static_cast<vob_dbid_t>(dev), 27, &v), TBS_ST_NOT_FOUND);
  EXPECT_EQ(vob_branch_get_ver(vob_, static_cast<vob_dbid_t>(dev), -1, &v), TBS_ST_NOT_FOUND);
}

// The other walks over the sample: hello.c's /trunk/1 has the branch dev and the label REL1, README's
// version carries two labels, Makefile is checked out in bob's view; empty lists close at once.
TEST_F(VobTree, SubBranchesLabelsAndCheckouts) {
  const vob_dbid_t trunk1 = id("src/hello.c^^/trunk/1");
  const vob_dbid_t trunk2 = id("src/hello.c^^/trunk/2");
  const vob_dbid_t readme = id("README^^/trunk/1");
  auto sub_branches = [&](vob_dbid_t v) {
    return walk([&](unsigned long* c, int max, vob_dbid_t* out,
                    int* n) { return vob_ver_next_sub_branches(vob_, v, c, max, out, n); },
                1);
  };
  auto labels = [&](vob_dbid_t v) {
    return walk([&](unsigned long* c, int max, vob_dbid_t* out,
                    int* n) { return vob_ver_next_labels(vob_, v, c, max, out, n); },
                1);
  };
  EXPECT_EQ(sub_branches(trunk1), (std::vector<std::vector<vob_dbid_t>>{{id("src/hello.c^^/trunk/dev")}}));
  EXPECT_TRUE(sub_branches(trunk2).empty());
  vob_dbid_t rel1 = 0, rel2 = 0;
  ASSERT_EQ(vob_obj_resolve(vob_, "REL1", 20, &rel1), 0);
  ASSERT_EQ(vob_obj_resolve(vob_, "REL2", 20, &rel2), 0);
  EXPECT_EQ(labels(trunk1), (std::vector<std::vector<vob_dbid_t>>{{rel1}}));
  EXPECT_EQ(labels(readme), (std::vector<std::vector<vob_dbid_t>>{{rel1}, {rel2}}));
  EXPECT_TRUE(labels(trunk2).empty());

  const vob_dbid_t makefile = id("src/Makefile");
  std::vector<vob_ckout_info_t> records(100);
  unsigned long cursor = 0;
  int count = 0;
  ASSERT_EQ(vob_elem_next_ckouts(vob_, makefile, &cursor, 100, records.data(), &count), 0);
  ASSERT_EQ(count, 1);
  EXPECT_NE(cursor, 0u);
  EXPECT_EQ(records[0].predecessor, id("src/Makefile^^/trunk/1"));
  EXPECT_STREQ(records[0].view_storage, view_root("bob_base").c_str());
  EXPECT_NE(records[0].view_host[0], '\0');
  ASSERT_EQ(vob_elem_next_ckouts(vob_, makefile, &cursor, 100, records.data(), &count), 0);
  EXPECT_EQ(cursor, 0u);
  EXPECT_EQ(count, 0);

  // Batch sizes outside 1 to 100000 and missing arguments are refused.
  vob_dbid_t one = 0;
  cursor = 0;
  EXPECT_EQ(vob_ver_next_labels(vob_, trunk1, &cursor, 0, &one, &count), TBS_ST_INVALID);
  EXPECT_EQ(vob_ver_next_labels(vob_, trunk1, &cursor, 100001, &one, &count), TBS_ST_INVALID);
  EXPECT_EQ(vob_ver_next_labels(vob_, trunk1, nullptr, 1, &one, &count), TBS_ST_INVALID);
  EXPECT_EQ(vob_branch_next_vers(vob_, 999999, &cursor, 1, &one, &count), TBS_ST_NOT_FOUND);
}

// Inside a read snapshot a walk's look-ups are answered again from what the snapshot read: a version's kind,
// branch and number, the version after it, that it has no sub-branches, labels or merge arrows (read ahead
// for a listed branch). A change made inside the snapshot ends all of that: every answer after it sees it.
TEST_F(VobTree, WhatASnapshotKeptEndsWithAChange) {
  const vob_dbid_t trunk = id("src/hello.c^^/trunk");
  const vob_dbid_t trunk1 = id("src/hello.c^^/trunk/1");
  const vob_dbid_t trunk2 = id("src/hello.c^^/trunk/2");
  const vob_dbid_t trunk3 = id("src/hello.c^^/trunk/3");
  const VobReadSnapshot snapshot;
  const VobRecord& r = vob_handle_record(vob_);
  struct Answers {
    int mtype = 0;
    vob_dbid_t branch = 0;
    long number = 0;
    int next_code = 0;
    vob_dbid_t next = 0;
    std::vector<std::vector<vob_dbid_t>> sub_branches;
    std::vector<vob_dbid_t> merge_children;
  };
  auto ask = [&](vob_dbid_t version, long next_number) {
    Answers a;
    EXPECT_EQ(vob_obj_get_mtype(vob_, version, &a.mtype), 0);
    EXPECT_EQ(vob_ver_get_branch(vob_, version, &a.branch), 0);
    EXPECT_EQ(SUM_Version(vob_, version).version_number(&a.number), 0);
    a.next_code = vob_branch_get_ver(vob_, a.branch, next_number, &a.next);
    a.sub_branches = walk([&](unsigned long* c, int max, vob_dbid_t* out,
                              int* n) { return vob_ver_next_sub_branches(vob_, version, c, max, out, n); },
                          10);
    std::vector<SUM_VobObject> children;
    EXPECT_EQ(SUM_Version(vob_, version).hyperlinked_objects(13, 1, children), 0);
    for (const SUM_VobObject& child : children) a.merge_children.push_back(child.dbid());
    return a;
  };
  // The branch listed, then each question asked twice: the second answers come from what was kept.
  walk([&](unsigned long* c, int max, vob_dbid_t* out,
           int* n) { return vob_branch_next_vers(vob_, trunk, c, max, out, n); },
       1000);
  for (int round = 0; round < 2; ++round) {
    const Answers a = ask(trunk2, 4);
    EXPECT_EQ(a.mtype, kMtypeFileVersion);
    EXPECT_EQ(a.branch, trunk);
    EXPECT_EQ(a.number, 2);
    EXPECT_EQ(a.next_code, TBS_ST_NOT_FOUND) << "no /trunk/4 yet";
    EXPECT_TRUE(a.sub_branches.empty());
    EXPECT_TRUE(a.merge_children.empty());
    const Answers b = ask(trunk3, 3);
    EXPECT_EQ(b.next_code, 0);
    EXPECT_EQ(b.next, trunk3);
    // Versions of the listed branch that have sub-branches, labels and merge arrows keep them.
    const Answers c = ask(trunk1, 2);
    EXPECT_EQ(c.next, trunk2);
    EXPECT_EQ(c.sub_branches, (std::vector<std::vector<vob_dbid_t>>{{id("src/hello.c^^/trunk/dev")}}));
    unsigned long cursor = 0;
    int count = 0;
    std::vector<vob_dbid_t> labels(10);
    EXPECT_EQ(vob_ver_next_labels(vob_, trunk1, &cursor, 10, labels.data(), &count), 0);
    EXPECT_EQ(count, 1) << "REL1";
    std::vector<SUM_VobObject> parents;
    EXPECT_EQ(SUM_Version(vob_, trunk3).hyperlinked_objects(13, 0, parents), 0);
    ASSERT_EQ(parents.size(), 1u);
    EXPECT_EQ(parents[0].dbid(), id("src/hello.c^^/trunk/dev/1"));
  }
  // Changes inside the snapshot: a branch from /trunk/2, a merge arrow from it, a /trunk/4.
  const long long spare = make_type(r, kMtypeBranchType, "spare");
  const long long merge = find_type(r, kMtypeHyperlinkType, "Merge");
  ASSERT_NE(merge, 0);
  const vob_dbid_t sprouted = static_cast<vob_dbid_t>(make_branch(r, trunk2, spare));
  add_hyperlink(r, merge, trunk2, trunk3, "", "");
  const vob_dbid_t trunk4 = static_cast<vob_dbid_t>(add_text_version(r, trunk, "four"));
  const Answers after = ask(trunk2, 4);
  EXPECT_EQ(after.number, 2);
  EXPECT_EQ(after.next_code, 0);
  EXPECT_EQ(after.next, trunk4);
  EXPECT_EQ(after.sub_branches, (std::vector<std::vector<vob_dbid_t>>{{sprouted}}));
  EXPECT_EQ(after.merge_children, (std::vector<vob_dbid_t>{trunk3}));
}

// Inside a read snapshot an element's checkouts and an oid's object are answered again from what the snapshot
// read (a walk reports an element with its checkout, and the calls its observer makes ask for both again). A
// checkout, an uncheckout or a removal made inside the snapshot ends that: every answer after it sees it.
TEST_F(VobTree, AnElementsCheckoutsAndAnOidsObjectKeptInASnapshotEndWithAChange) {
  const std::string path = view_root("alice_snapshot") + "/sample/src/hello.c";
  const vob_dbid_t hello = id("src/hello.c");
  tbs_uuid_t view{};
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    ViewRecord record;
    ASSERT_TRUE(find_view_by_tag("alice_snapshot", record));
    ASSERT_EQ(tbs_str_to_uuid(record.uuid.c_str(), &view), 0);
  }
  const VobReadSnapshot snapshot;
  // Each answer asked twice: the second comes from what was kept.
  auto checkout_of = [&]() {
    vob_ckout_info_t info{};
    const int code = vob_elem_get_ckout(vob_, hello, &view, &info);
    vob_ckout_info_t again{};
    EXPECT_EQ(vob_elem_get_ckout(vob_, hello, &view, &again), code);
    EXPECT_EQ(again.version, info.version);
    return code == 0 ? info.version : vob_dbid_t{0};
  };
  auto object_of = [&](const tbs_oid_t& oid) {
    vob_dbid_t found = 0, again = 0;
    const int code = vob_obj_oid_to_dbid(vob_, &oid, &found);
    EXPECT_EQ(vob_obj_oid_to_dbid(vob_, &oid, &again), code);
    EXPECT_EQ(again, found);
    return code == 0 ? found : vob_dbid_t{0};
  };
  EXPECT_EQ(checkout_of(), 0u) << "not checked out yet";
  ASSERT_EQ(checkout_path(path, false), 0);
  const vob_dbid_t version = checkout_of();
  ASSERT_NE(version, 0u) << "the checkout made inside the snapshot";
  cmd_checkin_args_t uncheckout{};
  uncheckout.kind = CMD_UNCHECKOUT_KIND;
  uncheckout.path = path.c_str();
  ASSERT_EQ(cmd_uncheckout(&uncheckout), 0);
  EXPECT_EQ(checkout_of(), 0u) << "the uncheckout made inside the snapshot";

  // A merge arrow's object by its oid, then the arrow removed on the repository's connection.
  const VobRecord& r = vob_handle_record(vob_);
  std::vector<HyperlinkRow> arrows;
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    arrows = hyperlinks_of(r, static_cast<long long>(id("src/hello.c^^/trunk/3")), 2);
  }
  ASSERT_FALSE(arrows.empty());
  const long long arrow = arrows[0].dbid;
  tbs_oid_t oid;
  ASSERT_EQ(vob_obj_get_oid(vob_, static_cast<vob_dbid_t>(arrow), &oid), 0);
  EXPECT_EQ(object_of(oid), static_cast<vob_dbid_t>(arrow));
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    SqliteDb& db = vob_meta_db(r.storage);
    SqliteStmt(db.handle(), "DELETE FROM hyperlink WHERE dbid = ?1").bind(1, arrow).run();
    SqliteStmt(db.handle(), "DELETE FROM object WHERE dbid = ?1").bind(1, arrow).run();
  }
  EXPECT_EQ(object_of(oid), 0u) << "the removal made inside the snapshot";
}

TEST_F(VobTree, BranchesElementsAndNames) {
  const vob_dbid_t hello = id("src/hello.c");
  const vob_dbid_t trunk = id("src/hello.c^^/trunk");
  const vob_dbid_t dev = id("src/hello.c^^/trunk/dev");
  vob_dbid_t out = 0;
  EXPECT_EQ(vob_branch_get_elem(vob_, dev, &out), 0);
  EXPECT_EQ(out, hello);
  EXPECT_EQ(vob_branch_get_pred_ver(vob_, dev, &out), 0);
  EXPECT_EQ(out, id("src/hello.c^^/trunk/1"));
  EXPECT_EQ(vob_branch_get_pred_ver(vob_, trunk, &out), TBS_ST_NOT_FOUND);
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(vob_branch_get_elem(vob_, hello, &out), TBS_ST_NOT_FOUND);

  struct Case {
    vob_dbid_t dbid;
    const char* name;
  } cases[] = {{hello, "src/hello.c"},
               {dev, "src/hello.c^^/trunk/dev"},
               {id("src/hello.c^^/trunk/dev/1"), "src/hello.c^^/trunk/dev/1"}};
  for (const Case& c : cases) {
    char name[64];
    EXPECT_EQ(vob_obj_get_name_ext(vob_, c.dbid, sizeof name, name), 0);
    EXPECT_STREQ(name, c.name);
  }
  char small[8];
  EXPECT_EQ(vob_obj_get_name_ext(vob_, dev, sizeof small, small), TBS_ST_PATH_TOO_LONG);

  SUM_BranchType type;
  SUM_String type_name;
  ASSERT_EQ(SUM_Branch(vob_, dev).branch_type(type), 0);
  ASSERT_EQ(type.name(type_name), 0);
  EXPECT_STREQ(type_name.string(), "dev");
  long number = -2;
  EXPECT_EQ(SUM_Version(vob_, id("src/hello.c^^/trunk/3")).version_number(&number), 0);
  EXPECT_EQ(number, 3);
}

// Every write of the model raises the change counter; reads, those that make rows on first use included,
// leave it. A site just built is at 1.
TEST_F(VobTree, ChangeCounter) {
  int before = 0, after = 0;
  ASSERT_EQ(vob_ob_get_gen_num(vob_, &before), 0);
  EXPECT_EQ(before, 1);
  SUM_Activity activity;
  EXPECT_EQ(SUM_Version(vob_, id("src/hello.c^^/trunk/1")).activity(activity), TBS_ST_NOT_FOUND);
  bool exists = false;
  EXPECT_EQ(SUM_VobObject(vob_, id("src/hello.c")).exists(&exists), 0);
  ASSERT_EQ(vob_ob_get_gen_num(vob_, &after), 0);
  EXPECT_EQ(after, before);
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vob_);
    set_label(r, static_cast<long long>(id("src/hello.c^^/trunk/2")), find_type(r, kMtypeLabelType, "REL1"));
  }
  ASSERT_EQ(vob_ob_get_gen_num(vob_, &after), 0);
  EXPECT_GT(after, before);
}

// A dbid selector names its repository by tag or by its replica's selector; through vob_resolve_general
// asked to go by number it resolves whether or not the object exists, otherwise as any other name.
TEST_F(VobTree, DbidSelectors) {
  tbs_uuid_t replica;
  ASSERT_EQ(vob_ob_get_replica_uuid(vob_, &replica), 0);
  char text[TBS_UUID_STR_SIZE];
  const std::string uuid = tbs_uuid_to_str(&replica, text);
  const vob_dbid_t hello = id("src/hello.c");
  struct Case {
    std::string selector;
    int general;  // vob_resolve_general by number
    int plain;    // cmd_resolve_general, and vob_resolve_general without the flag
    int mtype;    // from vob_resolve_general
  } cases[] = {
      {"dbid:" + std::to_string(hello) + "@\\sample", 0, 0, 5},
      {"dbid:" + std::to_string(hello) + "@vobuuid:" + uuid, 0, 0, 5},
      {"dbid:999999@\\sample", 0, TBS_ST_NOT_FOUND, 0},
      {"dbid:999999@vobuuid:" + uuid, 0, TBS_ST_NOT_FOUND, 0},
      {"dbid:999999@\\nowhere", TBS_ST_NOT_FOUND, TBS_ST_NOT_FOUND, 0},
      {"dbid:1@vobuuid:nonsense", TBS_ST_NOT_FOUND, TBS_ST_NOT_FOUND, 0},
      {"dbid:12x@\\sample", TBS_ST_NOT_FOUND, TBS_ST_NOT_FOUND, 0},
      {"dbid:4294967296@\\sample", TBS_ST_NOT_FOUND, TBS_ST_NOT_FOUND, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0;
    int mtype = -1;
    EXPECT_EQ(vob_resolve_general(c.selector.c_str(), 0, nullptr, VOB_RESOLVE_BY_NUMBER, &vob, &dbid, 0,
                                  &mtype, nullptr, 0, nullptr),
              c.general);
    if (c.general == 0) {
      EXPECT_EQ(vob, vob_);
      EXPECT_EQ(mtype, c.mtype);
      int exists = -1;
      EXPECT_EQ(vob_obj_exists(vob, dbid, &exists), 0);
      EXPECT_EQ(exists, c.mtype != 0 ? 1 : 0);
    }
    EXPECT_EQ(
        vob_resolve_general(c.selector.c_str(), 0, nullptr, 0, &vob, &dbid, 0, &mtype, nullptr, 0, nullptr),
        c.plain);
    EXPECT_EQ(cmd_resolve_general(c.selector.c_str(), 0, 0, 0, &vob, &dbid, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr),
              c.plain);
  }
}

// Objects made with others carry those others' creation: a branch's version 0 its branch's, a main branch
// its element's, a checkout its checkout event; the version tree's other questions of the sample.
TEST_F(VobTree, CreationEventsAndObjectQuestions) {
  struct Case {
    std::string name;
    int kind;  // the event kind found
  } cases[] = {{"src/hello.c^^/trunk/dev/0", kEventCreate},
               {"src/hello.c^^/trunk", kEventCreate},
               {"src/hello.c^^/trunk/0", kEventCreate},
               {"src/hello.c^^/trunk/2", kEventCreate}};
  stg_area_t area = stg_create_area(0);
  for (const Case& c : cases) {
    vob_event_info_t event;
    ASSERT_EQ(vob_obj_find_event(vob_, id(c.name), kEventCreate, area, &event), 0) << c.name;
    int64_t time = 0;
    EXPECT_EQ(SUM_VobObject(vob_, id(c.name)).creation_time(&time), 0);
    EXPECT_EQ(time, event.time);
    EXPECT_STREQ(event.user, "admin");
  }
  // bob's checkout of Makefile: its creation is its checkout, with the checkout's comment.
  std::vector<vob_ckout_info_t> records(1);
  unsigned long cursor = 0;
  int count = 0;
  ASSERT_EQ(vob_elem_next_ckouts(vob_, id("src/Makefile"), &cursor, 1, records.data(), &count), 0);
  vob_event_info_t event;
  ASSERT_EQ(vob_obj_find_event(vob_, records[0].version, kEventCreate, area, &event), 0);
  EXPECT_EQ(event.kind, kEventCheckout);
  EXPECT_STREQ(event.comment, "Add a clean target");
  EXPECT_EQ(vob_obj_find_event(vob_, 999999, kEventCreate, area, &event), TBS_ST_NOT_FOUND);
  stg_delete_area(area);

  int answer = -1;
  EXPECT_EQ(SUM_VobObject(vob_, id("docs/guide.txt")).is_locked(&answer), 0);
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(SUM_VobObject(vob_, id("src/hello.c")).is_locked(&answer), 0);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(SUM_VobObject(vob_, id("src/hello.c")).is_obsolete(&answer), 0);
  EXPECT_EQ(answer, 0);
  bool local = false;
  SUM_VobObject master, here;
  EXPECT_EQ(SUM_VobObject(vob_, id("src/hello.c^^/trunk/dev")).has_local_mastership(&local, master, here), 0);
  EXPECT_TRUE(local);
  EXPECT_TRUE(master.is_null());

  // The merge arrow from /trunk/dev/1 to /trunk/3, seen from both ends.
  const vob_dbid_t dev1 = id("src/hello.c^^/trunk/dev/1");
  const vob_dbid_t trunk3 = id("src/hello.c^^/trunk/3");
  std::vector<SUM_VobObject> objects;
  ASSERT_EQ(SUM_VobObject(vob_, dev1).hyperlinked_objects(13, 1, objects), 0);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].dbid(), trunk3);
  std::vector<SUM_Hyperlink> links;
  ASSERT_EQ(SUM_VobObject(vob_, trunk3).hyperlinks(13, 0, links), 0);
  ASSERT_EQ(links.size(), 1u);
  SUM_VobObject other;
  EXPECT_EQ(links[0].obj_util(0, other), 0);
  EXPECT_EQ(other.dbid(), dev1);
  EXPECT_EQ(SUM_VobObject(vob_, trunk3).hyperlinks(13, 1, links), 0);
  EXPECT_TRUE(links.empty());
  EXPECT_EQ(SUM_VobObject(vob_, trunk3).hyperlinks(13, 2, links), TBS_ST_INVALID);
}

// The version a view selects: bob's checkout of Makefile, else what his copy area loaded; an unknown view
// selects nothing.
TEST_F(VobTree, VersionTheViewSelects) {
  struct Case {
    const char* element;
    const char* view;
    int code;
    std::string version;  // "" for the view's checkout
  } cases[] = {
      {"src/hello.c", "bob_base", 0, "src/hello.c^^/trunk/3"},
      {"src/hello.c", "alice_snapshot", 0, "src/hello.c^^/trunk/3"},
      {"src/Makefile", "bob_base", 0, ""},
      {"src/Makefile", "alice_snapshot", 0, "src/Makefile^^/trunk/1"},
      {"src/hello.c", "nobody", TBS_ST_NOT_FOUND, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.element) + " in " + c.view);
    SUM_Version selected;
    EXPECT_EQ(
        SUM_Version::construct_from_element(SUM_Element(vob_, id(c.element)), SUM_String(c.view), selected),
        c.code);
    if (c.code != 0) {
      EXPECT_TRUE(selected.is_null());
      continue;
    }
    if (c.version.empty()) {
      bool checked_out = false;
      EXPECT_EQ(selected.is_checked_out(&checked_out), 0);
      EXPECT_TRUE(checked_out);
    } else {
      EXPECT_EQ(selected.dbid(), id(c.version));
    }
  }
}

}  // namespace
}  // namespace vcstore
