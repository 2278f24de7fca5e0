/*
 * Exercises the administration logon and what can be read through it, against the databases, users
 * and groups a SampleHome sets up. Each test constructs its SampleHome first and then logs on
 * through admin_logon. The tests cover which logons are refused and with which message, whether
 * users, groups, databases and replicas read back as expected, and how calls fail without a user
 * database or after logging off. Objects come both from the ZRAdminSession and from the metadata
 * session that GetReal returns.
 */
#include "platform/zrstore/session/zr_admin_session.h"

#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zrstore {
namespace {

// A refused logon leaves this helper as the exception Logon throws, so a returned session is a
// logged-on one.
ZRSmartPtr<ZRAdminSession> admin_logon(const std::u16string& user, const std::u16string& password,
                                       const std::u16string& dbset = u"SAMPL") {
  // The flag is set before Logon so that it is already in place when the logon runs.
  ZRSmartPtr<ZRAdminSession> session = ZRAdminSession::Build();
  session->SetLoadAllUsersAtLogon(false);
  session->Logon(user, password, dbset);
  return session;
}

TEST(ZRAdminSession, LogonChecksTheSetAndTheCredentials) {
  SampleHome home;
  // A msg_id of 0 stands for a logon that must succeed.
  struct Case {
    const char* what;
    std::u16string user, password, dbset;
    int msg_id;
  } cases[] = {
      {"administrator", u"admin", u"sample-admin", u"SAMPL", 0},
      {"any active user of the set", u"bob", u"sample-bob", u"SAMPL", 0},
      {"wrong password", u"admin", u"sample-trainer", u"SAMPL", zr_msg::kLoginRefused},
      {"unknown user", u"root", u"sample-admin", u"SAMPL", zr_msg::kLoginRefused},
      {"inactive user", u"carol", u"sample-carol", u"SAMPL", zr_msg::kLoginRefused},
      {"unknown set", u"admin", u"sample-admin", u"SAMPLE", zr_msg::kUnknownDbSet},
  };
  for (const Case& c : cases) {
    // Only the catch changes id, so a logon that wrongly succeeds leaves 0 and fails the
    // comparison with the expected message. The session itself is dropped at once.
    int id = 0;
    try {
      admin_logon(c.user, c.password, c.dbset);
    } catch (const ZRException& e) {
      id = e.GetMsgId();
    }
    EXPECT_EQ(id, c.msg_id) << c.what;
  }
}

TEST(ZRAdminSession, ReadsBackTheUsersGroupsAndDatabasesOfTheSet) {
  SampleHome home;
  ZRSmartPtr<ZRAdminSession> admin = admin_logon(u"admin", u"sample-admin");
  AdSessionPtr real = admin->GetReal();
  EXPECT_TRUE(real->IsAdminSession());
  EXPECT_EQ(real->GetSessionDbSetName(), u"SAMPL");
  EXPECT_EQ(real->GetSessionDatabase()->GetDatabaseName(), u"MASTR");
  EXPECT_TRUE(real->GetSessionDatabase()->GetIsMaster());

  ZRSmartPtr<ZRUser> alice = admin->GetUser(u"alice");
  // ASSERT rather than EXPECT, because the lines below dereference the handle.
  ASSERT_NE(alice.get(), nullptr);
  EXPECT_EQ(alice->GetDbId(), 2);
  EXPECT_EQ(alice->GetFullName(), u"Alice Archer");
  EXPECT_EQ(alice->GetEmail(), u"alice@example.org");
  EXPECT_EQ(alice->GetPhone(), u"+1 555 0100");
  // Compared for equality, so an additional privilege bit fails the test as much as a missing one.
  EXPECT_EQ(alice->GetPrivileges(), zr_privilege::kPublicFolderAdmin | zr_privilege::kSqlEditor |
                                        zr_privilege::kAppBuilder | zr_privilege::kDynamicListAdmin);
  // The parentheses around the vector keep the comma in its braces from splitting the macro's
  // arguments. The order of the names is compared too.
  EXPECT_EQ(alice->GetGroupNames(), (std::vector<std::u16string>{u"Engineers", u"Managers"}));
  EXPECT_TRUE(alice->GetActive());
  ZRSmartPtr<ZRUser> carol = admin->GetUser(u"carol");
  EXPECT_FALSE(carol->GetActive());
  EXPECT_EQ(carol->GetSubscribedDatabaseNames(), std::vector<std::u16string>{u"DEFCT"});
  EXPECT_TRUE(carol->GetGroupNames().empty()) << "inactive groups are not counted";
  EXPECT_EQ(admin->GetUser(u"dave")->GetMiscInfo(), u"Works on the website");
  EXPECT_TRUE(admin->GetUser(u"admin")->GetSubscribedToAll());
  EXPECT_EQ(admin->GetUser(u"trainee").get(), nullptr) << "users of another set are not seen";

  ZRSmartPtr<ZRGroup> managers = admin->GetGroup(u"Managers");
  ASSERT_NE(managers.get(), nullptr);
  EXPECT_EQ(managers->GetMemberLoginNames(), std::vector<std::u16string>{u"alice"});
  EXPECT_EQ(managers->GetSubscribedDatabaseNames(), (std::vector<std::u16string>{u"DEFCT", u"TASKS"}));
  ZRSmartPtr<ZRGroup> retired = admin->GetGroup(u"Retired");
  EXPECT_FALSE(retired->GetActive());
  EXPECT_TRUE(retired->GetSubscribedToAll());
  EXPECT_EQ(admin->GetGroup(u"Nobody").get(), nullptr);

  ZRSmartPtr<ZRDatabase> master = admin->GetDatabase(u"MASTR");
  ASSERT_NE(master.get(), nullptr);
  EXPECT_TRUE(master->GetIsMaster());
  EXPECT_EQ(master->GetDatabaseSetName(), u"SAMPL");
  EXPECT_EQ(admin->GetDatabase(u"TASKS")->GetDescription(), u"Team tasks");
  EXPECT_EQ(admin->GetDatabase(u"LEARN").get(), nullptr);

  // Look-ups by database id through the metadata session of the administration logon.
  EXPECT_EQ(real->LookupMasterUser(alice->GetDbId())->GetLoginName(), u"alice");
  EXPECT_EQ(real->LookupMasterUser(9), nullptr) << "the trainee belongs to another set";
  EXPECT_EQ(real->LookupMasterGroup(managers->GetDbId())->GetName(), u"Managers");
  EXPECT_EQ(real->LookupMasterGroup(999), nullptr);
  ASSERT_NE(real->LookupReplicaByName(u"lab", 0, 0), nullptr);
  EXPECT_EQ(real->LookupReplicaByName(u"lab", 0, 0)->GetHost(), u"lab.example.org");
  // The id is taken from the look-up by name and fed back into the look-up by id, so the test
  // needs no fixed number and checks that both find the same replica.
  int lab = real->LookupReplicaByName(u"lab", 0, 0)->GetDbId();
  EXPECT_EQ(real->LookupReplicaByDbId(lab, 0, 0)->GetName(), u"lab");
  EXPECT_EQ(real->LookupReplicaByName(u"moon", 0, 0), nullptr);
}

TEST(ZRAdminSession, AnAdministrationSessionHasNoUserDatabase) {
  SampleHome home;
  ZRSmartPtr<ZRAdminSession> admin = admin_logon(u"admin", u"sample-admin");
  // This look-up reports through PaMsgException, whose first message carries the id, and not
  // through ZRException as the session calls do.
  try {
    LookupEntityDefOrFamily(admin->GetReal(), u"Defect");
    ADD_FAILURE() << "schema look-up without a user database";
  } catch (const PaMsgException& e) {
    EXPECT_EQ(e.GetExcpMsg().First()->GetID(), zr_msg::kInvalidArgument);
  }
  // The test still holds its own reference after Unbuild, so the object is alive and the next call
  // must be refused for the missing logon.
  ZRAdminSession::Unbuild(admin);
  try {
    admin->GetUser(u"alice");
    ADD_FAILURE() << "a logged-off administration session still answers";
  } catch (const ZRException& e) {
    EXPECT_EQ(e.GetMsgId(), zr_msg::kNotLoggedOn);
  }
}

}  // namespace
}  // namespace zrstore
