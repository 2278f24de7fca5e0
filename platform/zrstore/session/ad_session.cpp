/*
 * Opens sessions and answers questions about them. logon_session checks the database set, the user
 * and the user database in that order, fills a SessionState and gives it to a new AdSession, its
 * sole owner. Later calls reach that state through logged_on_state, which throws once log_off has
 * cleared the flag. Functions that need record types or lists go on through session_userdb, which
 * also refuses administration sessions. Public calls run inside ad_read_entry, or ad_entry where
 * they write.
 */
#include "platform/zrstore/session/ad_session.h"

#include "platform/storecommon/password_hash.h"
#include "platform/zrstore/session/session_state.h"
#include "platform/zrstore/store/store_entry.h"
#include "platform/zrstore/store/store_schema.h"
#include "platform/zrstore/zr_types.h"

#include <algorithm>

using zrstore::ad_entry;
using zrstore::ad_read_entry;
using zrstore::StoreStmt;

namespace zrstore {

// Logs off here too, so the password is wiped even when nobody logged off, or when a logon fails
// halfway. After an explicit log_off the steps run a second time and must bear that.
SessionState::~SessionState() { log_off(); }

void SessionState::log_off() {
  // The user database stays open while the session object lives, so that definitions borrowed from it
  // stay valid for whoever still holds them. Its declared SQL's connections to the database server go
  // now, with the rows they hold for result sets that may outlive the session.
  logged_on = false;
  wipe(password);
  if (declared_sql_connections) declared_sql_connections->close();
}

bool SessionState::in_group(long long group_id) const {
  return std::find(group_ids.begin(), group_ids.end(), group_id) != group_ids.end();
}

// All the given bits must be set: a mask of 6 needs both 4 and 2, and holding 4 alone fails. A
// super user passes for any mask.
bool SessionState::has_privilege(unsigned bits) const {
  return (user.privileges & zr_privilege::kSuperUser) || (user.privileges & bits) == bits;
}

// A type without access groups is open to everyone. Otherwise one group shared with the user is
// enough.
bool SessionState::may_see(const AdEntityDef* entity_def) const {
  const std::vector<int>& groups = entity_def->GetAccessGroupIds();
  if (groups.empty() || has_privilege(zr_privilege::kSuperUser)) return true;
  for (int group : groups)
    if (in_group(group)) return true;
  return false;
}

// The reference points into the session, so it must not be kept longer than the session object.
SessionState& logged_on_state(const AdSession& session) {
  if (!session.state().logged_on)
    throw PaMsgException(zr_msg::kNotLoggedOn, u"The session is not logged on.");
  return session.state();
}

// A null session gets the same error as one that has logged off, so callers need no null check of
// their own.
SessionState& logged_on_state(const AdSessionPtr& session) {
  if (!session) throw PaMsgException(zr_msg::kNotLoggedOn, u"The session is not logged on.");
  return logged_on_state(*session);
}

// An administration session can be logged on and still fail here, because its userdb pointer was
// never set.
UserDatabase& session_userdb(const AdSessionPtr& session) {
  SessionState& state = logged_on_state(session);
  if (!state.userdb)
    throw PaMsgException(zr_msg::kInvalidArgument, u"An administration session has no user database.");
  return *state.userdb;
}

DbSetRow require_dbset(Installation& installation, const std::u16string& name) {
  std::optional<DbSetRow> dbset = installation.find_dbset(name);
  if (!dbset) throw ZRException(zr_msg::kUnknownDbSet, u"The database set " + name + u" is not installed.");
  return *dbset;
}

// An unknown login, a wrong password and an inactive user all end in the same exception, so the
// caller can't tell them apart. trust_user skips the password check only: the user must still
// exist in the database set and be active.
UserRow require_user(Installation& installation, const DbSetRow& dbset, const std::u16string& login,
                     const std::u16string& password, bool trust_user) {
  std::optional<UserRow> user = installation.find_user(dbset.id, login);
  bool ok = false;
  if (!user) {
    if (!trust_user) {
      // An unknown login also goes through a password check, against no real row, and with the
      // store unlocked just as for a known login.
      StoreUnlock hashing;
      check_password_dummy(password);
    }
  } else {
    bool matches = trust_user;
    if (!matches) {
      // The hash costs tens of milliseconds by design and touches only this copy of the row: other calls
      // go on meanwhile, and logins use the cores.
      StoreUnlock hashing;
      matches = check_password(password, user->password_hash);
    }
    ok = matches && user->active;
  }
  if (!ok)
    throw ZRException(zr_msg::kLoginRefused,
                      u"The user name or password is not valid in the database set " + dbset.name + u".");
  // The row goes on into the session state and lives as long as it does, so the hash is removed
  // once it has been checked.
  user->password_hash.clear();
  return *user;
}

// An empty userdb name gives an administration session: a database description is stored but
// state->userdb stays null, which IsAdminSession and session_userdb test. Any failure throws
// before an AdSession exists, and the half-filled state is destroyed on the way out.
AdSessionPtr logon_session(const std::u16string& login, const std::u16string& password,
                           const std::u16string& userdb, const std::u16string& dbset_name, bool trust_user) {
  std::shared_ptr<Installation> installation;
  try {
    installation = Installation::current();
  } catch (const StoreError& e) {
    // Store errors are reported in detail here, then turned into ZRException, the type the other
    // logon failures use.
    report_store_detail(e);
    throw ZRException(zr_msg::kConnectFailed, from_utf8(e.what()));
  }
  auto state = std::make_unique<SessionState>();
  // The set comes first because users, databases and replicas are all looked up by its id.
  state->dbset = require_dbset(*installation, dbset_name);
  state->user = require_user(*installation, state->dbset, login, password, trust_user);

  std::vector<UserDbRow> databases = installation->userdbs(state->dbset.id);
  if (userdb.empty()) {
    state->database = databases.front();
  } else {
    std::optional<UserDbRow> row = installation->find_userdb(state->dbset.id, userdb);
    // The master database can't be opened by name. Asking for it gives the same error as a name
    // that doesn't exist.
    if (!row || row->is_master)
      throw ZRException(zr_msg::kUnknownUserDb,
                        u"The database set " + dbset_name + u" has no user database " + userdb + u".");
    // Checked before open_userdb, so a user without a subscription never causes the database to be
    // opened.
    if (!installation->is_subscribed(state->user, row->id))
      throw ZRException(zr_msg::kNotSubscribed,
                        u"The user " + login + u" may not open the user database " + userdb + u".");
    try {
      state->userdb = installation->open_userdb(*row);
    } catch (const StoreError& e) {
      report_store_detail(e);
      throw ZRException(zr_msg::kConnectFailed, u"Cannot connect to the user database " + userdb + u" of " +
                                                    dbset_name + u": " + from_utf8(e.what()));
    }
    state->database = *row;
  }
  // Group ids are copied at logon, and in_group and may_see answer from this copy rather than from
  // the installation.
  for (const GroupRow& g : installation->groups_of_user(state->user.id)) state->group_ids.push_back(g.id);
  for (const ReplicaRow& r : installation->replicas(state->dbset.id))
    state->replicas.emplace_back(static_cast<int>(r.id), r.name, r.host);
  state->password = password;
  // Moved only now, because the lookups above still use the local pointer.
  state->installation = std::move(installation);
  state->logged_on = true;
  return std::make_shared<AdSession>(std::move(state));
}

}  // namespace zrstore

