/*
 * Tests the workspace against stores built afresh in each test: reading the tree, keeping personal
 * folders apart, opening the public folder for administration, writing, and copying reports. A
 * home object has to exist before anyone logs on, so it comes first in each test. Most checks use
 * the AdSession behind a logon, and the report test goes through the ZR classes on top of it.
 * Expected failures are compared by message id with the help of pa_failure.
 */
#include "platform/zrstore/workspace/ad_workspace.h"

#include "platform/zrstore/query/ad_query_def.h"
#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/workspace/zr_workspace_mgr.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_types.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zrstore {
namespace {

AdSessionPtr logon(const std::u16string& user) { return sample_logon(user)->GetReal(); }

// Turns a failure into a number that can be compared: the id of the first message, or 0 when the
// call went through. Exceptions of other types are not caught and fail the test.
int pa_failure(const std::function<void()>& call) {
  try {
    call();
  } catch (const PaMsgException& e) {
    return e.GetExcpMsg().First()->GetID();
  }
  return 0;
}

// Keeps the order of the list, so comparing names also checks the order in which GetChildren
// returns items.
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
  EXPECT_EQ(top->GetPermissions(), (std::vector<std::pair<int, int>>{{1, zr_permission::kReadOnly},
                                                                     {2, zr_permission::kReadWrite}}));
  // The expected order is that of the stored positions, not the alphabet: "All Issues" comes after
  // "Reports".
  EXPECT_EQ(names(mgr->GetChildren(top)),
            (std::vector<std::u16string>{u"All Defects", u"Defects by Priority", u"Reports", u"All Issues"}))
      << "the deleted item is left out";

  AdBucketPtr query = mgr->LookupChild(top, u"All Defects");
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query->GetType(), zr_bucket_type::kQuery);
  EXPECT_EQ(query->GetParentDbId(), top->GetDbId());
  EXPECT_EQ(query->GetEntityDef()->GetName(), u"Defect");
  std::string definition(query->GetContent().begin(), query->GetContent().end());
  // Position 0 means that the stored text begins with this tag; a match further in would not pass.
  EXPECT_EQ(definition.find("<query-def primary=\"Defect\">"), 0u);
  EXPECT_EQ(mgr->LookupChild(top, u"Defects by Priority")->GetType(), zr_bucket_type::kChart);

  AdBucketPtr format = mgr->LookupBucketByPath(top, u"Reports/Defect Summary");
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->GetType(), zr_bucket_type::kReportFormat);
  EXPECT_EQ(std::string(format->GetContent().begin(), format->GetContent().end()),
            "Headline: %Headline%\nPriority: %Priority%\n");
  // The leading slash yields an empty first name, which the path walk skips.
  EXPECT_EQ(mgr->LookupBucketByPath(top, u"/Reports/Open Defects Report")->GetType(),
            zr_bucket_type::kReport);
  // A trailing slash yields an empty last name, so the folder reached so far is the answer.
  EXPECT_EQ(mgr->LookupBucketByPath(top, u"Reports/")->GetName(), u"Reports");
  EXPECT_EQ(mgr->LookupBucketByPath(top, u"Reports/Nothing"), nullptr);
  EXPECT_EQ(mgr->LookupBucketByPath(top, u"Old Query"), nullptr);

  EXPECT_EQ(mgr->GetBucket(format->GetDbId())->GetName(), u"Defect Summary");
  EXPECT_EQ(mgr->GetBucket(top->GetDbId())->GetFolderType(), zr_folder_type::kPublic);
  EXPECT_EQ(mgr->GetBucket(7)->GetType(), zr_bucket_type::kDeleted) << "by id a deleted item is still found";
  // GetBucket and LookupBucket differ just in how they report an unknown id: the first throws
  // kNotFound, the second gives an empty handle.
  EXPECT_EQ(pa_failure([&] { mgr->GetBucket(999); }), zr_msg::kNotFound);
  EXPECT_EQ(mgr->LookupBucket(999), nullptr);

  // Mode 1 asks for administration, but the test of rights concerns the public folder alone, so a
  // user's own folder opens as usual.
  AdBucketPtr mine = GetTopWorkspaceFolder(s, zr_folder_type::kPersonal, 1);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine->GetOwnerUserId(), s->GetSessionUserId());
  EXPECT_EQ(names(mgr->GetChildren(mine)), std::vector<std::u16string>{u"My Defects"});
}

