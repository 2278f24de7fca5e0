/*
 * Answers the two group questions for C callers, each look-up running inside vcs_call and setting
 * a local that starts false, so one that never finishes reads as 0.
 */
#include "platform/vcstore/site/site_groups.h"

#include <algorithm>
#include <string>

#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_users.h"

extern "C" {

int vcs_site_group_exists(const char* group) {
  if (group == nullptr || *group == '\0') return 0;
  bool exists = false;
  vcstore::vcs_call("vcs_site_group_exists", [&]() -> int {
    exists = vcstore::group_exists(group);
    return 0;
  });
  return exists ? 1 : 0;
}

int vcs_site_user_in_group(const char* user, const char* group) {
  if (user == nullptr || group == nullptr || *group == '\0') return 0;
  bool member = false;
  vcstore::vcs_call("vcs_site_user_in_group", [&]() -> int {
    const vcstore::Identity who = vcstore::find_user(user);
    // An unknown user belongs to no group, whatever the returned identity lists.
    member = who.known && std::find(who.groups.begin(), who.groups.end(), group) != who.groups.end();
    return 0;
  });
  return member ? 1 : 0;
}

}  // extern "C"