using zrstore::logged_on_state;
using zrstore::session_userdb;

AdDatabaseDesc::AdDatabaseDesc(int dbid, std::u16string name, std::u16string dbset,
                               std::u16string description, bool is_master, bool visible)
    : dbid_(dbid),
      name_(std::move(name)),
      dbset_(std::move(dbset)),
      description_(std::move(description)),
      is_master_(is_master),
      visible_(visible) {}

AdSession::AdSession(std::unique_ptr<zrstore::SessionState> state) : state_(std::move(state)) {}

AdSession::~AdSession() {
  // Nobody else holds the session any more: what its state lets go (its user database) has locks of its
  // own, so that a session may end inside a read as well.
  zrstore::StoreReadGuard guard(false);
  // Members are destroyed after the destructor body, when the guard is already gone. Resetting by
  // hand keeps the release of the state inside the guard.
  state_.reset();
}

std::u16string AdSession::GetSessionDbSetName() const {
  return ad_read_entry([&] { return logged_on_state(*this).dbset.name; });
}

// Gives the text stored at logon. After log_off it throws instead of returning the wiped string.
std::u16string AdSession::GetSessionUserPassword() const {
  return ad_read_entry([&] { return logged_on_state(*this).password; });
}

std::u16string AdSession::GetSessionUserLoginName() const {
  return ad_read_entry([&] { return logged_on_state(*this).user.login; });
}

int AdSession::GetSessionUserId() const {
  return ad_read_entry([&] { return static_cast<int>(logged_on_state(*this).user.id); });
}

unsigned AdSession::GetSessionUserPrivileges() const {
  return ad_read_entry([&] { return logged_on_state(*this).user.privileges; });
}

