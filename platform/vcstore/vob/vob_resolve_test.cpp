/*
 * Tests the look-ups by name against the sample home, using its source repository and its project
 * repository. Tables of names cover the expected hits as well as names of the wrong kind, unknown
 * names and refused arguments. The later tests turn to repository types and to the life of a
 * handle: how often it must be freed, and that a closed one is not handed out again. Those tests
 * close the handle the fixture opened.
 */
#include "platform/vcstore/vob/vob_resolve.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/sample_home_test_support.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_obj.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vcstore {
namespace {

class VobResolve : public SampleHomeTest {
 protected:
  // Both handles are opened after the home exists, because the tags are registered in it.
  void SetUp() override {
    SampleHomeTest::SetUp();
    act_as("alice");
    ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &sample_), 0);
    ASSERT_EQ(vob_ob_tag_to_vobh("\\samplepvob", &pvob_), 0);
  }

  // The kind of the object found, or the look-up's failing code as a negative number.
  static int kind_or_code(vob_vob_h_t vob, int code, vob_dbid_t dbid) {
    // Kinds are positive, so a negated status cannot be mistaken for one: a failed look-up with
    // 1002 gives -1002. One column of the table can thus state either outcome.
    if (code) return -code;
    int mtype = 0;
    EXPECT_EQ(vob_obj_get_mtype(vob, dbid, &mtype), 0);
    return mtype;
  }

  vob_vob_h_t sample_ = nullptr, pvob_ = nullptr;
};

TEST_F(VobResolve, ObjectsByNameAndExpectedKind) {
  struct Case {
    int mtype;
    const char* name;
    int expected;  // the kind found, or -code
  } cases[] = {
      {14, "dev", 14},
      {20, "REL1", 20},
      {15, "Status", 15},
      {16, "DesignDoc", 16},
      {13, "text_file", 13},
      {24, "original", 24},
      {5, "src/hello.c", 5},
      {5, "\\src\\hello.c", 5},
      {8, "src/hello.c^^/trunk/2", 8},
      {11, "src/hello.c^^/trunk/dev", 11},
      {2, "src", 2},
      {2, "src/.", 2},
      {3, "src/.^^/trunk/0", 3},
      {7, "src/current", 7},
      // The right name of another kind, or no such name, is not found.
      {5, "src/hello.c^^/trunk/2", -1002},
      {8, "src/hello.c", -1002},
      {14, "REL1", -1002},
      {20, "NOSUCH", -1002},
      {5, "../sample/src/hello.c", -1002},
      {5, "src/../src/hello.c", -1002},
      {12, "pool", -1002},
      {99, "dev", -1072},
      {14, "", -1072},
  };
  // The rows with ".." fail although the paths would lead to a real file if they were followed.
  // Kind 99 and the empty name are refused as invalid, which is a different code from a name that
  // is not there.
  for (const Case& c : cases) {
    vob_dbid_t dbid = 0;
    int code = vob_obj_resolve(sample_, c.name, c.mtype, &dbid);
    EXPECT_EQ(kind_or_code(sample_, code, dbid), c.expected) << c.mtype << " " << c.name;
  }
}

TEST_F(VobResolve, OxaObjectsByWellKnownKindOnlyInProjectRepositories) {
  struct Case {
    vob_vob_h_t* vob;
    int wk;  // 0: vob_resolve_activity, -1: vob_resolve_sum_baseline
    const char* name;
    int expected;  // the Oxa object's own kind code, or -code
  } cases[] = {
      {&pvob_, VOB_WK_ACTIVITY, "fix_greeting", 34},
      {&pvob_, VOB_WK_FOLDER, "Products", 55},
      {&pvob_, VOB_WK_PROJECT, "Sample", 56},
      {&pvob_, VOB_WK_STREAM, "alice_Sample_dev", 57},
      {&pvob_, VOB_WK_COMPONENT, "sample", 61},
      {&pvob_, VOB_WK_STREAM, "fix_greeting", -1002},
      {&pvob_, 99, "fix_greeting", -1072},
      {&sample_, VOB_WK_ACTIVITY, "fix_greeting", -1002},
      {&pvob_, 0, "tidy_docs", 34},
      {&sample_, 0, "tidy_docs", -1002},
      {&pvob_, -1, "Sample_BL1", 33},
      {&pvob_, -1, "sample_INITIAL", 33},
      {&pvob_, -1, "fix_greeting", -1002},
  };
  for (const Case& c : cases) {
    vob_dbid_t dbid = 0;
    // The wk column also selects the call: 0 and -1 are not among the VOB_WK_ values and stand for
    // the two calls that take no wk.
    int code = c.wk == 0    ? vob_resolve_activity(*c.vob, c.name, 1, &dbid)
               : c.wk == -1 ? vob_resolve_sum_baseline(*c.vob, c.name, 1, &dbid)
                            : vob_resolve_sum_activity(*c.vob, c.wk, c.name, 1, &dbid);
    int kind = -code;
    if (!code) {
      // The record and the row are read directly here and not through an exported call, so the
      // test takes the site mutex itself.
      std::lock_guard<std::recursive_mutex> lock(site_mutex());
      ObjectRow row = object_row(vob_handle_record(*c.vob), static_cast<long long>(dbid));
      // A row of kind 33 is reported by its mtype and the others by their type field, so a stream
      // shows as 57 and a baseline as 33.
      kind = row.mtype == 33 ? 33 : static_cast<int>(row.type);
    }
    EXPECT_EQ(kind, c.expected) << c.wk << " " << c.name;
  }
}

