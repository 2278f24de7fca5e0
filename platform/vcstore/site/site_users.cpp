/*
 * Answers whom the process acts for and what that user may do, from the user, group and membership
 * tables of the site database. A logon checks a password and hands out a token. Impersonation then
 * takes two calls: the first notes the token's login as pending, the second puts it in force until
 * a revert clears both. The right checks resolve the login in force to a user record when they
 * run, not at the logon. That state is one per process, shared by its threads under the site
 * mutex.
 */
#include "platform/vcstore/site/site_users.h"

#include "platform/storecommon/password_hash.h"
#include "platform/storecommon/snapshot_memo.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/site/nt_logon.h"
#include "platform/vcstore/site/site_db.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

// Made by nt_logon_user and owned by its caller, who ends it with nt_close_token. `magic` equals
// kTokenMagic while the token is live, and the calls that take a token test it first.
struct nt_token_s {
  unsigned magic;
  std::string login;
};

namespace vcstore {

constexpr unsigned kTokenMagic = 0x6e74746bu;

namespace {

struct ProcessIdentity {
  std::string impersonated;  // empty: the Unix login's site user
  std::string pending;       // the user of the token last impersonated
};

// Allocated once and never freed, so it stays usable while other statics are destroyed at exit.
// Callers hold site_mutex while they use the reference.
ProcessIdentity& process_identity() {
  static ProcessIdentity* p = new ProcessIdentity;
  return *p;
}

// Goes by the effective user id, not the real one; empty when the id has no passwd entry or the
// entry does not fit the buffer.
std::string unix_login() {
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) == 0 && found) return found->pw_name;
  return std::string();
}

// Throws where group_number returns 0, so that add_user and add_member stop before they write a
// row for a group that does not exist.
long long group_id(const std::string& name) {
  SqliteStmt q(site_db().handle(), "SELECT id FROM grp WHERE name = ?1");
  q.bind_utf8(1, name);
  if (!q.step()) throw VcsError(TBS_ST_NO_SUCH_GROUP, "no such group");
  return q.int64(0);
}

// Kind 1 numbers users, any other kind groups. The number is the highest row id plus 1000: an
// empty user table gives "S-1-5-21-1-1000", a highest id of 4 gives 1004 at the end.
std::string next_sid(int kind) {
  SqliteStmt q(site_db().handle(), kind == 1 ? "SELECT COALESCE(MAX(id), 0) + 1000 FROM user"
                                             : "SELECT COALESCE(MAX(id), 0) + 1000 FROM grp");
  q.step();
  return "S-1-5-21-" + std::to_string(kind) + "-" + std::to_string(q.int64(0));
}

// An inactive user reads like a missing one: `known` stays false and the other fields stay empty.
Identity read_user(SqliteDb& db, const std::string& login) {
  Identity id;
  SqliteStmt q(db.handle(),
               "SELECT u.id, u.sid, u.full_name, g.name, u.administrator FROM user u "
               "JOIN grp g ON g.id = u.primary_group WHERE u.name = ?1 AND u.active = 1");
  q.bind_utf8(1, login);
  if (!q.step()) return id;
  id.known = true;
  id.login = login;
  id.sid = q.utf8(1);
  id.full_name = q.utf8(2);
  id.primary_group = q.utf8(3);
  id.administrator = q.int64(4) != 0;
  // The primary group comes first and needs no member row; the search below keeps it from
  // appearing twice when it has one.
  id.groups.push_back(id.primary_group);
  SqliteStmt m(
      db.handle(),
      "SELECT g.name FROM member m JOIN grp g ON g.id = m.grp_id WHERE m.user_id = ?1 ORDER BY g.name");
  m.bind(1, q.int64(0));
  while (m.step()) {
    std::string g = m.utf8(0);
    if (std::find(id.groups.begin(), id.groups.end(), g) == id.groups.end()) id.groups.push_back(g);
  }
  return id;
}

}  // namespace

