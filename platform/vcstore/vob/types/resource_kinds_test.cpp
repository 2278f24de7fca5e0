// How objects of the sample site are named as resources: the resource kind of each object kind and its
// word, and selectors that name their repository by its replica.
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/oxa/vob_oxa.h"
#include "platform/vcstore/site/sample_home_test_support.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <gtest/gtest.h>

#include <string>

namespace vcstore {
namespace {

class ResourceKinds : public SampleHomeTest {
 protected:
  void SetUp() override {
    SampleHomeTest::SetUp();
    act_as("alice");
  }
  // The object a selector or path names.
  static void resolve(const std::string& name, vob_vob_h_t* vob, vob_dbid_t* dbid) {
    ASSERT_EQ(vob_resolve_vob_obj(name.c_str(), 0, 0, vob, dbid), 0) << name;
  }
};

TEST_F(ResourceKinds, EachObjectKindHasItsKindAndWord) {
  struct Case {
    const char* selector;
    int kind;
    const char* word;
  };
  const Case cases[] = {
      {"vob:\\sample", VOB_OBJSEL_VOB, "vob"},
      {"brtype:dev@\\sample", VOB_OBJSEL_RES_BRTYPE, "brtype"},
      {"lbtype:REL1@\\sample", VOB_OBJSEL_RES_LBTYPE, "lbtype"},
      {"attype:Status@\\sample", VOB_OBJSEL_RES_ATTYPE, "attype"},
      {"hltype:DesignDoc@\\sample", VOB_OBJSEL_RES_HLTYPE, "hltype"},
      {"eltype:text_file@\\sample", 13, "eltype"},
      {"replica:original@\\sample", VOB_OBJSEL_RES_REPLICA, "replica"},
      {"\\sample\\src\\hello.c^^/trunk/dev", 11, "branch"},
      {"folder:Products@\\samplepvob", VOB_OBJSEL_RES_FOLDER, "folder"},
      {"component:sample@\\samplepvob", VOB_OBJSEL_RES_COMPONENT, "component"},
      {"project:Sample@\\samplepvob", 35, "project"},
      {"stream:alice_Sample_dev@\\samplepvob", 36, "stream"},
      {"activity:fix_greeting@\\samplepvob", 34, "activity"},
      {"baseline:Sample_BL1@\\samplepvob", 33, "baseline"},
      // Elements and versions have no selector kind; their resource types are named by the caller.
      {"\\sample\\src\\hello.c^^", 0, ""},
      {"\\sample\\src\\hello.c^^/trunk/2", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0;
    resolve(c.selector, &vob, &dbid);
    int kind = -1;
    ASSERT_EQ(vob_obj_get_selector_kind(vob, dbid, &kind), 0);
    EXPECT_EQ(kind, c.kind);
    EXPECT_STREQ(vob_utl_objsel_kind_to_str(kind), c.word);
  }
  vob_vob_h_t vob = nullptr;
  vob_dbid_t dbid = 0;
  resolve("vob:\\sample", &vob, &dbid);
  int kind = -1;
  EXPECT_EQ(vob_obj_get_selector_kind(vob, 999999, &kind), TBS_ST_NOT_FOUND);
  // A word names a resource kind, but a selector is read back with the selector kind of its word.
  char name[64], tag[64];
  ASSERT_EQ(vob_utl_parse_objsel("lbtype:REL1@\\sample", 0, &kind, sizeof name, name, sizeof tag, tag), 0);
  EXPECT_EQ(kind, 20);
}

TEST_F(ResourceKinds, ARepositoryPartMayNameTheReplica) {
  vob_vob_h_t vob = nullptr;
  vob_dbid_t dbid = 0;
  resolve("lbtype:REL2@\\sample", &vob, &dbid);
  tbs_uuid_t replica;
  ASSERT_EQ(vob_ob_get_replica_uuid(vob, &replica), 0);
  char uuid[TBS_UUID_STR_SIZE];
  const std::string by_replica =
      "dbid:" + std::to_string(dbid) + "@vobuuid:" + tbs_uuid_to_str(&replica, uuid);
  vob_vob_h_t again = nullptr;
  vob_dbid_t same = 0;
  resolve(by_replica, &again, &same);
  EXPECT_EQ(again, vob);
  EXPECT_EQ(same, dbid);
  // Through the resolver the resources use, and with the uuid in capitals.
  std::string upper = by_replica;
  for (size_t i = upper.find("vobuuid:") + 8; i < upper.size(); ++i)
    upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
  int mtype = 0;
  ASSERT_EQ(vob_resolve_general(upper.c_str(), 0, nullptr, 8, &again, &same, 0, &mtype, nullptr, 0, nullptr),
            0);
  EXPECT_EQ(same, dbid);
  EXPECT_EQ(mtype, 20);
  const std::string unknown =
      "dbid:" + std::to_string(dbid) + "@vobuuid:00000000.00000000.0000.00:00:00:00:00:01";
  EXPECT_EQ(vob_resolve_vob_obj(unknown.c_str(), 0, 0, &again, &same), TBS_ST_NOT_FOUND);
  EXPECT_EQ(vob_resolve_vob_obj(("dbid:1@vobuuid:not-a-uuid"), 0, 0, &again, &same), TBS_ST_NOT_FOUND);
}

// A path of a view's copy area names the version loaded there, in either separator form.
TEST_F(ResourceKinds, CopyAreaPathsResolveInsideTheirArea) {
  const std::string root = view_root("alice_Sample_dev");
  vob_vob_h_t vob = nullptr;
  vob_dbid_t dbid = 0;
  ASSERT_EQ(vob_resolve_l_vob_obj((root + "/sample/README").c_str(), 1, &vob, &dbid), 0);
  int mtype = 0;
  ASSERT_EQ(vob_obj_get_mtype(vob, dbid, &mtype), 0);
  EXPECT_EQ(mtype, 8);
  EXPECT_EQ(vob_resolve_l_vob_obj((root + "\\sample\\README").c_str(), 1, &vob, &dbid), 0);
  EXPECT_EQ(vob_resolve_l_vob_obj((root + "/sample/NOPE").c_str(), 1, &vob, &dbid), TBS_ST_NOT_FOUND);
}

}  // namespace
}  // namespace vcstore
