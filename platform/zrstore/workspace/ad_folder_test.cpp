/*
 * Tests the folder view and its permissions against a sample home with known users, groups and
 * folders. The fixture covers one session of alice on the public folder: child listing, pending
 * changes and top folder names. The AdFolderAccess tests log on as several users, to compare what
 * groups, rights and the security switch allow, and to follow a change from one session through
 * commit to another. The expected ids, kinds and counts depend on the sample data.
 */
#include "platform/zrstore/workspace/ad_folder.h"

#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/workspace/ad_workspace.h"
#include "platform/zrstore/zr_exceptions.h"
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

  // Goes from names to ids and back: the folder gives only ids, and each is looked up again in the
  // workspace, so the expected lists can be written as readable names.
  std::vector<std::u16string> child_names(unsigned mask) {
    std::vector<unsigned> ids;
    AdFolder::LookupFolderFromBucket(top_)->GetChildBucketIds(ids, mask);
    std::vector<std::u16string> out;
    for (unsigned id : ids) out.push_back(s_->GetWorkspaceMgr()->GetBucket(static_cast<int>(id))->GetName());
    return out;
  }

  // Declared first so that it is built before the session and the objects that depend on it, and
  // destroyed after them.
  SampleHome home_;
  ZRSmartPtr<ZRSession> session_;
  AdSessionPtr s_;
  AdBucketPtr top_;
};

TEST_F(AdFolderTest, ChildIdsFollowTheTypeMaskInFolderOrder) {
  // The order is that of the folder, not of the alphabet: All Issues comes last.
  EXPECT_EQ(child_names(0x307),
            (std::vector<std::u16string>{u"All Defects", u"Defects by Priority", u"Reports", u"All Issues"}));
  EXPECT_EQ(child_names(zr_bucket_type::kChart | zr_bucket_type::kFolder),
            (std::vector<std::u16string>{u"Defects by Priority", u"Reports"}));
  // The mask tests the type, not the name: the item called Reports is a folder, so it does not
  // match here.
  EXPECT_TRUE(child_names(zr_bucket_type::kReport).empty());
  // The deleted item is never a child, whatever the mask.
  EXPECT_EQ(child_names(0xffffffffu).size(), 4u);

  // An existing item of another type and a null item have to fail in the same way, with an
  // exception rather than a null folder.
  AdBucketPtr query = s_->GetWorkspaceMgr()->LookupChild(top_, u"All Defects");
  EXPECT_THROW(AdFolder::LookupFolderFromBucket(query), PaMsgException);
  EXPECT_THROW(AdFolder::LookupFolderFromBucket(nullptr), PaMsgException);
}

