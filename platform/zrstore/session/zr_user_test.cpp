// Changing user accounts through an administration session: what the acting user may change, and how
// accounts are made.
#include "platform/zrstore/session/zr_admin_session.h"

#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_types.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace zrstore {
namespace {

// Exercises account changes, account creation, database details and upgrade information against a
// copy of the sample installation. Each test makes its TestHome first, so that it outlives the
// sessions and users declared after it, then logs on through admin_logon as the users whose rights
// matter. Expected refusals go through failure_of, which turns an exception into a message id that
// can be compared. Logging on again, or asking for the user again, then shows what was really
// stored.
ZRSmartPtr<ZRAdminSession> admin_logon(const std::u16string& user, const std::u16string& password) {
  ZRSmartPtr<ZRAdminSession> session = ZRAdminSession::Build();
  session->Logon(user, password, u"SAMPL");
  return session;
}

// The message id a call fails with, 0 when it succeeds.
int failure_of(const std::function<void()>& call) {
  // Only ZRException is turned into an id; another exception type passes through and fails the
  // test instead of looking like a refusal.
  try {
    call();
  } catch (const ZRException& e) {
    return e.GetMsgId();
  }
  return 0;
}

TEST(ZRUser, ChangesNeedTheRightsOfTheActingUser) {
  TestHome home;
  home.copy_sample();
  ZRSmartPtr<ZRAdminSession> bob = admin_logon(u"bob", u"sample-bob");
  ZRSmartPtr<ZRAdminSession> admin = admin_logon(u"admin", u"sample-admin");
  ZRSmartPtr<ZRUser> bob_self = bob->GetUser(u"bob");
  ZRSmartPtr<ZRUser> alice_by_bob = bob->GetUser(u"alice");
  // The same account as bob_self, but reached through the administrator's session, so the acting
  // user differs while the changed row is the same.
  ZRSmartPtr<ZRUser> bob_by_admin = admin->GetUser(u"bob");
  struct Case {
    const char* what;
    std::function<void()> call;
    int msg_id;
  } cases[] = {
      {"own email", [&] { bob_self->SetEmail(u"b@x"); }, 0},
      {"own phone", [&] { bob_self->SetPhone(u"1"); }, 0},
      {"own full name", [&] { bob_self->SetFullName(u"Robert Baker"); }, 0},
      {"own information", [&] { bob_self->SetMiscInfo(u"on leave"); }, 0},
      {"own password", [&] { bob_self->SetPassword(u"bob-2"); }, 0},
      {"own super-user flag", [&] { bob_self->SetSuperUser(true); }, zr_msg::kMissingPrivileges},
      {"own active flag", [&] { bob_self->SetActive(false); }, zr_msg::kMissingPrivileges},
      {"another's email", [&] { alice_by_bob->SetEmail(u"a@x"); }, zr_msg::kMissingPrivileges},
      {"another's password", [&] { alice_by_bob->SetPassword(u"x"); }, zr_msg::kMissingPrivileges},
      {"administrator sets the app builder flag", [&] { bob_by_admin->SetAppBuilder(true); }, 0},
      {"administrator sets the super-user flag", [&] { bob_by_admin->SetSuperUser(true); }, 0},
  };
  // The cases run in table order and their changes stay in place, so bob's own refusals are tried
  // before the last row makes him a super user.
  for (const Case& c : cases) {
    EXPECT_EQ(failure_of(c.call), c.msg_id) << c.what;
  }
  // Changes are stored at once.
  ZRSmartPtr<ZRUser> stored = admin->GetUser(u"bob");
  // The email was set through bob's session and is read here through the administrator's, so it
  // must have passed through the installation.
  EXPECT_EQ(stored->GetEmail(), u"b@x");
  EXPECT_EQ(stored->GetFullName(), u"Robert Baker");
  EXPECT_TRUE(stored->GetAppBuilder());
  EXPECT_TRUE(stored->GetSuperUser());
  // Still the sample's address: check_change throws before anything is written, so bob's refused
  // edit left no trace.
  EXPECT_EQ(admin->GetUser(u"alice")->GetEmail(), u"alice@example.org");
  // The new password logs on; no password material is ever answered.
  EXPECT_EQ(failure_of([] { admin_logon(u"bob", u"bob-2"); }), 0);
  EXPECT_EQ(stored->GetPassword(), u"");
}

TEST(ZRUser, ADirectoryAccountMovesToTheStoresOwnPassword) {
  TestHome home;
  home.copy_sample();
  ZRSmartPtr<ZRAdminSession> admin = admin_logon(u"admin", u"sample-admin");
  ZRSmartPtr<ZRUser> dave = admin->GetUser(u"dave");
  // Fixes the starting point; without it, the later check for kStore would also pass for an
  // account that had never used the directory.
  EXPECT_EQ(dave->GetAuthenticationMode(), zr_auth_mode::kLdap);
  dave->SetZRAuthentication(u"dave-2");
  EXPECT_EQ(admin->GetUser(u"dave")->GetAuthenticationMode(), zr_auth_mode::kStore);
  EXPECT_EQ(failure_of([] { admin_logon(u"dave", u"dave-2"); }), 0);
}

TEST(ZRAdminSession, CreateUserNeedsTheRightAndAFreeName) {
  TestHome home;
  home.copy_sample();
  ZRSmartPtr<ZRAdminSession> admin = admin_logon(u"admin", u"sample-admin");
  ZRSmartPtr<ZRAdminSession> bob = admin_logon(u"bob", u"sample-bob");
  // Each refusal has one cause: bob asks for a free name but lacks the right, while the
  // administrator has the right but asks for a name in use.
  EXPECT_EQ(failure_of([&] { bob->CreateUser(u"erin"); }), zr_msg::kCreateUserDenied);
  EXPECT_EQ(failure_of([&] { admin->CreateUser(u"alice"); }), zr_msg::kLoginInUse);
  ZRSmartPtr<ZRUser> erin = admin->CreateUser(u"erin");
  EXPECT_EQ(erin->GetName(), u"erin");
  EXPECT_TRUE(erin->GetActive());
  // Without a password the account cannot log on until one is set.
  EXPECT_EQ(failure_of([] { admin_logon(u"erin", u""); }), zr_msg::kLoginRefused);
  // SetPassword alone is enough here, with no call to SetZRAuthentication, so a new account
  // already accepts the store's own password.
  erin->SetPassword(u"erin-1");
  EXPECT_EQ(failure_of([] { admin_logon(u"erin", u"erin-1"); }), 0);
}

TEST(ZRDatabase, TheMasterCarriesTheConnectionAndTestDatabasesAreMarked) {
  TestHome home;
  home.copy_sample();
  ZRSmartPtr<ZRAdminSession> admin = admin_logon(u"admin", u"sample-admin");
  // The values expected below come from the sample installation, so a change to the sample has to
  // be matched here.
  ZRSmartPtr<ZRDatabase> master = admin->GetDatabase(u"MASTR");
  EXPECT_EQ(master->GetVendor(), 4);
  EXPECT_EQ(master->GetServer(), u"db.example.org");
  EXPECT_EQ(master->GetConnectOptions(), u"SERVICE=SAMPL;POOL=4");
  // Both answers are checked, so a flag stuck at one value would fail.
  EXPECT_TRUE(admin->GetDatabase(u"SANDB")->IsTestDatabase());
  EXPECT_FALSE(admin->GetDatabase(u"DEFCT")->IsTestDatabase());
  EXPECT_EQ(admin->GetZRLDAPMap(), 3);
  EXPECT_EQ(admin->GetEveryoneGroupName(), u"Everybody");
  ZRSmartPtr<ZRMailMsg> mail = ZRMailMsg::Build(admin->GetReal());
  EXPECT_EQ(mail->GetMailNotificationSettings().size(), 2u);
}

TEST(ZRUser, UpgradeInfoListsTheUsersDatabasesForThemselvesAndAdministrators) {
  TestHome home;
  home.copy_sample();
  ZRSmartPtr<ZRAdminSession> admin = admin_logon(u"admin", u"sample-admin");
  ZRSmartPtr<ZRAdminSession> alice = admin_logon(u"alice", u"sample-alice");
  ZRSmartPtr<ZRAdminSession> bob = admin_logon(u"bob", u"sample-bob");
  const std::vector<std::u16string> lines = admin->GetUser(u"alice")->UpgradeInfo();
  // An assertion rather than an expectation, because the next lines index the first two elements.
  ASSERT_EQ(lines.size(), 2u);
  // rfind with position 0 can match only at the very start, so this tests a prefix: the database
  // name that UpgradeInfo puts before each line's text.
  EXPECT_EQ(lines[0].rfind(u"DEFCT: ", 0), 0u);
  EXPECT_EQ(lines[1].rfind(u"TASKS: ", 0), 0u);
  EXPECT_EQ(alice->GetUser(u"alice")->UpgradeInfo(), lines);
  // GetUser is part of the call, but the first test shows that bob may fetch alice, so the refusal
  // comes from UpgradeInfo.
  EXPECT_EQ(failure_of([&] { bob->GetUser(u"alice")->UpgradeInfo(); }), zr_msg::kMissingPrivileges);
}

}  // namespace
}  // namespace zrstore
