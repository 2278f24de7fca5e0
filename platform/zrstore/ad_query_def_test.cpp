/*
 * Checks that loading by database id accepts the sample's queries and charts and refuses its other
 * workspace items. Each case finds its item by path first and then loads it by the id found, so no
 * ids are written into the table.
 */
#include "platform/zrstore/ad_query_def.h"

#include "platform/zrstore/ad_workspace.h"
#include "platform/zrstore/test_home.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_session.h"
#include "platform/zrstore/zr_types.h"

#include <gtest/gtest.h>

#include <string>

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

  // The type is compared only when the item loads, so refused cases carry 0.
  struct Case {
    const char* path;
    bool loads;
    unsigned type;
  };
  const Case cases[] = {
      {"All Defects", true, zr_bucket_type::kQuery},
      {"Defects by Priority", true, zr_bucket_type::kChart},
      {"Reports", false, 0},
      {"Reports/Defect Summary", false, 0},
      {"Reports/Open Defects Report", false, 0},
  };
  for (const Case& c : cases) {
    std::string path = c.path;
    // Widening char by char is enough because the paths in the table are plain ASCII.
    AdBucketPtr bucket = mgr->LookupBucketByPath(top, std::u16string(path.begin(), path.end()));
    ASSERT_NE(bucket, nullptr) << c.path;
    try {
      // A refused item throws here and skips the checks below. The two expectations on c.loads,
      // one after the call and one in the handler, thus catch both a wrong load and a wrong
      // refusal.
      AdQueryDefPtr def = GetQueryOrChartByDbId(s, bucket->GetDbId(), 1);
      EXPECT_TRUE(c.loads) << c.path;
      EXPECT_EQ(def->GetDbId(), bucket->GetDbId());
      EXPECT_EQ(def->GetName(), bucket->GetName());
      EXPECT_EQ(def->GetType(), c.type);
      EXPECT_EQ(def->GetSession(), s);
      EXPECT_EQ(def->GetPrimaryEntityDef()->GetName(), u"Defect");
      // The 27 characters end at the quote after Defect, before any closing bracket, so the check
      // also holds for a definition whose element has further attributes.
      EXPECT_EQ(def->GetDefinition().substr(0, 27), u"<query-def primary=\"Defect\"") << c.path;
    } catch (const PaMsgException& e) {
      EXPECT_FALSE(c.loads) << c.path;
      EXPECT_EQ(e.GetExcpMsg().First()->GetID(), zr_msg::kNotFound) << c.path;
    }
  }
  EXPECT_THROW(GetQueryOrChartByDbId(s, 99999, 1), PaMsgException);
}

}  // namespace
}  // namespace zrstore
