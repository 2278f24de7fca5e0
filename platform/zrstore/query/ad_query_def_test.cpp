/*
 * Tests loading, describing, copying and declaring SQL for query definitions against the sample
 * home. The first test runs workspace items of several kinds through GetQueryOrChartByDbId; the
 * second loads a prompted query of one user, changes a copy of it, and then tries declared SQL
 * under two users. Expected names, counts and texts come from the sample data, so a change there
 * shows up here.
 */
#include "platform/zrstore/query/ad_query_def.h"

#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/workspace/ad_workspace.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zrstore {
namespace {

TEST(AdQueryDef, LoadsQueriesAndChartsByIdAndNothingElse) {
  SampleHome home;
  ZRSmartPtr<ZRSession> session = sample_logon(u"alice");
  AdSessionPtr s = session->GetReal();
  AdWorkspaceMgrPtr mgr = s->GetWorkspaceMgr();
  AdBucketPtr top = GetTopWorkspaceFolder(s, zr_folder_type::kPublic, 0);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->GetSession(), s);

  struct Case {
    const char* path;
    bool loads;
    unsigned type;
  };
  // For items that must not load, the type is a filler: the call should throw before it is
  // compared.
  const Case cases[] = {
      {"All Defects", true, zr_bucket_type::kQuery},
      {"Defects by Priority", true, zr_bucket_type::kChart},
      {"Reports", false, 0},
      {"Reports/Defect Summary", false, 0},
      {"Reports/Open Defects Report", false, 0},
  };
  for (const Case& c : cases) {
    std::string path = c.path;
    // Widening byte by byte is right only because these paths are plain ASCII.
    AdBucketPtr bucket = mgr->LookupBucketByPath(top, std::u16string(path.begin(), path.end()));
    ASSERT_NE(bucket, nullptr) << c.path;
    try {
      AdQueryDefPtr def = GetQueryOrChartByDbId(s, bucket->GetDbId(), 1);
      // Catches an item that loads when it should not; the catch block checks the opposite case,
      // so each row is tested whichever way the call ends.
      EXPECT_TRUE(c.loads) << c.path;
      EXPECT_EQ(def->GetDbId(), bucket->GetDbId());
      EXPECT_EQ(def->GetName(), bucket->GetName());
      EXPECT_EQ(def->GetType(), c.type);
      EXPECT_EQ(def->GetSession(), s);
      EXPECT_EQ(def->GetPrimaryEntityDef()->GetName(), u"Defect");
      // 27 is the length of the expected opening, up to the closing quote of the primary
      // attribute.
      EXPECT_EQ(def->GetDefinition().substr(0, 27), u"<query-def primary=\"Defect\"") << c.path;
    } catch (const PaMsgException& e) {
      EXPECT_FALSE(c.loads) << c.path;
      EXPECT_EQ(e.GetExcpMsg().First()->GetID(), zr_msg::kNotFound) << c.path;
    }
  }
  EXPECT_THROW(GetQueryOrChartByDbId(s, 99999, 1), PaMsgException);
}

TEST(AdQueryDef, StoredFormsLoadFiltersDisplayFieldsAndPrompts) {
  SampleHome home;
  AdSessionPtr bob = sample_logon(u"bob")->GetReal();
  AdBucketPtr top = GetTopWorkspaceFolder(bob, zr_folder_type::kPersonal, 0);
  AdBucketPtr bucket = bob->GetWorkspaceMgr()->LookupBucketByPath(top, u"Drafts/Bob's Query");
  ASSERT_NE(bucket, nullptr);
  AdQueryDefPtr def = GetQueryOrChartByDbId(bob, bucket->GetDbId(), 1);
  // Each question mark stands for a prompt: neither filter holds a stored value.
  EXPECT_EQ(def->GetSQL(),
            u"SELECT id, Headline, Priority FROM Defect WHERE (Priority = ? AND Headline LIKE ?)");
  ASSERT_EQ(def->GetNumFields(), 3);
  EXPECT_EQ(def->GetField(3)->GetSortType(), 1);
  EXPECT_EQ(def->GetResultPositionByField(def->GetField(2)), 2);
  std::vector<AdFieldFilter*> prompted = def->GetPromptedFilters();
  ASSERT_EQ(prompted.size(), 2u);
  EXPECT_EQ(prompted[0]->GetPrompt(), u"Priority?");
  EXPECT_EQ(prompted[1]->GetCompOp(), zr_comp_op::kSubstring);

  // A copy is deep: changing it leaves the original as it was.
  AdQueryDefPtr copy = CopyQueryDef(def);
  // Removes the id column, which is why the copy's text further down starts at Headline.
  copy->RemoveFieldAt(1);
  // Must come before UnbuildFilter, which destroys the node being changed.
  static_cast<AdFieldFilter*>(copy->GetTopFilterNode()->GetChild(0))->AddValue(u"1-Critical");
  copy->UnbuildFilter();
  EXPECT_EQ(def->GetNumFields(), 3);
  EXPECT_EQ(def->GetTopFilterNode()->NumChildren(), 2);
  EXPECT_EQ(copy->GetSQL(), u"SELECT Headline, Priority FROM Defect");

  // Declared SQL needs the raw SQL writer right; the administrator is a super user.
  EXPECT_THROW(def->SetDeclaredSQL(u"SELECT 1"), PaMsgException);
  // The definition takes the administrator's session, and SetDeclaredSQL looks at that session's
  // rights; the record type was looked up through the other user's session.
  AdQueryDefPtr admins =
      BuildQueryDef(sample_logon(u"admin")->GetReal(), LookupEntityDefOrFamily(bob, u"Defect"), 0);
  admins->SetDeclaredSQL(u"SELECT 1");
  EXPECT_EQ(admins->GetSQL(), u"SELECT 1");

  EXPECT_EQ(AdMatchQueryVarString(u"[TODAY]"), 2);
  // The comparison is exact, so the lower-case text counts as a constant and gives 0.
  EXPECT_EQ(AdMatchQueryVarString(u"[today]"), 0);
  EXPECT_EQ(AdQueryVarString(zr_query_var::kUser), u"[CURRENT_USER]");
}

}  // namespace
}  // namespace zrstore
