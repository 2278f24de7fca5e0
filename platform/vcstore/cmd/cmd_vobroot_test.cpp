#include "platform/vcstore/cmd/cmd_vobroot.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/site/sample_home_test_support.h"
#include "platform/vcstore/vob/sum/sum_type_objects.h"

#include <gtest/gtest.h>

#include <string>

namespace vcstore {
namespace {

class CmdVobroot : public SampleHomeTest {};

// Any path of a repository in a copy area gives the repository's root folder there; a path outside every
// copy area or repository gives 1002, a buffer too small 1084.
TEST_F(CmdVobroot, PathsInACopyAreaGiveTheirRepositoryRoot) {
  const std::string root = view_root("bob_base");
  struct Case {
    std::string path;
    int code;
    std::string answer;
  } cases[] = {
      {root + "/sample/src/hello.c", 0, root + "/sample"},
      {root + "\\sample\\src", 0, root + "/sample"},
      {root + "/sample", 0, root + "/sample"},
      {root, TBS_ST_NOT_FOUND, ""},
      {home_ + "/nowhere/sample/src", TBS_ST_NOT_FOUND, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char out[1024] = "x";
    EXPECT_EQ(cmd_utl_get_vobroot_dir(c.path.c_str(), sizeof out, out), c.code);
    EXPECT_EQ(out, c.answer);
  }
  char small[8];
  EXPECT_EQ(cmd_utl_get_vobroot_dir((root + "/sample/src").c_str(), sizeof small, small),
            TBS_ST_PATH_TOO_LONG);
}

// A label type by its selector, the repository named or given; other objects are no label types.
TEST_F(CmdVobroot, LabelTypesComeFromTheirSelector) {
  SUM_Vob sample;
  ASSERT_EQ(SUM_Vob::construct_from_pname_or_tag("\\sample", 0, sample), 0);
  struct Case {
    const char* selector;
    bool with_vob;
    int code;
  } cases[] = {
      {"lbtype:REL1@\\sample", false, 0},
      {"REL1", true, 0},
      {"lbtype:REL9@\\sample", false, TBS_ST_NOT_FOUND},
      {"brtype:dev@\\sample", false, TBS_ST_NOT_FOUND},
      {"", false, TBS_ST_INVALID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    SUM_LabelType type;
    EXPECT_EQ(SUM_LabelType::construct_from_selector(c.selector, c.with_vob ? sample : SUM_Vob(), 0, type),
              c.code);
    EXPECT_EQ(type.is_null(), c.code != 0);
    SUM_String name;
    if (c.code == 0) {
      EXPECT_EQ(type.name(name), 0);
      EXPECT_STREQ(name.string(), "REL1");
    }
  }
}

}  // namespace
}  // namespace vcstore