// An answer of "no such user" is kept like any other.
Identity find_user(const std::string& login) {
  // Kept for the read snapshot: every change a request makes asks who acts.
  static auto* kept = new storecommon::SnapshotMemo<std::string, Identity, 2>();
  SqliteDb& db = site_db();
  if (const Identity* found = kept->find(db, login)) return *found;
  Identity id = read_user(db, login);
  kept->keep(db, login, id);
  return id;
}

// `who` refers into the shared state, so the lock must last until the look-up is done. The mutex
// is recursive, so a caller may already hold it.
Identity current_identity() {
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  const std::string& who = process_identity().impersonated;
  return find_user(who.empty() ? unix_login() : who);
}

// The login is not checked here: one without an active user gives an unknown identity at the next
// look-up. An empty login falls back to the Unix login.
void set_process_identity(const std::string& login) {
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  process_identity().impersonated = login;
}

std::string impersonated_login() {
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  return process_identity().impersonated;
}

// Drops the pending login too, so nt_impersonate_user fails until a token is offered again.
void clear_process_identity() {
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  process_identity() = ProcessIdentity();
}

bool group_exists(const std::string& name) {
  SqliteStmt q(site_db().handle(), "SELECT 1 FROM grp WHERE name = ?1");
  q.bind_utf8(1, name);
  return q.step();
}

namespace {
long long number_of(const char* sql, const std::string& name) {
  SqliteStmt q(site_db().handle(), sql);
  q.bind_utf8(1, name);
  return q.step() ? q.int64(0) : 0;
}
std::string name_of(const char* sql, long long number) {
  SqliteStmt q(site_db().handle(), sql);
  q.bind(1, number);
  return q.step() ? q.utf8(0) : std::string();
}
}  // namespace

// Inactive users have no number here and no name below, though their rows remain.
long long user_number(const std::string& login) {
  return number_of("SELECT id FROM user WHERE name = ?1 AND active = 1", login);
}
std::string user_of_number(long long number) {
  return name_of("SELECT name FROM user WHERE id = ?1 AND active = 1", number);
}
long long group_number(const std::string& name) {
  return number_of("SELECT id FROM grp WHERE name = ?1", name);
}
std::string group_of_number(long long number) {
  return name_of("SELECT name FROM grp WHERE id = ?1", number);
}

void add_group(const std::string& name) {
  if (group_exists(name)) throw VcsError(TBS_ST_INVALID, "group exists");
  SqliteStmt q(site_db().handle(), "INSERT INTO grp (sid, name) VALUES (?1, ?2)");
  q.bind_utf8(1, next_sid(2)).bind_utf8(2, name).run();
}

void add_user(const std::string& login, const std::string& full_name, const std::string& password_hash,
              const std::string& primary_group, bool active, bool administrator) {
  if (!storecommon::is_password_hash(password_hash)) throw VcsError(TBS_ST_INVALID, "not a password hash");
  // Inactive users count here: their login stays taken.
  SqliteStmt exists(site_db().handle(), "SELECT 1 FROM user WHERE name = ?1");
  exists.bind_utf8(1, login);
  if (exists.step()) throw VcsError(TBS_ST_INVALID, "user exists");
  SqliteStmt q(site_db().handle(),
               "INSERT INTO user (sid, name, full_name, password_hash, primary_group, active, administrator) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  q.bind_utf8(1, next_sid(1)).bind_utf8(2, login).bind_utf8(3, full_name).bind_utf8(4, password_hash);
  q.bind(5, group_id(primary_group)).bind(6, active ? 1 : 0).bind(7, administrator ? 1 : 0).run();
}

// An unknown group throws; an unknown login selects no user, so nothing is inserted and no error
// is raised.
void add_member(const std::string& login, const std::string& group) {
  SqliteStmt q(
      site_db().handle(),
      "INSERT OR IGNORE INTO member (user_id, grp_id) SELECT u.id, ?2 FROM user u WHERE u.name = ?1");
  q.bind_utf8(1, login).bind(2, group_id(group)).run();
}

void require_owner_or_admin(const std::string& owner) {
  Identity id = current_identity();
  // `known` is tested first because an unknown identity has an empty login, which would equal an
  // empty owner.
  if (id.known && (id.administrator || id.login == owner)) return;
  throw VcsError(TBS_ST_PERMISSION_DENIED, "permission denied");
}

// Just one bit decides, that of the first class that fits: owner, then group, then other. An owner
// without 0200 is refused even if the group bit would let them in; an unknown identity is judged
// by 0002.
void require_write(const std::string& owner, const std::string& group, int mode) {
  Identity id = current_identity();
  if (id.known && id.administrator) return;
  int bit = 0002;
  if (id.known && id.login == owner)
    bit = 0200;
  else if (id.known && std::find(id.groups.begin(), id.groups.end(), group) != id.groups.end())
    bit = 0020;
  if (!(mode & bit)) throw VcsError(TBS_ST_PERMISSION_DENIED, "permission denied");
}

}  // namespace vcstore

