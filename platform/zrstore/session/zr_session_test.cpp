/*
 * Tests sessions from logon to log-off against a sample installation that each test sets up for
 * itself. Most checks run a call through a helper that turns a thrown ZRException into its message
 * id, so accepted and refused calls can be compared in one table. They cover passwords and
 * subscriptions, unreadable database files, single sign-on, the listing of databases without a
 * logon, and the operation log. A home object has to exist before the first session is built and
 * must outlive the calls that read the installation.
 */
#include "platform/zrstore/session/zr_session.h"

#include "platform/zrstore/session/ad_session.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/zr_exceptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zrstore {
namespace {

// A refused logon leaves through the exception, so a returned session is a logged-on one. The
// defaults pick DEFCT in SAMPL, which most tests use.
ZRSmartPtr<ZRSession> logon(const std::u16string& user, const std::u16string& password,
                            const std::u16string& userdb = u"DEFCT", const std::u16string& dbset = u"SAMPL") {
  ZRSmartPtr<ZRSession> session = ZRSession::Build();
  session->WebUserLogon(user, password, u"host", u"host", userdb, dbset);
  return session;
}

// The message id of the failure of a call, or 0 when it succeeds.
template <class F>
int failure_of(F&& call) {
  try {
    call();
  } catch (const ZRException& e) {
    // Each expected failure is also checked for a text, so a refusal with an id but no message
    // fails the test. Exceptions of other types are not caught here and fail the test that made
    // the call.
    EXPECT_FALSE(e.GetErrorString().empty());
    return e.GetMsgId();
  }
  return 0;
}

TEST(ZRSession, WebUserLogonChecksEveryPartOfTheLogin) {
  SampleHome home;
  // The rows with kNotSubscribed use the right password, so only the missing subscription can
  // refuse them. Bob reaches DEFCT through a group but not TASKS; dave reaches TASKS by name but
  // not DEFCT, as his group there is inactive. The login admin exists in both sets with a password
  // for each, so one set's password must fail in the other.
  struct Case {
    const char* what;
    std::u16string user, password, userdb, dbset;
    int msg_id;
  } cases[] = {
      {"good password", u"alice", u"sample-alice", u"DEFCT", u"SAMPL", 0},
      {"subscribed through a group", u"bob", u"sample-bob", u"DEFCT", u"SAMPL", 0},
      {"subscribed by name", u"dave", u"sample-dave", u"TASKS", u"SAMPL", 0},
      {"subscribed to all", u"admin", u"sample-admin", u"ARCHV", u"SAMPL", 0},
      {"same login, other set", u"admin", u"sample-trainer", u"LEARN", u"TRAIN", 0},
      {"wrong password", u"alice", u"sample-bob", u"DEFCT", u"SAMPL", zr_msg::kLoginRefused},
      {"empty password", u"alice", u"", u"DEFCT", u"SAMPL", zr_msg::kLoginRefused},
      {"password of the other set", u"admin", u"sample-admin", u"LEARN", u"TRAIN", zr_msg::kLoginRefused},
      {"unknown user", u"mallory", u"sample-alice", u"DEFCT", u"SAMPL", zr_msg::kLoginRefused},
      {"login names are exact", u"Alice", u"sample-alice", u"DEFCT", u"SAMPL", zr_msg::kLoginRefused},
      {"inactive user", u"carol", u"sample-carol", u"DEFCT", u"SAMPL", zr_msg::kLoginRefused},
      {"unknown database set", u"alice", u"sample-alice", u"DEFCT", u"NOSET", zr_msg::kUnknownDbSet},
      {"unknown user database", u"alice", u"sample-alice", u"NODB", u"SAMPL", zr_msg::kUnknownUserDb},
      {"master is no user database", u"alice", u"sample-alice", u"MASTR", u"SAMPL", zr_msg::kUnknownUserDb},
      {"no user database", u"alice", u"sample-alice", u"", u"SAMPL", zr_msg::kUnknownUserDb},
      {"not subscribed", u"bob", u"sample-bob", u"TASKS", u"SAMPL", zr_msg::kNotSubscribed},
      {"inactive group gives nothing", u"dave", u"sample-dave", u"DEFCT", u"SAMPL", zr_msg::kNotSubscribed},
  };
  for (const Case& c : cases) {
    int id = failure_of([&] { logon(c.user, c.password, c.userdb, c.dbset); });
    EXPECT_EQ(id, c.msg_id) << c.what;
  }
}

TEST(ZRSession, RefusalTextsDoNotTellAWrongPasswordFromAnUnknownUser) {
  SampleHome home;
  std::u16string wrong_password, unknown_user;
  try {
    logon(u"alice", u"nope");
  } catch (const ZRException& e) {
    wrong_password = e.GetErrorString();
  }
  try {
    logon(u"nobody", u"nope");
  } catch (const ZRException& e) {
    unknown_user = e.GetErrorString();
  }
  // Both texts start empty and would also be equal if neither logon had thrown. This check keeps
  // the comparison below from passing for that reason.
  EXPECT_FALSE(wrong_password.empty());
  EXPECT_EQ(wrong_password, unknown_user);
  EXPECT_EQ(wrong_password.find(u"nope"), std::u16string::npos) << "the offered password is never echoed";
}

TEST(ZRSession, AUserDatabaseThatCannotBeOpenedIsAConnectionFailure) {
  SampleHome home;
  // The sample home has already written its files, so removing one now leaves an installation that
  // still lists TASKS but can no longer open it.
  std::filesystem::remove(std::filesystem::path(home.path()) / "userdb-3.zrdb");  // TASKS
  EXPECT_EQ(failure_of([] { logon(u"admin", u"sample-admin", u"TASKS"); }), zr_msg::kConnectFailed);
  // The other databases must go on working: a lost file affects only logons to its own database.
  EXPECT_EQ(failure_of([] { logon(u"admin", u"sample-admin", u"DEFCT"); }), 0);

  {
    // A file that is not a user database is refused the same way.
    std::FILE* f = std::fopen((home.path() + "/userdb-4.zrdb").c_str(), "w");
    std::fputs("not a database", f);
    // Closing the file writes out the buffered text, so the logon below really meets the damaged
    // content.
    std::fclose(f);
  }
  EXPECT_EQ(failure_of([] { logon(u"admin", u"sample-admin", u"ARCHV"); }), zr_msg::kConnectFailed);
}

TEST(ZRSession, AMissingInstallationIsAConnectionFailure) {
  // This home holds no sample installation, unlike the one in the other tests.
  TestHome home;
  EXPECT_EQ(failure_of([] { logon(u"admin", u"sample-admin"); }), zr_msg::kConnectFailed);
  // Listing the sets needs no logon, yet it reads the installation and so fails with the same id.
  EXPECT_EQ(failure_of([] { ZRSession::Build()->GetInstalledDbSets(); }), zr_msg::kConnectFailed);
}

TEST(ZRSession, ALoggedOnSessionKnowsItsUserDatabaseAndHoldsItsPasswordInMemory) {
  SampleHome home;
  ZRSmartPtr<ZRSession> session = logon(u"alice", u"sample-alice");
  EXPECT_EQ(session->GetAuthenticationLoginName(), u"alice");
  EXPECT_EQ(session->GetSessionFeatureLevel(), 7);
  ZRSmartPtr<ZRDatabaseDesc> db = session->GetSessionDatabase();
  EXPECT_EQ(db->GetDatabaseName(), u"DEFCT");
  EXPECT_EQ(db->GetDatabaseSetName(), u"SAMPL");
  EXPECT_EQ(db->GetDescription(), u"Defect tracking");
  EXPECT_FALSE(db->GetIsMaster());

  // The inner session must agree with the outer one about the user, the set and the database, and
  // it also gives the limits and switches checked below.
  AdSessionPtr real = session->GetReal();
  ASSERT_TRUE(real);
  EXPECT_EQ(real->GetSessionDbSetName(), u"SAMPL");
  EXPECT_EQ(real->GetSessionUserLoginName(), u"alice");
  EXPECT_EQ(real->GetSessionUserId(), 2);
  EXPECT_EQ(real->GetSessionUserPassword(), u"sample-alice");
  EXPECT_EQ(real->GetSessionDatabase()->GetDatabaseName(), u"DEFCT");
  EXPECT_EQ(real->GetSessionHardQueryLimit(), 5000);
  EXPECT_EQ(real->GetSessionSoftQueryLimit(), 1000);
  EXPECT_TRUE(real->IsActionOplogEnabled());
  EXPECT_TRUE(real->IsWorkspaceFolderSecurityEnabled());
  EXPECT_FALSE(real->IsDatabaseLocked());
  EXPECT_FALSE(real->IsAdminSession());

  // The level comes from the user database and not from the installation: DEFCT gave 7 above, and
  // TASKS in the same set gives 5.
  EXPECT_EQ(logon(u"dave", u"sample-dave", u"TASKS")->GetSessionFeatureLevel(), 5);

  // The installation file holds only hashes: the password appears nowhere in it.
  std::FILE* f = std::fopen((home.path() + "/installation.zrdb").c_str(), "rb");
  std::string bytes;
  char buffer[4096];
  // The whole file is collected before the search. Searching each block of 4096 bytes by itself
  // would miss a password that lies across the border of two blocks.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
  std::fclose(f);
  EXPECT_EQ(bytes.find("sample-alice"), std::string::npos);
  // $y$ is the prefix of yescrypt hashes in the crypt format. Finding it shows that the file does
  // hold password hashes, so the search above did not come up empty for want of login data.
  EXPECT_NE(bytes.find("$y$"), std::string::npos);
}

TEST(ZRSession, UnbuildLogsOffAndTheSessionRefusesLaterCalls) {
  SampleHome home;
  ZRSmartPtr<ZRSession> session = logon(u"alice", u"sample-alice");
  // The inner session and the definition have to be fetched before the log-off, because afterwards
  // the outer session no longer hands out an inner one.
  AdSessionPtr real = session->GetReal();
  const AdEntityDef* defect = LookupEntityDefOrFamily(real, u"Defect");
  ASSERT_NE(defect, nullptr);
  ZRSession::Unbuild(session);
  EXPECT_EQ(failure_of([&] { session->GetAuthenticationLoginName(); }), zr_msg::kNotLoggedOn);
  EXPECT_FALSE(session->GetReal());
  // The inner session reports errors as PaMsgException, which failure_of does not catch, so the
  // check is written out here.
  try {
    real->GetSessionUserPassword();
    ADD_FAILURE() << "a logged-off session still answers";
  } catch (const PaMsgException& e) {
    EXPECT_EQ(e.GetExcpMsg().First()->GetID(), zr_msg::kNotLoggedOn);
  }
  // Definitions borrowed before the log-off stay readable while the session object lives.
  EXPECT_EQ(defect->GetName(), u"Defect");
}

TEST(ZRSession, NameValuesBelongToTheSession) {
  SampleHome home;
  ZRSmartPtr<ZRSession> a = logon(u"alice", u"sample-alice");
  ZRSmartPtr<ZRSession> b = logon(u"bob", u"sample-bob");
  a->SetNameValue(u"_ZR_WEB_SESSION", u"TRUE");
  EXPECT_EQ(a->GetNameValue(u"_ZR_WEB_SESSION"), u"TRUE");
  // A name that was never set in this session reads as empty text, even though the other session
  // has a value for it.
  EXPECT_EQ(b->GetNameValue(u"_ZR_WEB_SESSION"), u"");
  // Setting a name again replaces its value.
  a->SetNameValue(u"_ZR_WEB_SESSION", u"FALSE");
  EXPECT_EQ(a->GetNameValue(u"_ZR_WEB_SESSION"), u"FALSE");
}

TEST(ZRSession, SingleSignOnTrustsTheUserOnlyAfterTheSetSecretMatches) {
  SampleHome home;
  struct Case {
    const char* what;
    std::u16string secret, sso_dbset, user, logon_dbset, userdb;
    // Each row expects two results: the id from offering the secret and the id from the logon that
    // follows, with 0 for success. The wrong secret differs from the right one only in the case of
    // its last letter.
    int enable_id, logon_id;
  } cases[] = {
      {"right secret", u"sample single sign-on secret of SAMPL", u"SAMPL", u"bob", u"SAMPL", u"DEFCT", 0, 0},
      {"wrong secret", u"sample single sign-on secret of SAMPl", u"SAMPL", u"bob", u"SAMPL", u"DEFCT",
       zr_msg::kSsoRefused, zr_msg::kLoginRefused},
      {"set without a secret", u"anything", u"TRAIN", u"trainee", u"TRAIN", u"LEARN", zr_msg::kSsoRefused,
       zr_msg::kLoginRefused},
      {"unknown set", u"anything", u"NOSET", u"bob", u"SAMPL", u"DEFCT", zr_msg::kUnknownDbSet,
       zr_msg::kLoginRefused},
      {"enabled for another set", u"sample single sign-on secret of SAMPL", u"SAMPL", u"trainee", u"TRAIN",
       u"LEARN", 0, zr_msg::kLoginRefused},
      {"still no unknown users", u"sample single sign-on secret of SAMPL", u"SAMPL", u"mallory", u"SAMPL",
       u"DEFCT", 0, zr_msg::kLoginRefused},
      {"still no inactive users", u"sample single sign-on secret of SAMPL", u"SAMPL", u"carol", u"SAMPL",
       u"DEFCT", 0, zr_msg::kLoginRefused},
      {"still only subscribed databases", u"sample single sign-on secret of SAMPL", u"SAMPL", u"bob",
       u"SAMPL", u"TASKS", 0, zr_msg::kNotSubscribed},
  };
  // A new session for each row keeps trust gained in one case from reaching the next.
  for (const Case& c : cases) {
    ZRSmartPtr<ZRSession> session = ZRSession::Build();
    EXPECT_EQ(failure_of([&] { session->EnableSSOLogon(c.secret, c.sso_dbset); }), c.enable_id) << c.what;
    // The logon is tried even when the secret was refused, and its password is wrong on purpose,
    // so a success can only come from the trust that EnableSSOLogon gave.
    EXPECT_EQ(failure_of([&] {
                session->WebUserLogon(c.user, u"not the user's password", u"h", u"h", c.userdb,
                                      c.logon_dbset);
              }),
              c.logon_id)
        << c.what;
  }
  // Trust lasts for one logon.
  ZRSmartPtr<ZRSession> session = ZRSession::Build();
  session->EnableSSOLogon(u"sample single sign-on secret of SAMPL", u"SAMPL");
  // This logon succeeds with a wrong password and uses up the trust. The next one, on the same
  // session, is judged by its password again and is refused.
  session->WebUserLogon(u"bob", u"x", u"h", u"h", u"DEFCT", u"SAMPL");
  EXPECT_EQ(failure_of([&] { session->WebUserLogon(u"alice", u"x", u"h", u"h", u"DEFCT", u"SAMPL"); }),
            zr_msg::kLoginRefused);
}

TEST(ZRSession, ListsDatabaseSetsAndTheDatabasesAUserMayOpenWithoutALogon) {
  SampleHome home;
  ZRSmartPtr<ZRSession> session = ZRSession::Build();
  EXPECT_EQ(session->GetInstalledDbSets(), (std::vector<std::u16string>{u"SAMPL", u"TRAIN"}));

  auto names = [](const ZRSmartPtr<ZRDatabaseDescs>& descs) {
    std::vector<std::u16string> out;
    for (int i = 0; i < descs->GetCount(); ++i) {
      ZRSmartPtr<ZRDatabaseDesc> d = descs->GetItem(i);
      // The star marks the master database, so one list of strings checks names, order and the
      // master flag together.
      out.push_back((d->GetIsMaster() ? u"*" : u"") + d->GetDatabaseName());
    }
    return out;
  };
  // An empty login name lists all databases of the set; a login name narrows the list to the
  // master and the databases that user is subscribed to.
  EXPECT_EQ(names(session->GetAccessibleDatabases(u"MASTR", u"", u"SAMPL")),
            (std::vector<std::u16string>{u"*MASTR", u"DEFCT", u"TASKS", u"ARCHV", u"SANDB"}));
  EXPECT_EQ(names(session->GetAccessibleDatabases(u"MASTR", u"bob", u"SAMPL")),
            (std::vector<std::u16string>{u"*MASTR", u"DEFCT"}));
  EXPECT_EQ(names(session->GetAccessibleDatabases(u"MASTR", u"alice", u"SAMPL")),
            (std::vector<std::u16string>{u"*MASTR", u"DEFCT", u"TASKS"}));
  EXPECT_EQ(names(session->GetAccessibleDatabasesEx(u"MASTR", u"alice", u"sample-alice", u"SAMPL", 1)),
            (std::vector<std::u16string>{u"*MASTR", u"DEFCT", u"TASKS"}));
  // Items count from 0, so item 3 is ARCHV: a database that is not visible is still listed. The
  // list has five items, 0 to 4, and asking for item 5 just past the end gives a null pointer
  // instead of an exception.
  EXPECT_FALSE(session->GetAccessibleDatabases(u"MASTR", u"", u"SAMPL")->GetItem(3)->GetReal()->IsVisible());
  EXPECT_EQ(session->GetAccessibleDatabases(u"MASTR", u"", u"SAMPL")->GetItem(5).get(), nullptr);
  EXPECT_EQ(session->GetAccessibleDatabases(u"MASTR", u"", u"TRAIN")->GetItem(1)->GetDescription(),
            u"Exercises");

  EXPECT_EQ(failure_of([&] { session->GetAccessibleDatabases(u"MASTR", u"bob", u"NOSET"); }),
            zr_msg::kUnknownDbSet);
  // Without a password the answer does not tell who exists: an unknown or inactive user is answered as a
  // user subscribed to nothing. With one, every refusal is the same.
  for (const char16_t* user : {u"nobody", u"carol"}) {
    EXPECT_EQ(names(session->GetAccessibleDatabases(u"MASTR", user, u"SAMPL")),
              std::vector<std::u16string>{u"*MASTR"});
  }
  // The three pairs are a wrong password, an unknown user and an inactive user with the right
  // password. All must give the same id, or the answer would tell which logins exist.
  for (auto [user, password] : {std::pair{u"alice", u"wrong"}, std::pair{u"nobody", u"sample-alice"},
                                std::pair{u"carol", u"sample-carol"}}) {
    EXPECT_EQ(failure_of([&] { session->GetAccessibleDatabasesEx(u"MASTR", user, password, u"SAMPL", 1); }),
              zr_msg::kLoginRefused);
  }
}

TEST(ZRSession, TheOperationLogNeedsItsRight) {
  SampleHome home;
  ZRSmartPtr<ZRSession> alice = logon(u"alice", u"sample-alice");
  EXPECT_EQ(alice->GetOplogSerialNumberRange(), (std::vector<std::u16string>{u"1", u"3"}));
  // The arguments are the first serial number, the greatest number of entries and the format.
  // Starting at 2 with up to 5 entries gives only 2 and 3, because the log ends at 3.
  EXPECT_EQ(alice->GetOplogs(2, 5, 1),
            (std::vector<std::u16string>{u"Open DEFCT00000001", u"Submit DEFCT00000002"}));
  // One entry from 3 on, in format 2, which gives the entry as an XML element where format 1 gives
  // plain text.
  EXPECT_EQ(alice->GetOplogs(3, 1, 2),
            std::vector<std::u16string>{u"<op action=\"Submit\" record=\"DEFCT00000002\"/>"});
  // A count of 0 gives an empty list and no error.
  EXPECT_TRUE(alice->GetOplogs(1, 0, 1).empty());
  // The log is a matter of the user database: it is on in DEFCT, where alice logged on, and off in
  // TASKS.
  EXPECT_EQ(logon(u"dave", u"sample-dave", u"TASKS")->GetReal()->IsActionOplogEnabled(), false);
  ZRSmartPtr<ZRSession> bob = logon(u"bob", u"sample-bob");
  // Bob is in DEFCT, where the log is on, so it is his missing right that refuses the call.
  EXPECT_EQ(failure_of([&] { bob->GetOplogSerialNumberRange(); }), zr_msg::kMissingPrivileges);
}

}  // namespace
}  // namespace zrstore