TEST(AdWorkspace, PersonalFoldersAreTheirOwnersAlone) {
  SampleHome home;
  AdSessionPtr alice = logon(u"alice");
  AdSessionPtr bob = logon(u"bob");
  AdSessionPtr admin = logon(u"admin");
  AdBucketPtr bobs = GetTopWorkspaceFolder(bob, zr_folder_type::kPersonal, 0);
  // The query lies two levels down, so judging its visibility means climbing through Drafts to
  // Bob's top folder.
  AdBucketPtr bobs_query = bob->GetWorkspaceMgr()->LookupBucketByPath(bobs, u"Drafts/Bob's Query");
  ASSERT_NE(bobs_query, nullptr);
  // Bob's handles are passed to managers of other sessions. What counts is the session of the
  // manager, not the one in which the handle was read.
  for (const AdSessionPtr& other : {alice, admin}) {
    AdWorkspaceMgrPtr mgr = other->GetWorkspaceMgr();
    // A hidden item fails just like a missing one, so the error does not reveal that the id
    // exists.
    EXPECT_EQ(pa_failure([&] { mgr->GetBucket(bobs_query->GetDbId()); }), zr_msg::kNotFound);
    EXPECT_EQ(pa_failure([&] { mgr->GetBucket(bobs->GetDbId()); }), zr_msg::kNotFound);
    // Listing and naming children do not throw for a hidden folder; they answer with an empty list
    // and an empty handle.
    EXPECT_TRUE(mgr->GetChildren(bobs).empty());
    EXPECT_EQ(mgr->LookupChild(bobs, u"Drafts"), nullptr);
  }
  EXPECT_EQ(GetTopWorkspaceFolder(admin, zr_folder_type::kPersonal, 0), nullptr)
      << "the administrator has none";
}

TEST(AdWorkspace, OpeningThePublicFolderForAdministrationNeedsTheRightToReadIt) {
  // Folder security on: the public folder is readable by the group Readers alone.
  TestHome home;
  // The three users separate the two ways in: reader belongs to Readers but has no privilege,
  // keeper has the privilege but is not in the group, and outsider has neither.
  home.build(
      "<installation><dbset name=\"SAMPL\"><userdb name=\"DEFCT\" folder-security=\"true\">"
      "<record-type name=\"Note\" kind=\"stateless\"><field name=\"Title\" type=\"short-string\"/>"
      "</record-type><workspace><folder name=\"Public Queries\" top=\"public\">"
      "<permission group=\"Readers\" kind=\"read-only\"/></folder></workspace></userdb>"
      "<user login=\"reader\" password=\"sample-reader\" subscribe-all=\"true\"/>"
      "<user login=\"outsider\" password=\"sample-outsider\" subscribe-all=\"true\"/>"
      "<user login=\"keeper\" password=\"sample-keeper\" privileges=\"public-folder-admin\" "
      "subscribe-all=\"true\"/>"
      "<group name=\"Readers\"><member user=\"reader\"/></group></dbset></installation>");
  // An expected msg_id of 0 stands for success, as pa_failure returns it. The outsider appears
  // with both modes to show that mode 0 skips the test of rights.
  struct Case {
    const char16_t* user;
    int mode;
    int msg_id;
  } cases[] = {
      {u"reader", 1, 0},
      {u"keeper", 1, 0},
      {u"outsider", 1, zr_msg::kPermDeniedPublicFolderAdmin},
      {u"outsider", 0, 0},
  };
  // One logon per user serves all of that user's cases.
  std::map<std::u16string, AdSessionPtr> sessions;
  for (const Case& c : cases) {
    // The map makes a null session on first use, and the reference lets the next line fill it in
    // place. The outsider's second case then finds the session already there.
    AdSessionPtr& s = sessions[c.user];
    if (!s) s = logon(c.user);
    EXPECT_EQ(pa_failure([&] { GetTopWorkspaceFolder(s, zr_folder_type::kPublic, c.mode); }), c.msg_id)
        << "mode " << c.mode;
    // Type 3 is neither public nor personal and is refused before any folder is looked up, so the
    // result is the same for each user.
    EXPECT_EQ(pa_failure([&] { GetTopWorkspaceFolder(s, 3, 0); }), zr_msg::kInvalidArgument);
  }
  // Without the right the public folder is still reachable by its id.
  EXPECT_EQ(sessions.at(u"outsider")->GetWorkspaceMgr()->GetBucket(1)->GetName(), u"Public Queries");
}

