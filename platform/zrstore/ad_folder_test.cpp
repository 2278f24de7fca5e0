/*
 * Tests folders against the sample home: listing children by type mask, refusing items that are
 * not folders, and keeping permission changes within one session. For each test, SetUp logs alice
 * on and opens the public top folder. The permission test reaches the same folder through two
 * AdFolder objects and through a second session, which separates state shared by a session from
 * state shared by a user.
 */
#include "platform/zrstore/ad_folder.h"

#include "platform/zrstore/ad_workspace.h"
#include "platform/zrstore/test_home.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_session.h"
#include "platform/zrstore/zr_types.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zrstore {
namespace {

class AdFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = sample_logon(u"alice");
    s_ = session_->GetReal();
    top_ = GetTopWorkspaceFolder(s_, zr_folder_type::kPublic, 0);
  }

  // Turns the ids back into names, so the expectations do not depend on database ids but still
  // check the order.
  std::vector<std::u16string> child_names(unsigned mask) {
    std::vector<unsigned> ids;
    AdFolder::LookupFolderFromBucket(top_)->GetChildBucketIds(ids, mask);
    std::vector<std::u16string> out;
    for (unsigned id : ids) out.push_back(s_->GetWorkspaceMgr()->GetBucket(static_cast<int>(id))->GetName());
    return out;
  }

  // Declared first, so it is constructed before the session and the objects obtained from it, and
  // destroyed after them.
  SampleHome home_;
  ZRSmartPtr<ZRSession> session_;
  AdSessionPtr s_;
  AdBucketPtr top_;
};

TEST_F(AdFolderTest, ChildIdsFollowTheTypeMaskInFolderOrder) {
  EXPECT_EQ(child_names(0x307),
            (std::vector<std::u16string>{u"All Defects", u"Defects by Priority", u"Reports"}));
  EXPECT_EQ(child_names(zr_bucket_type::kChart | zr_bucket_type::kFolder),
            (std::vector<std::u16string>{u"Defects by Priority", u"Reports"}));
  // The sample's reports lie inside the Reports folder; only direct children are listed, so the
  // top folder yields none.
  EXPECT_TRUE(child_names(zr_bucket_type::kReport).empty());
  // The deleted item is never a child, whatever the mask.
  EXPECT_EQ(child_names(0xffffffffu).size(), 3u);

  AdBucketPtr query = s_->GetWorkspaceMgr()->LookupChild(top_, u"All Defects");
  // A query lacks the folder bit, so the look-up refuses it just as it refuses a null item.
  EXPECT_THROW(AdFolder::LookupFolderFromBucket(query), PaMsgException);
  EXPECT_THROW(AdFolder::LookupFolderFromBucket(nullptr), PaMsgException);
}

TEST_F(AdFolderTest, PermissionChangesStayInTheSessionUntilReverted) {
  using Permissions = std::vector<std::pair<int, int>>;
  AdFolderPtr folder = AdFolder::LookupFolderFromBucket(top_);
  // Copied before any change, as the baseline for the other session and for the state after the
  // revert.
  const Permissions stored = top_->GetPermissions();
  EXPECT_EQ(folder->GetPermissionSet()->GetPermissions(), stored);
  EXPECT_FALSE(folder->HasUncommittedPermissions());

  folder->SetPermission(1, zr_permission::kNoAccess);
  // Another look-up of the same folder in the same session sees the change.
  AdFolderPtr again = AdFolder::LookupFolderFromBucket(GetTopWorkspaceFolder(s_, zr_folder_type::kPublic, 0));
  // Only group 1 was changed, so the second stored pair must come through untouched, still in
  // group order.
  EXPECT_EQ(again->GetPermissionSet()->GetPermissions(),
            (Permissions{{1, zr_permission::kNoAccess}, stored[1]}));
  EXPECT_TRUE(again->HasUncommittedPermissions());
  // The range check throws before the pending entry is touched, so the earlier change to group 1
  // survives.
  EXPECT_THROW(folder->SetPermission(1, 99), PaMsgException);

  // Another session of the same user does not.
  ZRSmartPtr<ZRSession> other = sample_logon(u"alice");
  AdBucketPtr other_top = GetTopWorkspaceFolder(other->GetReal(), zr_folder_type::kPublic, 0);
  EXPECT_EQ(AdFolder::LookupFolderFromBucket(other_top)->GetPermissionSet()->GetPermissions(), stored);

  // Reverting through one object must clear the change made through the other, as both use the
  // same session entry.
  again->RevertPermissions();
  EXPECT_FALSE(folder->HasUncommittedPermissions());
  EXPECT_EQ(folder->GetPermissionSet()->GetPermissions(), stored);
}

TEST_F(AdFolderTest, TopNamesAreTheStoredFolderNames) {
  AdWorkspaceMgrPtr mgr = s_->GetWorkspaceMgr();
  EXPECT_EQ(mgr->FolderTypeToTopName(zr_folder_type::kPublic), u"Public Queries");
  EXPECT_EQ(mgr->FolderTypeToTopName(zr_folder_type::kPersonal), u"Personal Queries");
  EXPECT_THROW(mgr->FolderTypeToTopName(3), PaMsgException);
}

}  // namespace
}  // namespace zrstore
