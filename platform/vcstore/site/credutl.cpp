/*
 * Translates between names and identifiers of users and groups, both this host's accounts and the
 * site's own. A user name coming in is reduced to a login by login_of, a group name is taken as
 * given, and each is tried against the site before the host's account databases. Going the other
 * way, the identifier's kind picks the source, so a site number is not mistaken for a Unix one.
 * Returned names live in one text per thread, so a caller must copy a name before asking for
 * another.
 */
#include "platform/vcstore/site/credutl.h"
#include "platform/vcstore/site/site_users.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcstore_config.h"

#include <grp.h>
#include <pwd.h>
#include <strings.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The zeroed buffer keeps its last byte back, since gethostname need not terminate a name it cuts.
// "build1.lab" gives "build1"; a name that starts with a dot is kept whole, as cutting it would
// leave nothing.
std::string host_name() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || !name[0]) return "localhost";
  std::string host = name;
  size_t dot = host.find('.');
  return dot == std::string::npos || dot == 0 ? host : host.substr(0, dot);
}

// getpwuid_r can return 0 and still find nobody, so `found` is tested as well. The entry's texts
// lie in `buf`, which is why the name is copied out before returning.
bool user_name(uid_t uid, std::string& out) {
  std::vector<char> buf(16384);
  passwd pw{}, *found = nullptr;
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found) return false;
  out = found->pw_name;
  return true;
}

bool group_name(gid_t gid, std::string& out) {
  std::vector<char> buf(16384);
  group gr{}, *found = nullptr;
  if (getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) != 0 || !found) return false;
  out = found->gr_name;
  return true;
}

// Copies what fits, terminates it, and is true only when nothing was cut. With size 3, "abc"
// becomes "ab" and gives false, because the terminator needs a byte. A null or zero-sized buffer
// gives false even for an empty text.
bool fits(char* out, const std::string& text, size_t size) {
  if (!out || size == 0) return false;
  size_t take = text.size() < size ? text.size() : size - 1;
  std::memcpy(out, text.data(), take);
  out[take] = '\0';
  return take == text.size();
}

// "<host>\<login>" or "<login>" to the login; empty when the domain is another host's.
std::string login_of(const char* name) {
  std::string n = name ? name : "";
  size_t sep = n.find('\\');
  if (sep == std::string::npos) return n;
  // The host part is compared without regard to case and must be the short form that host_name
  // gives; the login keeps its case.
  if (strcasecmp(n.substr(0, sep).c_str(), host_name().c_str()) != 0) return std::string();
  return n.substr(sep + 1);
}

// The user and the group identifier have slots of their own, so a thread can hold both pointers at
// once.
thread_local std::string t_text;
thread_local credutl_sid_t t_user;
thread_local credutl_sid_t t_group;

// The number of a site user or group; 0 when there is none or the site cannot be read.
long long site_number(const std::string& name, bool is_group) {
  long long number = 0;
  // A process without a site (no site file yet) has only the host's users and groups.
  if (access((vcstore::home() + "/site.db").c_str(), F_OK) != 0) return 0;
  // The status is not used: if the look-up does not finish, `number` stays 0 and the callers go on
  // to the host's accounts.
  vcstore::vcs_call("sysutl_site_number", [&]() -> int {
    number = is_group ? vcstore::group_number(name) : vcstore::user_number(name);
    return 0;
  });
  return number;
}

// An empty `out` is the sign of failure, so callers must pass it in empty, as both do.
bool site_name(uint32_t number, bool is_group, std::string& out) {
  vcstore::vcs_call("sysutl_site_name", [&]() -> int {
    out = is_group ? vcstore::group_of_number(number) : vcstore::user_of_number(number);
    return 0;
  });
  return !out.empty();
}

}  // namespace