// Both ways through the check are covered: holders of the privilege pass without the folder being
// asked, the others pass because the folder is readable to them.
TEST(AdWorkspace, EveryReaderOfTheSampleOpensThePublicFolderForAdministration) {
  SampleHome home;
  // bob reads it as an engineer, alice and the administrator hold the right.
  for (const char16_t* user : {u"alice", u"admin", u"bob"}) {
    AdBucketPtr top = GetTopWorkspaceFolder(logon(user), zr_folder_type::kPublic, 1);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->GetName(), u"Public Queries");
  }
}

TEST(AdWorkspace, WritesAreStoredAtOnceAndNeedAWritableFolder) {
  SampleHome home;
  AdSessionPtr sam = logon(u"sam");
  AdWorkspaceMgrPtr mgr = sam->GetWorkspaceMgr();
  AdBucketPtr top = GetTopWorkspaceFolder(sam, zr_folder_type::kPersonal, 0);
  AdBucketPtr projects = mgr->LookupChild(top, u"Projects");
  ASSERT_NE(projects, nullptr);
  // Projects is not a top folder, so its owner has to come from the folder above it. The next
  // check rules out that both sides are equal merely because they are 0.
  EXPECT_EQ(projects->GetUserId(), top->GetOwnerUserId());
  EXPECT_NE(projects->GetUserId(), 0);

  // A query stored from a definition loads back with the same stored form.
  AdQueryDefPtr source =
      GetQueryOrChartByDbId(sam, mgr->LookupChild(projects, u"Project Defects")->GetDbId(), 0);
  AdBucketPtr made =
      mgr->BuildBucket(0, u"Made", zr_bucket_type::kQuery, 0, projects, source->GetPrimaryEntity(), source);
  // Loading by id reads the store again, so the comparison covers what was written and not the
  // object passed in.
  EXPECT_EQ(GetQueryOrChartByDbId(sam, made->GetDbId(), 0)->GetStoredForm(), source->GetStoredForm());
  // Changing a copy leaves source as it was, and source is needed again below for the attempt to
  // reuse the name.
  AdQueryDefPtr changed = CopyQueryDef(source);
  changed->RemoveFieldAt(2);
  // PutQueryDef changes the handle in memory and Update stores it, so both calls are needed, in
  // this order, before the reload can show the change.
  made->PutQueryDef(changed);
  made->Update();
  EXPECT_EQ(GetQueryOrChartByDbId(sam, made->GetDbId(), 0)->GetNumFields(), 1);
  EXPECT_EQ(
      pa_failure([&] { mgr->BuildBucket(0, u"Made", zr_bucket_type::kQuery, 0, projects, nullptr, source); }),
      zr_msg::kStoreFailure)
      << "the name is in use";
  // Projects may be written by Sam, so the call gets past the test of rights and fails because of
  // the slash.
  EXPECT_EQ(pa_failure([&] {
              mgr->BuildBucket(0, u"a/b", zr_bucket_type::kFolder, 0, projects, nullptr, nullptr, 0);
            }),
            zr_msg::kInvalidArgument);

  AdBucketMgr buckets(sam);
  EXPECT_EQ(buckets.GetBucketByName(projects, u"Made", 0, zr_bucket_type::kQuery, nullptr)->GetDbId(),
            made->GetDbId());
  // The name matches but the folder bit does not, which has to give null and not the query.
  EXPECT_EQ(buckets.GetBucketByName(projects, u"Made", 0, zr_bucket_type::kFolder, nullptr), nullptr);
  // Both overloads are used in turn, one with the id and one with the handle, and have to agree on
  // the same stored row.
  EXPECT_EQ(buckets.IsQueryStartUp(made->GetDbId()), 0);
  buckets.SetStartUpBit(made->GetDbId());
  EXPECT_EQ(buckets.IsQueryStartUp(made), 1);
  buckets.ClearStartUpBit(made->GetDbId());
  EXPECT_EQ(buckets.IsQueryStartUp(made), 0);
  // The two are the query made above and the one that was there before; the folder Web does not
  // match the mask.
  EXPECT_EQ(mgr->LookupBucketIds(0, projects, zr_bucket_type::kQuery, nullptr, 0).size(), 2u);

  // Deleting a folder deletes everything below it.
  AdBucketPtr web = mgr->LookupChild(projects, u"Web");
  // The id is taken before the delete, since afterwards there is no path left by which to find the
  // item.
  const int archive = mgr->LookupChild(web, u"Archive")->GetDbId();
  buckets.DeleteBucket(web);
  EXPECT_EQ(mgr->LookupBucket(archive), nullptr);
  EXPECT_EQ(mgr->LookupChild(projects, u"Web"), nullptr);
  // A top folder has no parent, so the call fails as a bad argument before any rights are tested,
  // even for its owner.
  EXPECT_EQ(pa_failure([&] { buckets.DeleteBucket(top); }), zr_msg::kInvalidArgument);

  // Bob may only read the public folder; alice may write it.
  AdSessionPtr bob = logon(u"bob");
  // Reading succeeds for Bob, so the failure that follows comes from the missing right to write.
  AdBucketPtr bobs_public = bob->GetWorkspaceMgr()->GetBucket(1);
  EXPECT_EQ(pa_failure([&] {
              bob->GetWorkspaceMgr()->BuildBucket(0, u"Bob's", zr_bucket_type::kFolder, 0, bobs_public,
                                                  nullptr, nullptr, 0);
            }),
            zr_msg::kMissingPrivileges);
  AdSessionPtr alice = logon(u"alice");
  AdBucketPtr folder = alice->GetWorkspaceMgr()->BuildBucket(
      0, u"Alice's", zr_bucket_type::kFolder, 0, alice->GetWorkspaceMgr()->GetBucket(1), nullptr, nullptr, 0);
  // The new folder lies in the public tree, which belongs to no user, although Alice made it.
  EXPECT_EQ(folder->GetUserId(), 0);
  // Bob can still get the handle, because items in the public tree are visible to all. The delete
  // is refused on account of the folder above, which he may not change.
  EXPECT_EQ(pa_failure(
                [&] { AdBucketMgr(bob).DeleteBucket(bob->GetWorkspaceMgr()->GetBucket(folder->GetDbId())); }),
            zr_msg::kMissingPrivileges);
}

