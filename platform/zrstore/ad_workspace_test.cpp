/*
 * Tests reading the workspace of the sample home: the folder tree with its contents and
 * permissions, the privacy of personal folders, and the right needed to open the public folder for
 * administration. Each test creates its own SampleHome before logging users on. Expected failures
 * go through pa_failure, which turns an exception into a message id that can be compared.
 */
#include "platform/zrstore/ad_workspace.h"

#include "platform/zrstore/test_home.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_session.h"
#include "platform/zrstore/zr_types.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zrstore {
namespace {

// The ZRSession pointer is a temporary that ends with this statement; the tests go on with the
// AdSession alone.
AdSessionPtr logon(const std::u16string& user) { return sample_logon(user)->GetReal(); }

// Returns the id of the exception's first message, or 0 when the call returns normally, so a table
// can state success as 0. Exceptions of other types pass through and fail the test.
int pa_failure(const std::function<void()>& call) {
  try {
    call();
  } catch (const PaMsgException& e) {
    return e.GetExcpMsg().First()->GetID();
  }
  return 0;
}

std::vector<std::u16string> names(const std::vector<AdBucketPtr>& buckets) {
  std::vector<std::u16string> out;
  for (const AdBucketPtr& b : buckets) out.push_back(b->GetName());
  return out;
}

TEST(AdWorkspace, ReadsBackFoldersQueriesReportsAndTheirPermissions) {
  SampleHome home;
  AdSessionPtr s = logon(u"alice");
  AdWorkspaceMgrPtr mgr = s->GetWorkspaceMgr();

  AdBucketPtr top = GetTopWorkspaceFolder(s, zr_folder_type::kPublic, 0);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->GetName(), u"Public Queries");
  EXPECT_EQ(top->GetType(), zr_bucket_type::kFolder);
  EXPECT_EQ(top->GetFolderType(), zr_folder_type::kPublic);
  EXPECT_EQ(top->GetParentDbId(), 0);
  // Pairs of group id and permission kind: group 1 may only read, group 2 may also write.
  EXPECT_EQ(top->GetPermissions(), (std::vector<std::pair<int, int>>{{1, zr_permission::kReadOnly},
                                                                     {2, zr_permission::kReadWrite}}));
  EXPECT_EQ(names(mgr->GetChildren(top)),
            (std::vector<std::u16string>{u"All Defects", u"Defects by Priority", u"Reports"}))
      << "the deleted item is left out";

  AdBucketPtr query = mgr->LookupChild(top, u"All Defects");
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query->GetType(), zr_bucket_type::kQuery);
  EXPECT_EQ(query->GetParentDbId(), top->GetDbId());
  EXPECT_EQ(query->GetEntityDef()->GetName(), u"Defect");
  std::string definition(query->GetContent().begin(), query->GetContent().end());
  // Position 0 means that the content begins with this text; a match further on would fail.
  EXPECT_EQ(definition.find("<query-def primary=\"Defect\">"), 0u);
  EXPECT_EQ(mgr->LookupChild(top, u"Defects by Priority")->GetType(), zr_bucket_type::kChart);

  AdBucketPtr format = mgr->LookupBucketByPath(top, u"Reports/Defect Summary");
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->GetType(), zr_bucket_type::kReportFormat);
  EXPECT_EQ(std::string(format->GetContent().begin(), format->GetContent().end()),
            "Headline: %Headline%\nPriority: %Priority%\n");
  // A slash at the start or, as in the next check, at the end of a path does not change which item
  // is found.
  EXPECT_EQ(mgr->LookupBucketByPath(top, u"/Reports/Open Defects Report")->GetType(),
            zr_bucket_type::kReport);
  EXPECT_EQ(mgr->LookupBucketByPath(top, u"Reports/")->GetName(), u"Reports");
  // A path that leads nowhere gives null and does not throw.
  EXPECT_EQ(mgr->LookupBucketByPath(top, u"Reports/Nothing"), nullptr);
  EXPECT_EQ(mgr->LookupBucketByPath(top, u"Old Query"), nullptr);

  EXPECT_EQ(mgr->GetBucket(format->GetDbId())->GetName(), u"Defect Summary");
  // The folder type must also be there when the top folder is reached by id and not through
  // GetTopWorkspaceFolder.
  EXPECT_EQ(mgr->GetBucket(top->GetDbId())->GetFolderType(), zr_folder_type::kPublic);
  EXPECT_EQ(mgr->GetBucket(7)->GetType(), zr_bucket_type::kDeleted) << "by id a deleted item is still found";
  // For the same unknown id GetBucket throws, whereas LookupBucket returns null.
  EXPECT_EQ(pa_failure([&] { mgr->GetBucket(999); }), zr_msg::kNotFound);
  EXPECT_EQ(mgr->LookupBucket(999), nullptr);

  AdBucketPtr mine = GetTopWorkspaceFolder(s, zr_folder_type::kPersonal, 1);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine->GetOwnerUserId(), s->GetSessionUserId());
  EXPECT_EQ(names(mgr->GetChildren(mine)), std::vector<std::u16string>{u"My Defects"});
}

