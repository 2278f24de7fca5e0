// The users, groups and realm of the site, the identity in force and the rights checked against it.
// Users are found by login name; a sid text ("S-1-5-21-<kind>-<number>", ours) names each user and group.
#ifndef VCSTORE_SITE_USERS_H
#define VCSTORE_SITE_USERS_H

#include <string>
#include <vector>

namespace vcstore {

struct Identity {
  bool known = false;  // a site user; an unknown identity is "other" for every right
  std::string login;
  std::string sid;
  std::string full_name;
  std::string primary_group;
  std::vector<std::string> groups;  // every group, the primary one included
  bool administrator = false;
};

// The identity every call of the process acts for.
Identity current_identity();
// Made by nt_impersonate_user; tests and the logon use it.
void set_process_identity(const std::string& login);
void clear_process_identity();
// The login made the identity by set_process_identity, empty when none was (no site access).
std::string impersonated_login();

// The site user of that login; `known` false when there is none.
Identity find_user(const std::string& login);

// Site records, for the fixture builder. Each refuses a name already taken with 1072.
void add_group(const std::string& name);
void add_user(const std::string& login, const std::string& full_name, const std::string& password_hash,
              const std::string& primary_group, bool active, bool administrator);
void add_member(const std::string& login, const std::string& group);
bool group_exists(const std::string& name);
// Row numbers of site users and groups, the identifiers the sysutl_ calls hand out for them: 0 (or "") when
// there is none.
long long user_number(const std::string& login);
std::string user_of_number(long long number);
long long group_number(const std::string& name);
std::string group_of_number(long long number);

// Refuses (1006) unless the identity is `owner` or an administrator.
void require_owner_or_admin(const std::string& owner);
// Refuses (1006) unless the identity may change an object of that owner, group and mode (bits 0200 owner,
// 0020 group, 0002 other); administrators may always.
void require_write(const std::string& owner, const std::string& group, int mode);

}  // namespace vcstore

#endif  // VCSTORE_SITE_USERS_H