TEST(AdWorkspace, NewReportsKeepTheirQueryAndFormat) {
  SampleHome home;
  ZRSmartPtr<ZRSession> alice = sample_logon(u"alice");
  AdSessionPtr s = alice->GetReal();
  AdBucketPtr top = GetTopWorkspaceFolder(s, zr_folder_type::kPublic, 0);
  AdBucketPtr reports = s->GetWorkspaceMgr()->LookupChild(top, u"Reports");
  ZRSmartPtr<ZRWorkSpaceMgr> workspace = alice->GetWorkSpace();
  // Loaded from the store as the model for the copy. Its validity is checked first, so that the
  // invalid state at the end can be put down to the changed format.
  ZRSmartPtr<ZRReportDef> stored = workspace->GetReportDefByDbId(
      s->GetWorkspaceMgr()->LookupChild(reports, u"Open Defects Report")->GetDbId());
  EXPECT_EQ(stored->GetIsValid(), 1);
  EXPECT_EQ(stored->GetEntityDefName(), u"Defect");
  // Alice may write the public folder but not Reports, where only Engineers read.
  EXPECT_THROW(workspace->InsertNewReportDef(u"Copy", reports->GetDbId(), stored), ZRException);
  // The same definition that Reports refused is accepted in the top folder, so the refusal was due
  // to the folder and not to the report.
  const int dbid = workspace->InsertNewReportDef(u"Copy", top->GetDbId(), stored);
  ZRSmartPtr<ZRReportDef> copy = workspace->GetReportDefByDbId(dbid);
  EXPECT_EQ(copy->GetName(), u"Copy");
  EXPECT_EQ(copy->GetQueryDefId(), stored->GetQueryDefId());
  EXPECT_EQ(copy->GetReportFormatId(), stored->GetReportFormatId());
  // The change is made on the loaded object and reaches the store with UpdateReportDef.
  copy->SetReportFormatId(0, 1);
  workspace->UpdateReportDef(dbid, copy);
  // Both checks load the report anew, so they see stored values. With the format id at 0 the
  // report no longer counts as valid.
  EXPECT_EQ(workspace->GetReportDefByDbId(dbid)->GetReportFormatId(), 0);
  EXPECT_EQ(workspace->GetReportDefByDbId(dbid)->GetIsValid(), 0);
}

}  // namespace
}  // namespace zrstore
