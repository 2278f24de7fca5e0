/*
 * Runs administration work on a database set: logging on, fetching users, groups and databases,
 * creating accounts and handling the mail settings. Logon must come first, since admin_state
 * refuses the look-ups until real_ holds a logged-on session. The look-ups copy rows from the
 * installation into new objects, so a fetched object shows the store as it was at that moment.
 * Calls that reach the session or the store run inside zr_entry or zr_read_entry.
 */
#include "platform/zrstore/session/zr_admin_session.h"

#include "platform/zrstore/session/session_state.h"
#include "platform/zrstore/store/store_entry.h"
#include "platform/zrstore/zr_types.h"

using zrstore::zr_entry;
using zrstore::zr_read_entry;

ZRSmartPtr<ZRAdminSession> ZRAdminSession::Build() {
  return ZRSmartPtr<ZRAdminSession>(new ZRAdminSession());
}

void ZRAdminSession::Unbuild(ZRSmartPtr<ZRAdminSession> session) {
  zr_entry([&] {
    if (!session.get()) return;
    // Other holders may still have the metadata session, so it is logged off before this handle is
    // dropped; their later calls then fail as not logged on.
    if (session->real_) session->real_->state().log_off();
    session->real_.reset();
  });
}

void ZRAdminSession::SetLoadAllUsersAtLogon(bool load_all) {
  zr_entry([&] { load_all_users_ = load_all; });
}

void ZRAdminSession::Logon(const std::u16string& user, const std::u16string& password,
                           const std::u16string& dbset) {
  zr_entry([&] {
    // The new session is built before the old one is logged off, so a refused logon leaves the
    // earlier session working. The empty database name asks for an administration session, and
    // false has the password checked.
    AdSessionPtr session = zrstore::logon_session(user, password, std::u16string(), dbset, false);
    if (real_) real_->state().log_off();
    real_ = std::move(session);
  });
}

AdSessionPtr ZRAdminSession::GetReal() const {
  return zr_read_entry([&] { return real_; });
}

namespace {

zrstore::SessionState& admin_state(const AdSessionPtr& real) {
  // Both tests are needed: the handle is empty before Logon and after Unbuild, and a session that
  // is still held may have been logged off.
  if (!real || !real->state().logged_on)
    throw ZRException(zr_msg::kNotLoggedOn, u"The session is not logged on.");
  return real->state();
}

}  // namespace

// Uses real_ unchecked, so callers go through admin_state first.
ZRSmartPtr<ZRUser> ZRAdminSession::user_of(const zrstore::UserRow& row) const {
  zrstore::SessionState& s = real_->state();
  ZRSmartPtr<ZRUser> user(new ZRUser());
  user->row_ = row;
  for (const zrstore::GroupRow& g : s.installation->groups_of_user(row.id)) user->groups_.push_back(g.name);
  user->subscriptions_ = s.installation->user_subscriptions(row.id);
  user->installation_ = s.installation;
  user->dbset_name_ = s.dbset.name;
  // The acting administrator's rights as stored now, not as they were at logon.
  std::optional<zrstore::UserRow> actor = s.installation->user_by_id(s.dbset.id, s.user.id);
  user->actor_id_ = s.user.id;
  // An administrator whose account is no longer found acts with no rights.
  user->actor_privileges_ = actor ? actor->privileges : 0;
  return user;
}

ZRSmartPtr<ZRUser> ZRAdminSession::GetUser(const std::u16string& login) const {
  return zr_read_entry([&] {
    zrstore::SessionState& s = admin_state(real_);
    std::optional<zrstore::UserRow> row = s.installation->find_user(s.dbset.id, login);
    // A missing row gives an empty handle, not an exception.
    if (!row) return ZRSmartPtr<ZRUser>();
    return user_of(*row);
  });
}

ZRSmartPtr<ZRGroup> ZRAdminSession::GetGroup(const std::u16string& name) const {
  return zr_read_entry([&] {
    zrstore::SessionState& s = admin_state(real_);
    std::optional<zrstore::GroupRow> row = s.installation->find_group(s.dbset.id, name);
    if (!row) return ZRSmartPtr<ZRGroup>();
    ZRSmartPtr<ZRGroup> group(new ZRGroup());
    group->dbid_ = static_cast<int>(row->id);
    group->name_ = row->name;
    group->active_ = row->active;
    group->subscribe_all_ = row->subscribe_all;
    group->members_ = s.installation->member_logins(row->id);
    group->subscriptions_ = s.installation->group_subscriptions(row->id);
    return group;
  });
}