AdDatabaseDescPtr AdSession::GetSessionDatabase() const {
  return ad_read_entry([&] {
    const zrstore::SessionState& s = logged_on_state(*this);
    auto description =
        std::make_shared<AdDatabaseDesc>(static_cast<int>(s.database.id), s.database.name, s.dbset.name,
                                         s.database.description, s.database.is_master, s.database.visible);
    // The connection details belong to the database set, while the name, description and flags
    // above come from the single database.
    description->SetConnection(s.dbset.vendor, s.dbset.server, s.dbset.connect_options);
    return description;
  });
}

namespace {
// The pointer refers into the open user database and is null in an administration session, so
// callers must test it.
const zrstore::UserDbSettings* settings_of(const zrstore::SessionState& s) {
  return s.userdb ? &s.userdb->settings() : nullptr;
}

// A setting of the session's user database; zero or false in an admin session, which has none.
template <class T>
T setting(const AdSession* session, T zrstore::UserDbSettings::*member) {
  // The member pointer picks the setting and fixes the return type, so the getters below share one
  // check. A logged-off session throws here and does not get the zero default.
  return ad_read_entry([&] {
    const zrstore::UserDbSettings* st = settings_of(logged_on_state(*session));
    return st ? st->*member : T();
  });
}
}  // namespace

int AdSession::GetSessionFeatureLevel() const {
  return setting(this, &zrstore::UserDbSettings::feature_level);
}

int AdSession::GetSessionHardQueryLimit() const {
  return setting(this, &zrstore::UserDbSettings::hard_query_limit);
}

int AdSession::GetSessionSoftQueryLimit() const {
  return setting(this, &zrstore::UserDbSettings::soft_query_limit);
}

bool AdSession::IsActionOplogEnabled() const { return setting(this, &zrstore::UserDbSettings::action_oplog); }

bool AdSession::IsWorkspaceFolderSecurityEnabled() const {
  return setting(this, &zrstore::UserDbSettings::folder_security);
}

bool AdSession::IsTextSearchEnabled() const { return setting(this, &zrstore::UserDbSettings::text_search); }

bool AdSession::IsDatabaseLocked() const { return setting(this, &zrstore::UserDbSettings::locked); }

AdDbConnPtr AdSession::GetDbConn() const {
  return ad_read_entry([&] {
    // Called only for its exception: no connection is made for a session that has logged off.
    logged_on_state(*this);
    // shared_from_this needs the session to be owned by a shared_ptr, which logon_session ensures
    // with make_shared.
    return std::make_shared<AdDbConn>(std::const_pointer_cast<AdSession>(shared_from_this()));
  });
}

int AdConnectionMgr::IsUserDatabaseLocked(const AdDbConnPtr& connection) {
  return ad_read_entry([&] {
    if (!connection || !connection->GetSession())
      throw PaMsgException(zr_msg::kNotLoggedOn, u"No connection to a user database.");
    // IsDatabaseLocked enters ad_read_entry again, so read entries must be able to nest. An
    // administration session gives 0.
    return connection->GetSession()->IsDatabaseLocked() ? 1 : 0;
  });
}

bool AdSession::IsAdminSession() const {
  return ad_read_entry([&] { return !logged_on_state(*this).userdb; });
}

// The result points into the session's own replica list, filled at logon, so it must not be used
// after the session is destroyed. No match gives null, and the two unnamed arguments have no
// effect.
const AdReplica* AdSession::LookupReplicaByName(const std::u16string& name, int, int) const {
  return ad_read_entry([&]() -> const AdReplica* {
    for (const AdReplica& r : logged_on_state(*this).replicas)
      if (r.GetName() == name) return &r;
    return nullptr;
  });
}

// The pointer has the same lifetime as one from LookupReplicaByName.
const AdReplica* AdSession::LookupReplicaByDbId(int dbid, int, int) const {
  return ad_read_entry([&]() -> const AdReplica* {
    for (const AdReplica& r : logged_on_state(*this).replicas)
      if (r.GetDbId() == dbid) return &r;
    return nullptr;
  });
}

// Asks the installation on each call, within the session's database set only. The caller gets an
// object of its own that later changes to the user don't reach, or null for an unknown id.
AdMasterUserPtr AdSession::LookupMasterUser(int dbid) const {
  return ad_read_entry([&]() -> AdMasterUserPtr {
    const zrstore::SessionState& s = logged_on_state(*this);
    std::optional<zrstore::UserRow> user = s.installation->user_by_id(s.dbset.id, dbid);
    if (!user) return nullptr;
    return std::make_shared<AdMasterUser>(static_cast<int>(user->id), user->login, user->full_name,
                                          user->privileges);
  });
}

