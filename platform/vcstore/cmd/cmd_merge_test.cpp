#include "platform/vcstore/cmd/cmd_merge.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/view/area_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vcstore {
namespace {

class CmdMerge : public SampleArea {
 protected:
  int merge(const std::string& from, const std::string& to, bool no_data = false, bool trivial = false,
            const char* base = nullptr) {
    const char* froms[] = {from.c_str()};
    cmd_merge_args_t m{};
    m.kind = CMD_MERGE_KIND;
    m.from = froms;
    m.from_count = 1;
    m.to = to.c_str();
    m.base = base;
    m.trivial = trivial ? 1 : 0;
    m.no_data = no_data ? 1 : 0;
    m.comment_mode = 2;
    m.option = CMD_MERGE_OPTION_AUTOMATIC;
    return cmd_merge(&m);
  }
};

TEST_F(CmdMerge, ChangesOfBothSidesMeetInTheCheckoutAndTheArrowFollowsTheCheckin) {
  ASSERT_EQ(checkout(file_), 0);
  ASSERT_EQ(merge(file_ + "^^/trunk/dev/1", file_), 0);
  EXPECT_EQ(read(file_), "A\nb\nc\nd\nE\n");
  std::vector<HyperlinkRow> arrows = arrows_from(dev1_);
  ASSERT_EQ(arrows.size(), 1u);
  cmd_checkin_args_t ci{};
  ci.kind = CMD_CHECKIN_KIND;
  ci.path = file_.c_str();
  ASSERT_EQ(cmd_checkin(&ci), 0);
  arrows = arrows_from(dev1_);
  ASSERT_EQ(arrows.size(), 1u);
  EXPECT_EQ(arrows[0].to, static_cast<long long>(ci.version));
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  // The merged version now descends from the dev version: that is their closest common ancestor.
  EXPECT_EQ(common_ancestor(vob_handle_record(vobh_), dev1_, ci.version), dev1_);
}

// A branch merged into /trunk/2 (an arrow alone) and changed again since: the closest common ancestor of the
// branch's new version and /trunk/2 is the version merged, whichever side the walk starts from, and not the
// branch's start, which /trunk/2's predecessor also is.
TEST_F(CmdMerge, TheClosestCommonAncestorIsTheVersionMergedBeforeNotTheBranchesStart) {
  ASSERT_EQ(merge(file_ + "^^/trunk/dev/1", file_ + "^^/trunk/2", true), 0);
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  const VobRecord& r = vob_handle_record(vobh_);
  const long long dev2 = add_text(branch_by_path(r, hello_, "/trunk/dev"), "a\nb\nc\nd\nF\n");
  const long long trunk2 = version_by_id(r, hello_, "/trunk/2");
  EXPECT_EQ(common_ancestor(r, dev2, trunk2), dev1_);
  EXPECT_EQ(common_ancestor(r, trunk2, dev2), dev1_);
  // Along one line of descent the older version is the closest.
  EXPECT_EQ(common_ancestor(r, dev2, dev1_), dev1_);
  EXPECT_EQ(common_ancestor(r, version_by_id(r, hello_, "/trunk/1"), dev2),
            version_by_id(r, hello_, "/trunk/1"));
}

TEST_F(CmdMerge, RefusalsLeaveTheFileAsItWas) {
  // Not a checkout.
  EXPECT_EQ(merge(file_ + "^^/trunk/dev/1", file_), TBS_ST_ERROR);
  ASSERT_EQ(checkout(file_), 0);
  std::ofstream(file_, std::ios::trunc) << "a\nb\nc\nd\nX\n";
  // Both sides changed the last line.
  errors_.clear();
  EXPECT_EQ(merge(file_ + "^^/trunk/dev/1", file_), TBS_ST_ERROR);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("overlap at line 5"), std::string::npos) << errors_[0];
  // Only a trivial merge asked for.
  std::ofstream(file_, std::ios::trunc) << "A\nb\nc\nd\ne\n";
  EXPECT_EQ(merge(file_ + "^^/trunk/dev/1", file_, false, true), TBS_ST_ERROR);
  EXPECT_EQ(read(file_), "A\nb\nc\nd\ne\n");
  // Another element's version.
  EXPECT_EQ(merge(root_ + "/sample/src/other.c^^/trunk/0", file_), TBS_ST_INVALID);
  EXPECT_TRUE(arrows_from(dev1_).empty());
}

TEST_F(CmdMerge, ATrivialMergeCopiesAndAnArrowAloneLeavesTheContents) {
  ASSERT_EQ(checkout(file_), 0);
  // Against the base /trunk/2 the checkout is unchanged: the result is the "from" version itself.
  ASSERT_EQ(merge(file_ + "^^/trunk/dev/1", file_, false, true, (file_ + "^^/trunk/2").c_str()), 0);
  EXPECT_EQ(read(file_), "a\nb\nc\nd\nE\n");
  // An arrow alone needs no checkout and changes no file.
  std::string other = root_ + "/sample/src/other.c";
  std::string before = read(other);
  ASSERT_EQ(merge(file_ + "^^/trunk/1", file_ + "^^/trunk/2", true), 0);
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  const VobRecord& r = vob_handle_record(vobh_);
  long long trunk1 = version_by_id(r, hello_, "/trunk/1");
  std::vector<HyperlinkRow> arrows = hyperlinks_of(r, trunk1, 1);
  ASSERT_EQ(arrows.size(), 1u);
  EXPECT_EQ(arrows[0].to, version_by_id(r, hello_, "/trunk/2"));
  EXPECT_EQ(read(other), before);
}

}  // namespace
}  // namespace vcstore