TEST_F(VobResolve, HyperlinksByShortNameReplicasAndExistence) {
  vob_dbid_t hello = 0;
  ASSERT_EQ(vob_obj_resolve(sample_, "src/hello.c", 5, &hello), 0);
  long long link = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    // The loop keeps the last link it sees, and the assertion below makes sure that there was one.
    for (const HyperlinkRow& h : hyperlinks_of(vob_handle_record(sample_), static_cast<long long>(hello), 1))
      link = h.dbid;
  }
  ASSERT_NE(link, 0);
  const std::string id = std::to_string(link);
  // The rows break one part of a valid short name at a time: the type name, the digits, the "@" or
  // the id. The last row appends a 0 to the id, so a link 57 would be asked for as 570, which must
  // not pass as 57.
  struct Case {
    std::string name;
    int code;
  } cases[] = {{"DesignDoc@" + id, 0},
               {"Merge@" + id, 1002},
               {"DesignDoc@x", 1002},
               {"DesignDoc", 1002},
               {"@" + id, 1002},
               {"DesignDoc@99999999", 1002},
               {"DesignDoc@" + id + "0", 1002}};
  for (const Case& c : cases) {
    vob_dbid_t dbid = 0;
    EXPECT_EQ(vob_resolve_short_hlink(sample_, c.name.c_str(), 1, &dbid), c.code) << c.name;
    if (!c.code) {
      EXPECT_EQ(static_cast<long long>(dbid), link);
    }
  }
  vob_dbid_t replica = 0;
  EXPECT_EQ(vob_resolve_replica(sample_, "original", 1, &replica), 0);
  EXPECT_EQ(vob_resolve_replica(sample_, "elsewhere", 1, &replica), TBS_ST_NOT_FOUND);

  int exists = -1;
  EXPECT_EQ(vob_obj_exists(sample_, hello, &exists), 0);
  EXPECT_EQ(exists, 1);
  // The status stays 0 for an id nobody holds; only exists tells the difference.
  EXPECT_EQ(vob_obj_exists(sample_, 99999999, &exists), 0);
  EXPECT_EQ(exists, 0);
}

TEST_F(VobResolve, RepositoryTypeGenerationAndHandleOpens) {
  int type = 0, generation = 0;
  EXPECT_EQ(vob_ob_get_vob_type(sample_, &type), 0);
  EXPECT_EQ(type, VOB_TYPE_PLAIN);
  EXPECT_EQ(vob_ob_get_vob_type(pvob_, &type), 0);
  EXPECT_EQ(type, VOB_TYPE_PROJECT);
  EXPECT_EQ(vob_ob_get_gen_num(sample_, &generation), 0);
  EXPECT_EQ(generation, 1);

  // The handle stays open until each open has been freed.
  tbs_uuid_t replica;
  ASSERT_EQ(vob_ob_get_replica_uuid(sample_, &replica), 0);
  vob_vob_h_t again = nullptr;
  // This is the second open of the same repository, after the one in SetUp, and it must return the
  // same handle. Two frees are therefore needed before the handle closes.
  ASSERT_EQ(vob_ob_replica_oid_to_vobh(reinterpret_cast<const tbs_oid_t*>(&replica), &again), 0);
  EXPECT_EQ(again, sample_);
  char tag[64];
  vob_ob_vobsvr_free_handle(again);
  // One open is still outstanding after the first free, so the handle must go on working.
  EXPECT_EQ(vob_ob_get_tag(sample_, 0, sizeof tag, tag), 0);
  EXPECT_STREQ(tag, "\\sample");
  vob_ob_vobsvr_free_handle(sample_);
  EXPECT_EQ(vob_ob_get_tag(sample_, 0, sizeof tag, tag), TBS_ST_INVALID);
  // The handle is closed now, so the fixture should not keep it.
  sample_ = nullptr;
}

// A handle is never given twice: once closed (by vob_ob_close_idle here), it stays refused whatever later
// openings of the repository hand out, also where the allocator hands their records the freed memory.
TEST_F(VobResolve, AClosedHandleStaysClosedAcrossReopenings) {
  const vob_vob_h_t closed = sample_;
  // The set starts with the fixture's handle, so the first reopening is already compared with it.
  std::set<vob_vob_h_t> given{closed};
  char tag[64];
  for (int round = 0; round < 200; round++) {
    vob_ob_close_idle();
    vob_vob_h_t reopened = nullptr;
    ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &reopened), 0);
    // insert reports false for a value the set already holds, so each new handle is checked
    // against those of all earlier rounds.
    EXPECT_TRUE(given.insert(reopened).second) << "handle given again in round " << round;
    // The old handle is tried while a new one is open on the same repository, when mixing the two
    // up would show.
    EXPECT_EQ(vob_ob_get_tag(closed, 0, sizeof tag, tag), TBS_ST_INVALID) << "round " << round;
    EXPECT_EQ(vob_ob_get_tag(reopened, 0, sizeof tag, tag), 0);
    EXPECT_STREQ(tag, "\\sample");
  }
}

}  // namespace
}  // namespace vcstore