// Works like LookupMasterUser: a group id of another database set isn't found and gives null.
AdMasterGroupPtr AdSession::LookupMasterGroup(int dbid) const {
  return ad_read_entry([&]() -> AdMasterGroupPtr {
    const zrstore::SessionState& s = logged_on_state(*this);
    std::optional<zrstore::GroupRow> group = s.installation->group_by_id(s.dbset.id, dbid);
    if (!group) return nullptr;
    return std::make_shared<AdMasterGroup>(static_cast<int>(group->id), group->name);
  });
}

bool AdSession::IsSessionUserInGroup(const std::u16string& group_name) const {
  return ad_read_entry([&] {
    const zrstore::SessionState& s = logged_on_state(*this);
    std::optional<zrstore::GroupRow> group = s.installation->find_group(s.dbset.id, group_name);
    // The group's id is looked up now, but membership is judged by the ids copied at logon. An
    // unknown name gives false, and testing has_value first keeps the empty result from being
    // read.
    return group.has_value() && s.in_group(group->id);
  });
}

const AdEntityDef* LookupEntityDefOrFamily(const AdSessionPtr& session, const std::u16string& name) {
  return ad_read_entry([&] { return session_userdb(session).entity_def(name); });
}

// An unknown id throws here, whereas LookupEntityDefOrFamily passes on whatever the user database
// returns for a name.
const AdEntityDef* GetEntityDefOrFamilyById(const AdSessionPtr& session, int dbid) {
  return ad_read_entry([&] {
    const AdEntityDef* def = session_userdb(session).entity_def_by_id(dbid);
    if (!def)
      throw PaMsgException(zr_msg::kNotFound,
                           u"No record type or family has the database id " + zrstore::decimal(dbid) + u".");
    return def;
  });
}

// The definitions are borrowed from the session's user database, not owned by the caller, so the
// session must outlive their use.
std::vector<const AdEntityDef*> GetEntityDefs(const AdSessionPtr& session) {
  return ad_read_entry([&] { return session_userdb(session).entity_defs(); });
}

const AdListDef* LookupListDef(const AdSessionPtr& session, const std::u16string& name) {
  return ad_read_entry([&] { return session_userdb(session).list_def(name); });
}

std::vector<const AdListDef*> GetListDefs(const AdSessionPtr& session) {
  return ad_read_entry([&] { return session_userdb(session).list_defs(); });
}

std::vector<std::u16string> GetListValues(const AdSessionPtr& session, const AdListDef* list) {
  return ad_read_entry([&] {
    // The session is checked before the list, so a logged-off session reports that error even when
    // the list is null.
    zrstore::UserDatabase& u = session_userdb(session);
    if (!list) throw PaMsgException(zr_msg::kInvalidArgument, u"No dynamic list was given.");
    // Values are read from the table on each call, in position order. A list with no rows gives an
    // empty vector.
    StoreStmt s(u.db(), "SELECT value FROM list_value WHERE list_id = ?1 ORDER BY position");
    s.bind(1, list->GetDbId());
    std::vector<std::u16string> values;
    while (s.step()) values.push_back(s.text(0));
    return values;
  });
}

// This and the four tests below look at one bit each. Unlike SessionState::has_privilege they
// don't let the super user bit stand in for it, so a super user without the bit gets false.
bool AdMasterUser::IsDynamicListAdmin() const { return (privileges_ & zr_privilege::kDynamicListAdmin) != 0; }

bool AdMasterUser::IsPublicFolderAdmin() const {
  return (privileges_ & zr_privilege::kPublicFolderAdmin) != 0;
}

bool AdMasterUser::IsSecurityAdmin() const { return (privileges_ & zr_privilege::kSecurityAdmin) != 0; }

bool AdMasterUser::IsRawSQLWriter() const { return (privileges_ & zr_privilege::kRawSqlWriter) != 0; }

bool AdMasterUser::IsFarsyncAdmin() const { return (privileges_ & zr_privilege::kMultiSiteAdmin) != 0; }

// Any logged-on user may restrict themselves, but lifting the restriction takes user
// administration or super user rights. Missing rights come back as a return code, not as an
// exception, and 0 means success.
int AdSession::SetRestrictedUser(int restricted) {
  return ad_entry([&] {
    zrstore::SessionState& s = logged_on_state(*this);
    if (!restricted && !s.has_privilege(zr_privilege::kUserAdmin) &&
        !s.has_privilege(zr_privilege::kSuperUser))
      return zr_msg::kMissingPrivileges;
    // The stored row is changed first, so if that throws, the session's copy keeps its old value
    // and the two still agree.
    s.installation->set_user_restricted(s.user.id, restricted != 0);
    s.user.restricted = restricted != 0;
    return 0;
  });
}
