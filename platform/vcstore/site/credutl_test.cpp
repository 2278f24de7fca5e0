// The process identity: names and identifiers of this host's users and groups, fully qualified names.
#include "platform/vcstore/site/credutl.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <string>

namespace {

// Compares the library's functions with each other and with getuid rather than with fixed names,
// so it does not depend on who runs it.
TEST(Credutl, TheProcessUserRoundTripsThroughItsNames) {
  const credutl_sid_t* me = credutl_getusid(5, 0);
  ASSERT_NE(me, nullptr);
  EXPECT_EQ(me->kind, static_cast<uint32_t>(CREDUTL_SID_USER));
  EXPECT_EQ(me->id, static_cast<uint32_t>(getuid()));
  const char* fq = sysutl_usid_to_user(me, 5, nullptr);
  ASSERT_NE(fq, nullptr);
  // These must be std::string copies: the three calls return the same thread-local text, and each
  // one overwrites the name before it.
  std::string full = fq;
  std::string host = sysutl_myhostname();
  std::string login = sysutl_myloginname();
  EXPECT_EQ(full, host + "\\" + login);
  char domain[256], user[256];
  ASSERT_EQ(credutl_crack_fq_name(full.c_str(), domain, sizeof domain, user, sizeof user), 0);
  EXPECT_EQ(std::string(domain), host);
  EXPECT_EQ(std::string(user), login);
  credutl_sid_t back{};
  EXPECT_EQ(sysutl_user_to_usid(full.c_str(), 0, &back), 0);
  // Holds while the login resolves to a host account; a site user of that login would give the
  // site's number instead.
  EXPECT_EQ(back.id, me->id);
  EXPECT_EQ(sysutl_user_to_usid(login.c_str(), 0, &back), 0);
  EXPECT_EQ(credutl_string_eq(login.c_str(), 0), 1);
  EXPECT_EQ(credutl_string_eq(full.c_str(), 0), 1);
  EXPECT_EQ(credutl_string_eq("OTHERHOST\\nobody-here", 0), 0);
}

TEST(Credutl, UnknownNamesAndSmallBuffers) {
  credutl_sid_t sid{};
  EXPECT_EQ(sysutl_user_to_usid("no-such-user-xyz", 0, &sid), 2);
  // root is a usual Unix account, so it is the foreign domain that gives 2 here.
  EXPECT_EQ(sysutl_user_to_usid("OTHERHOST\\root", 0, &sid), 2);
  EXPECT_EQ(sysutl_group_to_gsid("no-such-group-xyz", 0, &sid), 2);
  EXPECT_EQ(sysutl_group_to_gsid("", 0, &sid), 2);
  char small[3];
  // Neither part fits three bytes: "DOMAIN" needs seven with its terminator and "user" five. Both
  // can share one buffer because only the status is checked.
  EXPECT_EQ(credutl_crack_fq_name("DOMAIN\\user", small, sizeof small, small, sizeof small), 1084);
  char bare_domain[8], bare_user[8];
  EXPECT_EQ(credutl_crack_fq_name("alice", bare_domain, sizeof bare_domain, bare_user, sizeof bare_user), 0);
  EXPECT_STREQ(bare_domain, "");
  EXPECT_STREQ(bare_user, "alice");
  char text[16];
  // Group 42 need not exist, since the text form is built from the number without a look-up.
  credutl_sid_t group{CREDUTL_SID_GROUP, 42};
  EXPECT_EQ(credutl_sid_to_str(&group, text, sizeof text), 0);
  EXPECT_STREQ(text, "gid:42");
}

TEST(Credutl, ThePrimaryGroupHasAName) {
  const credutl_sid_t* group = credutl_getgsid();
  ASSERT_NE(group, nullptr);
  const char* name = credutl_getgrsid(group);
  ASSERT_NE(name, nullptr);
  // Copied because the conversion of both identifiers further down reuses the text `name` points
  // to.
  std::string group_name = name;
  credutl_sid_t back{};
  EXPECT_EQ(sysutl_group_to_gsid(group_name.c_str(), 0, &back), 0);
  EXPECT_EQ(back.id, group->id);
  credutl_sid_t user{}, primary{};
  EXPECT_EQ(credutl_get_sid_credentials(&user, &primary), 0);
  char uname[256], gname[256];
  EXPECT_EQ(credutl_sid_credentials_to_string_credentials(&user, &primary, uname, sizeof uname, gname,
                                                          sizeof gname),
            0);
  EXPECT_EQ(std::string(gname), group_name);
}

}  // namespace
