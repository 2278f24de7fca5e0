// What a logged-on metadata session knows: its installation, database set, user, groups, password (in
// memory only) and user database. Shared by the classes of the stand-in, not part of its interface.
#ifndef ZRSTORE_SESSION_STATE_H
#define ZRSTORE_SESSION_STATE_H

#include "platform/zrstore/metadata/ad_metadata.h"
#include "platform/zrstore/query/declared_sql_pg.h"
#include "platform/zrstore/store/installation.h"
#include "platform/zrstore/store/user_database.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

class AdSession;
using AdSessionPtr = std::shared_ptr<AdSession>;

namespace zrstore {

struct SessionState {
  std::shared_ptr<Installation> installation;
  DbSetRow dbset;
  UserRow user;
  std::vector<long long> group_ids;
  std::u16string password;
  UserDbRow database;  // the user database, or the set's master for an administration session
  std::shared_ptr<UserDatabase> userdb;  // null for an administration session
  std::vector<AdReplica> replicas;
  bool logged_on = false;
  // The executed result sets of the session (shared with the result sets, which count themselves out when
  // they go).
  std::shared_ptr<std::atomic<int>> open_result_sets = std::make_shared<std::atomic<int>>(0);
  // The server connections its declared statements share (shared with the statements).
  std::shared_ptr<DeclaredSqlConnections> declared_sql_connections =
      std::make_shared<DeclaredSqlConnections>();
  // Folder permissions changed in this session and not committed: folder id -> (group id, kind), by group.
  std::map<long long, std::map<int, int>> pending_folder_permissions;

  ~SessionState();
  // Forgets the user database and wipes the password; later calls fail with zr_msg::kNotLoggedOn.
  void log_off();
  bool in_group(long long group_id) const;
  // Whether the user holds every right in bits; a super user holds all.
  bool has_privilege(unsigned bits) const;
  // Whether the user sees records of the record type (its access groups, if any, include one of the user's).
  bool may_see(const AdEntityDef* entity_def) const;
};

// The state of a session that is logged on; fails with zr_msg::kNotLoggedOn otherwise.
SessionState& logged_on_state(const AdSession& session);
SessionState& logged_on_state(const AdSessionPtr& session);
// The user database of a user session; an administration session fails with zr_msg::kInvalidArgument.
UserDatabase& session_userdb(const AdSessionPtr& session);

// Checks the user's credentials in the set and builds a logged-on session, with the user database when one is
// named (an empty name gives an administration session). With trust_user the password is not checked: single
// sign-on has vouched for the user. Refusals throw ZRException.
AdSessionPtr logon_session(const std::u16string& login, const std::u16string& password,
                           const std::u16string& userdb, const std::u16string& dbset, bool trust_user);

// The named database set of the installation; fails with zr_msg::kUnknownDbSet.
DbSetRow require_dbset(Installation& installation, const std::u16string& name);
// The active user with this password; fails with zr_msg::kLoginRefused, alike for an unknown user, a wrong
// password and an inactive user, so that a caller cannot tell which it was.
UserRow require_user(Installation& installation, const DbSetRow& dbset, const std::u16string& login,
                     const std::u16string& password, bool trust_user);

}  // namespace zrstore

#endif  // ZRSTORE_SESSION_STATE_H
