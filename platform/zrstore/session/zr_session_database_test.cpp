// Facts of a session's user database and set, the user's restriction, preference buckets, mail settings,
// start-up queries and top folders, against the sample installation.
#include "platform/zrstore/session/zr_session.h"

#include "platform/zrstore/metadata/ad_metadata_mgr.h"
#include "platform/zrstore/metadata/zr_entity_def.h"
#include "platform/zrstore/query/text_search.h"
#include "platform/zrstore/records/zr_entity.h"
#include "platform/zrstore/session/zr_admin_session.h"
#include "platform/zrstore/session/zr_product_info.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/workspace/ad_workspace.h"
#include "platform/zrstore/workspace/zr_workspace_mgr.h"
#include "platform/zrstore/zr_exceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zrstore {
namespace {

// A null bucket becomes "-", so a failed look-up shows as a readable mismatch in the expectation
// and is not dereferenced.
std::u16string name_of(const AdBucketPtr& bucket) { return bucket ? bucket->GetName() : u"-"; }

TEST(ZRSessionDatabase, AnswersTheFactsOfItsDatabaseAndSet) {
  SampleHome home;
  ZRSmartPtr<ZRSession> alice = sample_logon(u"alice");
  EXPECT_EQ(alice->GetEveryoneGroupName(), u"Everybody");
  EXPECT_TRUE(alice->IsFarsyncActivated());
  EXPECT_EQ(alice->GetZRLDAPMap(), 3);
  EXPECT_EQ(alice->GetLocalReplica()->get_Name(), u"headquarters");
  // The bounds are 5 and 9, so this and the next check pass for any level from 5 to 9, both ends
  // included.
  EXPECT_LE(alice->GetMinCompatibleFeatureLevel(), alice->GetSessionFeatureLevel());
  EXPECT_GE(alice->GetMaxCompatibleFeatureLevel(), alice->GetSessionFeatureLevel());
  EXPECT_EQ(alice->GetDefaultEntityDef()->GetName(), u"Defect");
  // TASKS names no default record type.
  EXPECT_EQ(sample_logon(u"alice", u"TASKS")->GetDefaultEntityDef().get(), nullptr);

  AdSessionPtr real = alice->GetReal();
  const AdDatabaseDescPtr database = real->GetSessionDatabase();
  EXPECT_EQ(database->GetVendor(), 4);
  EXPECT_EQ(database->GetServer(), u"db.example.org");
  EXPECT_EQ(database->GetConnectOptions(), u"SERVICE=SAMPL;POOL=4");
  EXPECT_EQ(AdMetadataMgr::Get(real)->GetMetadataSchemaRev(), 3);
  EXPECT_EQ(AdMetadataMgr::Get(real)->GetEntityDefsAndFamilies(), GetEntityDefs(real));

  ZRSmartPtr<ZRProductInfo> product = alice->GetProductInfo();
  // Product information without any values comes back as a null pointer, so the test has to stop
  // here before it dereferences the result.
  ASSERT_NE(product.get(), nullptr);
  EXPECT_EQ(product->GetCompanyFullName(), u"Example Software & Services Ltd.");
  EXPECT_EQ(product->GetDefaultDbSetName(), u"SAMPL");
  EXPECT_EQ(product->GetObjectModelVersionMajor(), 8);
  EXPECT_EQ(product->GetObjectModelVersionMinor(), 1);
  EXPECT_EQ(product->GetStageLabel(), u"GA");

  // Text search covers the record types the user sees, families left out; off in TASKS.
  std::vector<std::u16string> indexed = alice->BuildTextSearch()->GetIndexedEntityDefNames();
  // An empty list would let the loop below pass without checking a single name.
  ASSERT_FALSE(indexed.empty());
  for (const std::u16string& name : indexed) EXPECT_FALSE(LookupEntityDefOrFamily(real, name)->IsFamily());
  EXPECT_TRUE(sample_logon(u"alice", u"TASKS")->BuildTextSearch()->GetIndexedEntityDefNames().empty());
}

TEST(ZRSessionDatabase, ARestrictedUserCannotLiftTheirOwnRestriction) {
  SampleHome home;
  ZRSmartPtr<ZRSession> bob = sample_logon(u"bob");
  EXPECT_TRUE(bob->IsRestrictedUser());
  // The argument 0 asks to lift the restriction. A refusal comes back as a message id instead of
  // an exception, and the next line checks that the stored value did not change.
  EXPECT_EQ(bob->GetReal()->SetRestrictedUser(0), zr_msg::kMissingPrivileges);
  EXPECT_TRUE(bob->IsRestrictedUser());

  ZRSmartPtr<ZRSession> alice = sample_logon(u"alice");
  EXPECT_FALSE(alice->IsRestrictedUser());
  // The outer method answers non-zero for success while the inner one answers 0 for success, which
  // is why the two are compared with 0 in opposite ways in this test.
  EXPECT_NE(alice->SetRestrictedUser(), 0);
  EXPECT_TRUE(alice->IsRestrictedUser());
  EXPECT_TRUE(sample_logon(u"alice")->IsRestrictedUser()) << "stored, not kept in the session";
  // Alice set the restriction herself and still cannot remove it: setting it and lifting it need
  // different rights.
  EXPECT_EQ(alice->GetReal()->SetRestrictedUser(0), zr_msg::kMissingPrivileges);

  ZRSmartPtr<ZRSession> admin = sample_logon(u"admin");
  EXPECT_NE(admin->SetRestrictedUser(), 0);
  // The administrator may lift the restriction, which shows that the refusals above depend on the
  // user and not on the value 0.
  EXPECT_EQ(admin->GetReal()->SetRestrictedUser(0), 0);
  EXPECT_FALSE(admin->IsRestrictedUser());
}

TEST(ZRSessionDatabase, PreferenceBucketsAreTheUsersOwn) {
  SampleHome home;
  ZRSmartPtr<ZRSession> alice = sample_logon(u"alice");
  AdSessionPtr real = alice->GetReal();
  const int me = real->GetSessionUserId();
  ZRSmartPtr<ZRWorkSpaceMgr> workspace = alice->GetWorkSpace();
  EXPECT_EQ(workspace->GetUserPreferenceBucket(me, 3), u"columns=id,Headline,State");
  // Nothing is stored under 12 yet. The workspace manager answers that with empty text, while the
  // bucket manager below answers the same state with a null pointer.
  EXPECT_EQ(workspace->GetUserPreferenceBucket(me, 12), u"");
  // Any id but the session user's own is refused, here the next one up.
  EXPECT_THROW(workspace->GetUserPreferenceBucket(me + 1, 3), ZRException);

  AdBucketMgr buckets(real);
  EXPECT_EQ(buckets.GetUserPrefereceBucket(nullptr, me, 12), nullptr);
  // The user id passed is 0, yet the text lands in alice's own bucket, as the look-up with her id
  // on the next line shows.
  workspace->SetUserPreferenceBucket(0, 12, u"sort=Priority");
  AdBucketPtr bucket = buckets.GetUserPrefereceBucket(nullptr, me, 12);
  ASSERT_NE(bucket, nullptr);
  // The bucket's name is built from its number, so 12 gives S12.
  EXPECT_EQ(name_of(bucket), u"S12");
  // IsModified compares the offered text with the stored one: 0 when they are equal, 1 when they
  // differ.
  EXPECT_EQ(bucket->IsModified(u"sort=Priority"), 0);
  EXPECT_EQ(bucket->IsModified(u"sort=Owner"), 1);
  // Another user's bucket of the same number is another bucket.
  ZRSmartPtr<ZRSession> bob = sample_logon(u"bob");
  EXPECT_EQ(bob->GetWorkSpace()->GetUserPreferenceBucket(bob->GetReal()->GetSessionUserId(), 12), u"");
  // Bob's session is handed alice's bucket object itself, so holding the object is not enough to
  // delete it. The bucket manager reports this with PaMsgException, where the workspace manager
  // above throws ZRException.
  EXPECT_THROW(AdBucketMgr(bob->GetReal()).DeleteBucket(bucket), PaMsgException);

  buckets.DeleteBucket(bucket);
  // After the owner's delete both views are back to their first answers, empty text and a null
  // pointer.
  EXPECT_EQ(workspace->GetUserPreferenceBucket(me, 12), u"");
  EXPECT_EQ(buckets.GetUserPrefereceBucket(nullptr, me, 12), nullptr);
}

TEST(ZRSessionDatabase, MailSettingsChangeOnlyForAdministratorsAndOnlyWhenWellFormed) {
  SampleHome home;
  const std::vector<std::u16string> sample = {u"smtp-host=mail.example.org", u"from=zr@example.org"};
  const std::vector<std::u16string> changed = {u"smtp-host=relay.example.org"};
  struct Case {
    const char* what;
    const char16_t* user;
    std::vector<std::u16string> settings;
    int result;
  } cases[] = {
      {"a user without the right", u"bob", changed, 0},
      {"a setting without a name", u"admin", {u"=x"}, 0},
      {"a setting without a value sign", u"admin", {u"smtp-host"}, 0},
      {"an administrator", u"admin", changed, 1},
  };
  // The order of the cases matters, because all of them share one installation. The three refusals
  // run while the sample settings still stand; the accepted change comes last, since after it a
  // refused case would no longer find the sample settings.
  for (const Case& c : cases) {
    ZRSmartPtr<ZRMailMsg> mail = ZRMailMsg::Build(sample_logon(c.user)->GetReal());
    EXPECT_EQ(mail->SetMailNotificationSettings(c.settings), c.result) << c.what;
    // The settings are read back through a new logon of another user. A refused case must
    // therefore have left the stored settings alone, and an accepted one must be visible beyond
    // the session that made it.
    EXPECT_EQ(ZRMailMsg::Build(sample_logon(u"alice")->GetReal())->GetMailNotificationSettings(),
              c.result ? c.settings : sample)
        << c.what;
  }
}

TEST(ZRSessionDatabase, StartUpQueriesAndTopFoldersAreTheUsers) {
  SampleHome home;
  ZRSmartPtr<ZRSession> alice = sample_logon(u"alice");
  AdWorkspaceMgr mgr(alice->GetReal());
  std::vector<std::u16string> names;
  // The ids arrive as UTF-16 text. Copying them unit by unit into a narrow string is enough for
  // digits, and std::stoi then gives the number that LookupBucket takes.
  for (const std::u16string& id : alice->GetWorkSpace()->GetStartUpQueryDbIdList())
    names.push_back(name_of(mgr.LookupBucket(std::stoi(std::string(id.begin(), id.end())))));
  EXPECT_EQ(names, std::vector<std::u16string>{u"My Defects"});
  EXPECT_TRUE(sample_logon(u"bob")->GetWorkSpace()->GetStartUpQueryDbIdList().empty());

  ZRSmartPtr<ZRFolder> personal = alice->GetWorkSpace()->GetPersonalFolder();
  ZRSmartPtr<ZRFolder> shared = alice->GetWorkSpace()->GetPublicFolder();
  ASSERT_NE(personal.get(), nullptr);
  ASSERT_NE(shared.get(), nullptr);
  // Both folders exist at this point, so different ids prove that they are two folders and not one
  // reached by two ways.
  EXPECT_NE(personal->GetReal()->GetDbId(), shared->GetReal()->GetDbId());
  // The administrator has no personal folder in DEFCT.
  EXPECT_EQ(sample_logon(u"admin")->GetWorkSpace()->GetPersonalFolder().get(), nullptr);
}

}  // namespace
}  // namespace zrstore
