/*
 * Runs the tbs_ calls against the sample home and checks that they agree with SUM_View on dynamic
 * views: these have a root to show, but no copy area and nothing to start.
 */
#include "platform/vcstore/view/tbs_view.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/site/sample_home_test_support.h"
#include "platform/vcstore/view/sum_view.h"

#include <gtest/gtest.h>

#include <string>

namespace vcstore {
namespace {

class TbsView : public SampleHomeTest {};

TEST_F(TbsView, RootsOfViewsWithAndWithoutCopyArea) {
  struct Case {
    const char* tag;
    int code;
    std::string root;
  } cases[] = {{"bob_base", 0, view_root("bob_base")},
               {"alice_snapshot", 0, view_root("alice_snapshot")},
               {"bob_dynamic", 0, home_ + "/vfs/bob_dynamic"},
               {"nosuch", TBS_ST_NOT_FOUND, ""},
               {"../bob_base", TBS_ST_INVALID, ""},
               {"", TBS_ST_INVALID, ""}};
  for (const Case& c : cases) {
    // Filled beforehand, so the empty root expected of the failing cases proves that the call
    // cleared it.
    char root[1024] = "x";
    EXPECT_EQ(tbs_view_root(c.tag, sizeof root, root), c.code) << c.tag;
    EXPECT_EQ(std::string(root), c.root) << c.tag;
  }
  // "/vfs/bob_dynamic" alone takes 16 characters, so 8 bytes cannot hold the path whatever the
  // home is.
  char small[8];
  EXPECT_EQ(tbs_view_root("bob_dynamic", sizeof small, small), TBS_ST_PATH_TOO_LONG);
}

TEST_F(TbsView, NoVirtualFileSystemRunsAndStartingAViewStartsNothing) {
  int flags = 0;
  EXPECT_EQ(tbs_zvfs_ws_flags(&flags), 0);
  EXPECT_EQ(flags & TBS_ZVFS_NOT_RUNNING, TBS_ZVFS_NOT_RUNNING);
  SUM_View dynamic;
  ASSERT_EQ(SUM_View::construct_from_tag("bob_dynamic", dynamic), 0);
  // Starts as true, so the false expected below must have been written by the call.
  bool snapshot = true;
  ASSERT_EQ(dynamic.is_snapshot(&snapshot), 0);
  EXPECT_FALSE(snapshot);
  EXPECT_EQ(dynamic.start(), 0);
  SUM_String root;
  EXPECT_EQ(dynamic.view_root(root), TBS_ST_NOT_FOUND) << "a dynamic view has no copy area";
  EXPECT_EQ(SUM_View().start(), TBS_ST_INVALID);
}

}  // namespace
}  // namespace vcstore
