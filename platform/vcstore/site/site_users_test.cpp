/*
 * Checks which identities may write an object of a given owner, group and mode, and that groups
 * come from the site's own records, on the small site that the fixture builds for each test.
 */
#include "platform/vcstore/site/site_users.h"

#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vcstore {
namespace {

using SiteUsers = SiteTest;

// Turns the refusal into its code, 0 when allowed. `who` stays the identity in force afterwards.
int write_code(const char* who, const char* owner, const char* group, int mode) {
  set_process_identity(who);
  try {
    require_write(owner, group, mode);
    return 0;
  } catch (const VcsError& e) {
    return e.code();
  }
}

// Alice fails on her own object at 0070 although she is in dev, since the owner bit alone counts.
// Inactive carol is judged as other, so 0775 refuses her despite her group.
TEST_F(SiteUsers, ModeBitsDecideWhoChangesAnObject) {
  struct Case {
    const char* who;
    const char* owner;
    const char* group;
    int mode;
    int expected;
  } cases[] = {
      {"alice", "alice", "ops", 0700, 0},     {"alice", "alice", "dev", 0070, 1006},
      {"bob", "alice", "dev", 0070, 0},       {"bob", "alice", "dev", 0750, 1006},
      {"bob", "alice", "ops", 0772, 0},       {"bob", "alice", "ops", 0770, 1006},
      {"admin", "alice", "dev", 0000, 0},     {"carol", "alice", "dev", 0775, 1006},
      {"nobody", "alice", "dev", 0775, 1006}, {"nobody", "alice", "dev", 0777, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(write_code(c.who, c.owner, c.group, c.mode), c.expected)
        << c.who << " on " << c.owner << ":" << c.group << " " << std::oct << c.mode;
}

TEST_F(SiteUsers, GroupsAsAssertedByTheEnvironmentGrantNothing) {
  setenv("WIQMAR_GROUPS", "ops;dev", 1);
  act_as("alice");
  Identity me = current_identity();
  EXPECT_EQ(me.groups, (std::vector<std::string>{"dev"}));
  // Without ops alice is "other" here, and 0070 lacks 0002.
  EXPECT_EQ(write_code("alice", "bob", "ops", 0070), 1006);
  unsetenv("WIQMAR_GROUPS");
}

TEST_F(SiteUsers, MembershipsAddGroupsAndUnknownGroupsAreRefused) {
  add_member("alice", "ops");
  // The primary group leads, then the memberships by name.
  EXPECT_EQ(find_user("alice").groups, (std::vector<std::string>{"dev", "ops"}));
  EXPECT_EQ(write_code("alice", "bob", "ops", 0070), 0);
  try {
    add_member("alice", "nosuch");
    ADD_FAILURE() << "an unknown group was accepted";
  } catch (const VcsError& e) {
    EXPECT_EQ(e.code(), 1063);
  }
}

}  // namespace
}  // namespace vcstore