// Another user's manager must hide bob's folder and its contents, and the administrator gets no
// exception.
TEST(AdWorkspace, PersonalFoldersAreTheirOwnersAlone) {
  SampleHome home;
  AdSessionPtr alice = logon(u"alice");
  AdSessionPtr bob = logon(u"bob");
  AdSessionPtr admin = logon(u"admin");
  AdBucketPtr bobs = GetTopWorkspaceFolder(bob, zr_folder_type::kPersonal, 0);
  // Bob must find his own query first; otherwise the refusals below would prove nothing.
  AdBucketPtr bobs_query = bob->GetWorkspaceMgr()->LookupBucketByPath(bobs, u"Drafts/Bob's Query");
  ASSERT_NE(bobs_query, nullptr);
  for (const AdSessionPtr& other : {alice, admin}) {
    AdWorkspaceMgrPtr mgr = other->GetWorkspaceMgr();
    // The failure is the same kNotFound that an id without an item gives, not a permission error.
    EXPECT_EQ(pa_failure([&] { mgr->GetBucket(bobs_query->GetDbId()); }), zr_msg::kNotFound);
    EXPECT_EQ(pa_failure([&] { mgr->GetBucket(bobs->GetDbId()); }), zr_msg::kNotFound);
    // The folder object comes from bob's session, but visibility follows the session of the
    // manager asked, so the children stay hidden.
    EXPECT_TRUE(mgr->GetChildren(bobs).empty());
    EXPECT_EQ(mgr->LookupChild(bobs, u"Drafts"), nullptr);
  }
  EXPECT_EQ(GetTopWorkspaceFolder(admin, zr_folder_type::kPersonal, 0), nullptr)
      << "the administrator has none";
}

// Mode 1 asks for administration and mode 0 for plain access. Bob fails only with mode 1, which
// shows that the mode and not the folder causes the refusal.
TEST(AdWorkspace, OpeningThePublicFolderForAdministrationNeedsTheRight) {
  SampleHome home;
  struct Case {
    const char16_t* user;
    int mode;
    int msg_id;
  } cases[] = {
      {u"alice", 1, 0},
      {u"admin", 1, 0},
      {u"bob", 1, zr_msg::kPermDeniedPublicFolderAdmin},
      {u"bob", 0, 0},
  };
  // One logon per user serves all of that user's cases.
  std::map<std::u16string, AdSessionPtr> sessions;
  for (const Case& c : cases) {
    // A reference into the map, so the logon below is stored there and reused by bob's second
    // case.
    AdSessionPtr& s = sessions[c.user];
    if (!s) s = logon(c.user);
    EXPECT_EQ(pa_failure([&] { GetTopWorkspaceFolder(s, zr_folder_type::kPublic, c.mode); }), c.msg_id);
    // Folder type 3 is refused as an argument for each user, including those with the
    // administration right.
    EXPECT_EQ(pa_failure([&] { GetTopWorkspaceFolder(s, 3, 0); }), zr_msg::kInvalidArgument);
  }
  // Without the right the public folder is still reachable by its id.
  const AdSessionPtr& bob = sessions.at(u"bob");
  EXPECT_EQ(bob->GetWorkspaceMgr()->GetBucket(1)->GetName(), u"Public Queries");
}

}  // namespace
}  // namespace zrstore
