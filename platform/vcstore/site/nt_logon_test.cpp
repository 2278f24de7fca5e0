/*
 * Checks that a logon fails in one way whatever the cause, and that a token becomes the identity
 * of the process in separate steps. Each test runs on the site fixture and drives the C calls in
 * order: log on, impersonate the token, take on its user, revert.
 */
#include "platform/vcstore/site/nt_logon.h"

#include "platform/vcstore/site/site_test_support.h"

#include <gtest/gtest.h>

namespace vcstore {
namespace {

using NtLogon = SiteTest;

TEST_F(NtLogon, UnknownWrongAndInactiveGiveOneFailure) {
  struct Case {
    const char* user;
    const char* domain;
    const char* password;
    int expected;
  } cases[] = {
      {"alice", "", "pw-alice", 0},
      {"alice", "TEST", "pw-alice", 0},
      {"alice", nullptr, "pw-alice", 0},
      {"alice", "", "pw-bob", NT_ERROR_LOGON_FAILURE},
      {"alice", "", "", NT_ERROR_LOGON_FAILURE},
      {"alice", "ELSEWHERE", "pw-alice", NT_ERROR_LOGON_FAILURE},
      {"nobody", "", "pw-nobody", NT_ERROR_LOGON_FAILURE},
      {"carol", "", "pw-carol", NT_ERROR_LOGON_FAILURE},
      {"alice' OR '1'='1", "", "x", NT_ERROR_LOGON_FAILURE},
  };
  // The user name with quotes in it must be compared as plain text and match nobody.
  for (const Case& c : cases) {
    nt_token_t token = nullptr;
    EXPECT_EQ(nt_logon_user(c.user, c.domain, c.password, &token), c.expected) << c.user << "/" << c.password;
    EXPECT_EQ(token != nullptr, c.expected == 0) << c.user;
    // On the failing rows this passes a null token.
    nt_close_token(token);
  }
  char text[256];
  ASSERT_EQ(nt_get_error_string(NT_ERROR_LOGON_FAILURE, 0, sizeof text, text), 0);
  EXPECT_STREQ(text, "Logon failure: unknown user name or bad password.");
}

TEST_F(NtLogon, ImpersonationMakesTheUserTheIdentityOfLaterCalls) {
  EXPECT_EQ(nt_impersonate_user(), 1002) << "nothing impersonated yet";
  nt_token_t token = nullptr;
  ASSERT_EQ(nt_logon_user("bob", "", "pw-bob", &token), 0);
  ASSERT_EQ(nt_impersonate_logged_on_user(token), 0);
  ASSERT_EQ(nt_impersonate_user(), 0);
  // The token is closed before the identity is read, so the identity has to outlast it.
  nt_close_token(token);
  Identity me = current_identity();
  EXPECT_TRUE(me.known);
  EXPECT_EQ(me.login, "bob");
  EXPECT_EQ(me.sid, find_user("bob").sid);
  // A find from position 0 that returns 0 means the text starts with this prefix.
  EXPECT_EQ(me.sid.rfind("S-1-5-21-1-", 0), 0u) << me.sid;
  EXPECT_EQ(me.primary_group, "dev");
  EXPECT_FALSE(me.administrator);
  nt_revert_to_self();
  // Checks only that bob is gone, because the identity returned to depends on the Unix login
  // running the test.
  EXPECT_NE(current_identity().login, "bob");
}

}  // namespace
}  // namespace vcstore