using vcstore::process_identity;
using vcstore::SqliteStmt;

extern "C" {

int nt_logon_user(const char* user, const char* domain, const char* password, nt_token_t* token) {
  if (token) *token = nullptr;
  std::string login = user ? user : "";
  std::string hash;
  bool active = false;
  bool domain_ok = false;
  int code = vcstore::vcs_call("nt_logon_user", [&]() -> int {
    if (int failed = vcstore::fail_point("nt_logon_user")) return failed;
    std::string realm = vcstore::site_setting("realm");
    // A null or empty domain stands for the site's realm; any other must match it exactly.
    domain_ok = !domain || !*domain || realm == domain;
    SqliteStmt q(vcstore::site_db().handle(), "SELECT password_hash, active FROM user WHERE name = ?1");
    q.bind_utf8(1, login);
    // A missing user is no error at this point: `hash` stays empty and the call goes on to the
    // hashing step.
    if (q.step()) {
      hash = q.utf8(0);
      active = q.int64(1) != 0;
    }
    return 0;
  });
  if (code != 0) return code;
  // The password is hashed outside the site lock, once on every way through, so that no answer comes
  // sooner than another and other calls do not wait for it.
  std::string offered = password ? password : "";
  bool matches = hash.empty() ? (storecommon::check_password_dummy(offered), false)
                              : storecommon::check_password(offered, hash);
  std::fill(offered.begin(), offered.end(), '\0');
  // Each of these causes gives the same code, a null `token` included.
  if (!matches || !active || !domain_ok || !token) return NT_ERROR_LOGON_FAILURE;
  *token = new nt_token_s{vcstore::kTokenMagic, login};
  return 0;
}

void nt_close_token(nt_token_t token) {
  if (token && token->magic == vcstore::kTokenMagic) {
    token->magic = 0;
    delete token;
  }
}

// Only notes the login; nt_impersonate_user puts it in force. The login is copied, so the token
// may be closed in between.
int nt_impersonate_logged_on_user(nt_token_t token) {
  if (!token || token->magic != vcstore::kTokenMagic) return TBS_ST_INVALID;
  std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
  process_identity().pending = token->login;
  return 0;
}

int nt_impersonate_user(void) {
  std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
  if (process_identity().pending.empty()) return TBS_ST_NOT_FOUND;
  // `pending` is kept, so the call can be repeated until a revert.
  process_identity().impersonated = process_identity().pending;
  return 0;
}

void nt_revert_to_self(void) { vcstore::clear_process_identity(); }

int nt_get_error_string(int code, int, size_t size, char* buf) {
  const char* text = code == NT_ERROR_LOGON_FAILURE ? "Logon failure: unknown user name or bad password."
                                                    : tbs_strerror(code);
  // The text needs room for its ending null: 10 characters take a size of 11. When it does not
  // fit, `buf` is left untouched.
  if (!buf || std::strlen(text) >= size) return TBS_ST_INVALID;
  std::strcpy(buf, text);
  return 0;
}

}  // extern "C"