extern "C" {

const credutl_sid_t* credutl_getusid(int, int) {
  // getuid gives the real user, not the effective one, and is asked again on each call.
  t_user = credutl_sid_t{CREDUTL_SID_USER, static_cast<uint32_t>(getuid())};
  return &t_user;
}

const credutl_sid_t* credutl_getgsid(void) {
  t_group = credutl_sid_t{CREDUTL_SID_GROUP, static_cast<uint32_t>(getgid())};
  return &t_group;
}

const char* credutl_getgrsid(const credutl_sid_t* gsid) { return sysutl_gsid_to_group(gsid, 0, nullptr); }

int credutl_get_sid_credentials(credutl_sid_t* user, credutl_sid_t* group) {
  if (user) *user = credutl_sid_t{CREDUTL_SID_USER, static_cast<uint32_t>(getuid())};
  if (group) *group = credutl_sid_t{CREDUTL_SID_GROUP, static_cast<uint32_t>(getgid())};
  return 0;
}

int credutl_crack_fq_name(const char* name, char* domain, size_t domain_size, char* user, size_t user_size) {
  std::string n = name ? name : "";
  // The split is at the first backslash, and the domain is not compared with this host as login_of
  // does.
  size_t sep = n.find('\\');
  std::string d = sep == std::string::npos ? "" : n.substr(0, sep);
  std::string u = sep == std::string::npos ? n : n.substr(sep + 1);
  bool ok = fits(domain, d, domain_size);
  // The call stands before `&&` so that the user part is written even when the domain did not fit.
  ok = fits(user, u, user_size) && ok;
  return ok ? 0 : TBS_ST_PATH_TOO_LONG;
}

int credutl_string_eq(const char* name, int) {
  // The user in force is the logged-on identity once there is one, else the process's Unix user.
  std::string mine = vcstore::impersonated_login();
  if (mine.empty() && !user_name(getuid(), mine)) return 0;
  // A name from another host arrives here as an empty text and so does not match a login.
  return login_of(name) == mine ? 1 : 0;
}

int credutl_sid_to_str(const credutl_sid_t* sid, char* buf, size_t size) {
  if (!sid) return TBS_ST_INVALID;
  std::string text = (sid->kind == CREDUTL_SID_GROUP ? "gid:" : "uid:") + std::to_string(sid->id);
  return fits(buf, text, size) ? 0 : TBS_ST_PATH_TOO_LONG;
}

int credutl_sid_credentials_to_string_credentials(const credutl_sid_t* user, const credutl_sid_t* group,
                                                  char* user_name_out, size_t user_size, char* group_name_out,
                                                  size_t group_size) {
  const char* u = sysutl_usid_to_user(user, 0, nullptr);
  if (!u) return TBS_ST_NOT_FOUND;
  // Copied before the group look-up, because both functions return the same thread-local text and
  // the second call overwrites it.
  std::string user_text = u;
  const char* g = sysutl_gsid_to_group(group, 0, nullptr);
  if (!g) return TBS_ST_NOT_FOUND;
  bool ok = fits(user_name_out, user_text, user_size);
  ok = fits(group_name_out, g, group_size) && ok;
  return ok ? 0 : TBS_ST_PATH_TOO_LONG;
}

const char* sysutl_usid_to_user(const credutl_sid_t* usid, int, void*) {
  std::string name;
  if (usid && usid->kind == CREDUTL_SID_SITE_USER) {
    if (!site_name(usid->id, false, name)) return nullptr;
    t_text = name;
    return t_text.c_str();
  }
  if (!usid || usid->kind != CREDUTL_SID_USER || !user_name(static_cast<uid_t>(usid->id), name))
    return nullptr;
  // Only a host user gets the host prefix; a site user's login goes out bare. login_of accepts
  // both forms on the way back.
  t_text = host_name() + "\\" + name;
  return t_text.c_str();
}

const char* sysutl_gsid_to_group(const credutl_sid_t* gsid, int, void*) {
  std::string name;
  if (gsid && gsid->kind == CREDUTL_SID_SITE_GROUP) {
    if (!site_name(gsid->id, true, name)) return nullptr;
    t_text = name;
    return t_text.c_str();
  }
  if (!gsid || gsid->kind != CREDUTL_SID_GROUP || !group_name(static_cast<gid_t>(gsid->id), name))
    return nullptr;
  t_text = name;
  return t_text.c_str();
}

int sysutl_user_to_usid(const char* name, int, credutl_sid_t* usid) {
  std::string login = login_of(name);
  // Covers a null or empty name as well as another host's domain.
  if (login.empty()) return 2;
  // A site user hides a host account with the same login. The id is then the site's number, so it
  // means nothing without its kind.
  if (long long number = site_number(login, false)) {
    if (usid) *usid = credutl_sid_t{CREDUTL_SID_SITE_USER, static_cast<uint32_t>(number)};
    return 0;
  }
  std::vector<char> buf(16384);
  passwd pw{}, *found = nullptr;
  if (getpwnam_r(login.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return 2;
  if (usid) *usid = credutl_sid_t{CREDUTL_SID_USER, static_cast<uint32_t>(found->pw_uid)};
  return 0;
}

int sysutl_group_to_gsid(const char* name, int, credutl_sid_t* gsid) {
  // There is no host prefix to strip here: a backslash would be looked up as part of the group's
  // name.
  if (!name || !*name) return 2;
  if (long long number = site_number(name, true)) {
    if (gsid) *gsid = credutl_sid_t{CREDUTL_SID_SITE_GROUP, static_cast<uint32_t>(number)};
    return 0;
  }
  std::vector<char> buf(16384);
  group gr{}, *found = nullptr;
  if (getgrnam_r(name, &gr, buf.data(), buf.size(), &found) != 0 || !found) return 2;
  if (gsid) *gsid = credutl_sid_t{CREDUTL_SID_GROUP, static_cast<uint32_t>(found->gr_gid)};
  return 0;
}

const char* sysutl_myhostname(void) {
  t_text = host_name();
  return t_text.c_str();
}

const char* sysutl_myloginname(void) {
  std::string name;
  // A uid without an account entry gives its number as text, such as "1000", so the result is not
  // null.
  t_text = user_name(getuid(), name) ? name : std::to_string(getuid());
  return t_text.c_str();
}

const credutl_sid_t* sysutl_myusid(void) { return credutl_getusid(5, 0); }

}  // extern "C"