ZRSmartPtr<ZRDatabase> zr_database_of(const zrstore::UserDbRow& row, const zrstore::DbSetRow& dbset) {
  ZRSmartPtr<ZRDatabase> database(new ZRDatabase(std::make_shared<AdDatabaseDesc>(
      static_cast<int>(row.id), row.name, dbset.name, row.description, row.is_master, row.visible)));
  database->is_test_ = row.is_test;
  // Only the master carries the set's connection; a user database keeps vendor 1 and empty texts.
  if (row.is_master) {
    database->vendor_ = dbset.vendor;
    database->server_ = dbset.server;
    database->connect_options_ = dbset.connect_options;
  }
  return database;
}

ZRSmartPtr<ZRDatabase> ZRAdminSession::GetDatabase(const std::u16string& name) const {
  return zr_read_entry([&] {
    zrstore::SessionState& s = admin_state(real_);
    std::optional<zrstore::UserDbRow> row = s.installation->find_userdb(s.dbset.id, name);
    if (!row) return ZRSmartPtr<ZRDatabase>();
    return zr_database_of(*row, s.dbset);
  });
}

std::u16string ZRAdminSession::GetUserLoginName() const {
  return zr_read_entry([&] { return admin_state(real_).user.login; });
}

std::u16string ZRAdminSession::GetEveryoneGroupName() const {
  return zr_read_entry([&] { return admin_state(real_).dbset.everyone_group; });
}

int ZRAdminSession::GetZRLDAPMap() const {
  return zr_read_entry([&] { return admin_state(real_).dbset.ldap_map; });
}

ZRSmartPtr<ZRUser> ZRAdminSession::CreateUser(const std::u16string& login) {
  return zr_entry([&] {
    zrstore::SessionState& s = admin_state(real_);
    std::optional<zrstore::UserRow> actor = s.installation->user_by_id(s.dbset.id, s.user.id);
    unsigned rights = actor ? actor->privileges : 0;
    // Either right is enough, and both are read from the store, so a right withdrawn since logon
    // no longer counts.
    if ((rights & (zr_privilege::kUserAdmin | zr_privilege::kSuperUser)) == 0)
      throw ZRException(zr_msg::kCreateUserDenied, u"Creating a user needs the user-admin right.");
    if (login.empty()) throw ZRException(zr_msg::kInvalidArgument, u"A user needs a login name.");
    const std::u16string in_use = u"The login name " + login + u" is in use.";
    if (s.installation->find_user(s.dbset.id, login)) throw ZRException(zr_msg::kLoginInUse, in_use);
    try {
      return user_of(s.installation->create_user(s.dbset.id, login));
    } catch (const storecommon::PgError& e) {
      // Another process made the user after the look-up: the table's unique key refuses the second.
      if (e.sqlstate() == "23505") throw ZRException(zr_msg::kLoginInUse, in_use);
      // Other database errors pass on unchanged.
      throw;
    }
  });
}

ZRSmartPtr<ZRMailMsg> ZRMailMsg::Build(const AdSessionPtr& session) {
  return zr_read_entry([&] {
    // Takes a user session as well as an administration session; being logged on is enough to read
    // the settings.
    zrstore::SessionState& s = zrstore::logged_on_state(session);
    ZRSmartPtr<ZRMailMsg> mail(new ZRMailMsg());
    mail->session_ = session;
    mail->settings_ = s.installation->mail_settings(s.dbset.id);
    return mail;
  });
}

int ZRMailMsg::SetMailNotificationSettings(const std::vector<std::u16string>& settings) {
  return zr_entry([&] {
    zrstore::SessionState& s = zrstore::logged_on_state(session_);
    // Asked one at a time because has_privilege wants every bit it is given, while either right
    // will do here.
    if (!s.has_privilege(zr_privilege::kUserAdmin) && !s.has_privilege(zr_privilege::kSuperUser)) return 0;
    for (const std::u16string& setting : settings) {
      const size_t equals = setting.find(u'=');
      // Refuses "name" and "=value" but accepts "name=", an empty value. The whole list is checked
      // before anything is stored, so one bad entry changes nothing.
      if (equals == std::u16string::npos || equals == 0) return 0;
    }
    s.installation->set_mail_settings(s.dbset.id, settings);
    // Copied only after the store has taken the settings, so a failed write leaves the old copy in
    // place.
    settings_ = settings;
    return 1;
  });
}

// The parameter's reference is released on return; the object goes if it was the last one.
void ZRMailMsg::Unbuild(ZRSmartPtr<ZRMailMsg> mail) { (void)mail; }