TEST_F(AdFolderTest, PermissionChangesStayInTheSessionUntilReverted) {
  using Permissions = std::vector<std::pair<int, int>>;
  AdFolderPtr folder = AdFolder::LookupFolderFromBucket(top_);
  // Read through the workspace item rather than AdFolder, so that the first comparison checks two
  // ways of reading the same entries against each other.
  const Permissions stored = top_->GetPermissions();
  EXPECT_EQ(folder->GetPermissionSet()->GetPermissions(), stored);
  EXPECT_FALSE(folder->HasUncommittedPermissions());

  folder->SetPermission(1, zr_permission::kNoAccess);
  // Another look-up of the same folder in the same session sees the change.
  AdFolderPtr again = AdFolder::LookupFolderFromBucket(GetTopWorkspaceFolder(s_, zr_folder_type::kPublic, 0));
  // Only group 1 changes; the second stored entry comes through untouched, since a pending change
  // is laid over the stored rows.
  EXPECT_EQ(again->GetPermissionSet()->GetPermissions(),
            (Permissions{{1, zr_permission::kNoAccess}, stored[1]}));
  EXPECT_TRUE(again->HasUncommittedPermissions());
  // 99 has no rank, so it is refused before the pending map is touched.
  EXPECT_THROW(folder->SetPermission(1, 99), PaMsgException);

  // Another session of the same user does not.
  ZRSmartPtr<ZRSession> other = sample_logon(u"alice");
  AdBucketPtr other_top = GetTopWorkspaceFolder(other->GetReal(), zr_folder_type::kPublic, 0);
  EXPECT_EQ(AdFolder::LookupFolderFromBucket(other_top)->GetPermissionSet()->GetPermissions(), stored);

  // Reverts through the second object and checks through the first: the changes belong to the
  // session and folder id, not to an AdFolder.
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

// Who may read, write and change the permissions of the public folder (Engineers read-only, Managers
// read-write) and of a sub-folder that inherits them, in DEFCT (folder security on) and TASKS (off).
TEST(AdFolderAccess, ReadWriteAndChangeFollowGroupsRightsAndTheSecuritySwitch) {
  SampleHome home;
  struct Case {
    std::u16string user;
    std::u16string userdb;
    bool readable;
    bool writable;
    bool can_change;
  };
  // Bob's read-only entry ranks 3, enough for reading (2) but not for writing (4). Alice's
  // read-write entry ranks 4, and her public-folder right applies because the folder lies in the
  // public tree. Dave may read and write because the switch is off, and for the same reason can
  // change no permissions.
  const Case cases[] = {
      {u"bob", u"DEFCT", true, false, false},  // Engineers only
      {u"alice", u"DEFCT", true, true, true},  // Managers too; public-folder-admin
      {u"sam", u"DEFCT", true, true, true},    // security-admin
      {u"dave", u"TASKS", true, true, false},  // no folder security
  };
  for (const Case& c : cases) {
    ZRSmartPtr<ZRSession> session = sample_logon(c.user, c.userdb);
    AdBucketPtr top = GetTopWorkspaceFolder(session->GetReal(), zr_folder_type::kPublic, 0);
    AdFolderPtr folder = AdFolder::LookupFolderFromBucket(top);
    EXPECT_EQ(folder->IsReadable(), c.readable) << std::string(c.user.begin(), c.user.end());
    EXPECT_EQ(folder->IsWritable(), c.writable) << std::string(c.user.begin(), c.user.end());
    EXPECT_EQ(folder->CanChangePermissions(), c.can_change) << std::string(c.user.begin(), c.user.end());
  }
}

TEST(AdFolderAccess, AppliedEntriesAreInheritedAndChangesNeedTheRight) {
  SampleHome home;
  ZRSmartPtr<ZRSession> sam = sample_logon(u"sam");
  AdSessionPtr s = sam->GetReal();
  AdBucketPtr top = GetTopWorkspaceFolder(s, zr_folder_type::kPublic, 0);
  AdBucketPtr reports = s->GetWorkspaceMgr()->LookupChild(top, u"Reports");
  AdAccessControlMgrPtr access = AdAccessControlMgr::Get(s);
  const int engineers = access->LookupGroupByName(u"Engineers");
  const int managers = access->LookupGroupByName(u"Managers");
  ASSERT_NE(engineers, 0);
  EXPECT_EQ(access->LookupGroupByName(u"Nobody here"), 0);
  EXPECT_EQ(access->LookupGroupByDbId(engineers), u"Engineers");

  // Reports defines Engineers read-only itself; the public folder's Managers entry is not inherited then.
  AdFolderPtr folder = AdFolder::LookupFolderFromBucket(reports);
  AdPermissionSetPtr applied = folder->GetAppliedPermissions();
  // One entry, not two: a folder's own list replaces the inherited one as a whole.
  ASSERT_EQ(applied->GetLength(), 1);
  EXPECT_EQ(applied->GetItem(0)->GetGroupName(3), u"Engineers");
  EXPECT_EQ(applied->GetItem(0)->GetObjectId(), reports->GetDbId());

  // Dropping its own entries makes it inherit the public folder's, defined there.
  folder->SetPermissions(access->BuildPermissionSet(nullptr, 0));
  // The empty set marks the stored Engineers entry as removed. The folder then has no entries of
  // its own, so the search goes on to the public folder. Nothing is committed yet.
  applied = folder->GetAppliedPermissions();
  ASSERT_EQ(applied->GetLength(), 2);
  // The object id shows that the entry is inherited: it names the public folder, although Reports
  // was asked.
  EXPECT_EQ(applied->GetItem(0)->GetObjectId(), top->GetDbId());
  EXPECT_EQ(folder->GetPermissionForGroup(managers)->GetKind(), zr_permission::kReadWrite);

  // The change is committed and seen by another session; bob may neither set nor commit.
  AdPermissionPtr entry = access->BuildPermission();
  // A built entry starts with group 0 and kind 0, and SetPermissions would refuse that kind.
  entry->SetGroup(managers);
  entry->SetKind(zr_permission::kNoAccess);
  folder->SetPermissions(access->BuildPermissionSet(&entry, 1));
  folder->CommitPermissions();
  EXPECT_FALSE(folder->HasUncommittedPermissions());
  ZRSmartPtr<ZRSession> alice = sample_logon(u"alice");
  AdBucketPtr alices = alice->GetReal()->GetWorkspaceMgr()->GetBucket(reports->GetDbId());
  AdFolderPtr seen = AdFolder::LookupFolderFromBucket(alices);
  // Alice's session has no pending changes of its own, so this list can only come from the stored
  // rows. Engineers is missing because the commit rewrites the folder's full list.
  EXPECT_EQ(seen->GetPermissionSet()->GetPermissions(),
            (std::vector<std::pair<int, int>>{{managers, zr_permission::kNoAccess}}));
  // Alice is in both groups, but the list names only Managers. Her best entry is no-access, rank
  // 1, below the 2 that reading needs.
  EXPECT_FALSE(seen->IsReadable()) << "alice's Managers entry says no access; Engineers has none here";

  ZRSmartPtr<ZRSession> bob = sample_logon(u"bob");
  AdFolderPtr bobs =
      AdFolder::LookupFolderFromBucket(GetTopWorkspaceFolder(bob->GetReal(), zr_folder_type::kPublic, 0));
  // The right is checked before anything is recorded, which is why no uncommitted change may
  // remain afterwards.
  EXPECT_THROW(bobs->SetPermissions(access->BuildPermissionSet(nullptr, 0)), PaMsgException);
  EXPECT_FALSE(bobs->HasUncommittedPermissions());
}

TEST(AdFolderAccess, DiscoverWalksTheSubtreeAndGroupListingsNameEveryKind) {
  SampleHome home;
  ZRSmartPtr<ZRSession> alice = sample_logon(u"alice");
  AdSessionPtr s = alice->GetReal();
  AdFolderPtr top = AdFolder::LookupFolderFromBucket(GetTopWorkspaceFolder(s, zr_folder_type::kPublic, 0));
  AdAccessControlMgrPtr access = AdAccessControlMgr::Get(s);
  // The two entries are the one on the public folder and the one on Reports. Folders that merely
  // inherit add nothing to the count.
  EXPECT_EQ(top->DiscoverPermissionsForGroup(access->LookupGroupByName(u"Engineers"))->GetLength(), 2);
  // Bob is in Engineers only, so asking by user finds the same two entries as asking by group.
  EXPECT_EQ(top->DiscoverPermissionsForUser(access->LookupUserByName(u"bob"))->GetLength(), 2);
  std::vector<std::u16string> list;
  top->GetAllGroupPermissions(list, 0);
  EXPECT_EQ(list, (std::vector<std::u16string>{u"Engineers", u"", u"2", u"Managers", u"", u"3"}));
  // Alice has an entry through each of her groups; read-write outranks read-only.
  EXPECT_EQ(top->GetPermission()->GetKind(), zr_permission::kReadWrite);
}

}  // namespace
}  // namespace zrstore
