#include "platform/vcstore/vob/vob_type.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/site/sample_home_test_support.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <gtest/gtest.h>

namespace vcstore {
namespace {

class VobType : public SampleHomeTest {
 protected:
  void SetUp() override {
    SampleHomeTest::SetUp();
    act_as("alice");
  }
};

// The sample's label type REL2 is global with shared mastership (its fixture says so); types nobody set are
// ordinary and mastered by their type; an object that is no type has neither.
TEST_F(VobType, ScopeAndMasterKindOfTypes) {
  struct Case {
    const char* selector;
    int code;
    int globalness;
    int master_kind;
  };
  const Case cases[] = {
      {"lbtype:REL2@\\sample", 0, VOB_TYPE_SCOPE_GLOBAL, VOB_TYPE_MASTER_SHARED},
      {"lbtype:REL1@\\sample", 0, VOB_TYPE_SCOPE_NONE, VOB_TYPE_MASTER_BY_TYPE},
      {"brtype:dev@\\sample", 0, VOB_TYPE_SCOPE_NONE, VOB_TYPE_MASTER_BY_TYPE},
      {"eltype:file@\\sample", 0, VOB_TYPE_SCOPE_NONE, VOB_TYPE_MASTER_BY_TYPE},
      {"\\sample\\README^^", TBS_ST_INVALID, -1, -1},
      {"vob:\\sample", TBS_ST_INVALID, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0;
    ASSERT_EQ(vob_resolve_vob_obj(c.selector, 0, 0, &vob, &dbid), 0);
    int globalness = -1, master_kind = -1;
    EXPECT_EQ(vob_type_get_globalness(vob, dbid, &globalness), c.code);
    EXPECT_EQ(vob_type_get_master_kind(vob, dbid, &master_kind), c.code);
    if (c.code == 0) {
      EXPECT_EQ(globalness, c.globalness);
      EXPECT_EQ(master_kind, c.master_kind);
    }
  }
  vob_vob_h_t vob = nullptr;
  ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &vob), 0);
  int value = 0;
  EXPECT_EQ(vob_type_get_globalness(vob, 999999, &value), TBS_ST_NOT_FOUND);
  EXPECT_EQ(vob_type_get_master_kind(vob, 1, nullptr), TBS_ST_INVALID);
}

}  // namespace
}  // namespace vcstore
