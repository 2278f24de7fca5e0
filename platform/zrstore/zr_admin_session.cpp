/*
 * Logs a user on to a database set for administration and looks up its users, groups and databases
 * by name. Logon puts the metadata session into real_, and the three lookups reach the
 * installation through it by way of admin_state, which throws when nobody is logged on. What they
 * return is filled from the rows found at that moment, and nothing here updates it afterwards.
 * Unbuild ends the logon and empties real_.
 */
#include "platform/zrstore/zr_admin_session.h"

#include "platform/zrstore/session_state.h"
#include "platform/zrstore/store_entry.h"

using zrstore::zr_entry;

ZRSmartPtr<ZRAdminSession> ZRAdminSession::Build() {
  return ZRSmartPtr<ZRAdminSession>(new ZRAdminSession());
}

// An empty handle is accepted and does nothing. Other holders keep a usable object: its lookups
// fail with kNotLoggedOn until Logon is called again.
void ZRAdminSession::Unbuild(ZRSmartPtr<ZRAdminSession> session) {
  zr_entry([&] {
    if (!session.get()) return;
    // The state is logged off explicitly because a caller of GetReal may still hold the session;
    // dropping this handle alone would leave it logged on there.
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
    // The new session is made first. If the logon is refused, the exception leaves real_ as it was
    // and an earlier logon stays in use; only after success is the old session logged off and
    // replaced.
    AdSessionPtr session = zrstore::logon_session(user, password, std::u16string(), dbset, false);
    if (real_) real_->state().log_off();
    real_ = std::move(session);
  });
}

AdSessionPtr ZRAdminSession::GetReal() const {
  return zr_entry([&] { return real_; });
}

namespace {

// The reference points into the session, so it may be used only while the session is held.
zrstore::SessionState& admin_state(const AdSessionPtr& real) {
  if (!real || !real->state().logged_on)
    throw ZRException(zr_msg::kNotLoggedOn, u"The session is not logged on.");
  return real->state();
}

}  // namespace

ZRSmartPtr<ZRUser> ZRAdminSession::GetUser(const std::u16string& login) const {
  return zr_entry([&] {
    zrstore::SessionState& s = admin_state(real_);
    std::optional<zrstore::UserRow> row = s.installation->find_user(s.dbset.id, login);
    // An unknown login is a normal answer, an empty handle; only a missing logon or a failure
    // throws.
    if (!row) return ZRSmartPtr<ZRUser>();
    ZRSmartPtr<ZRUser> user(new ZRUser());
    user->dbid_ = static_cast<int>(row->id);
    user->login_ = row->login;
    user->full_name_ = row->full_name;
    user->email_ = row->email;
    user->phone_ = row->phone;
    user->misc_info_ = row->misc_info;
    user->active_ = row->active;
    user->privileges_ = row->privileges;
    user->subscribe_all_ = row->subscribe_all;
    // Groups and subscriptions are separate lookups keyed by the row's own id, not by the copy
    // narrowed to int for GetDbId.
    for (const zrstore::GroupRow& g : s.installation->groups_of_user(row->id))
      user->groups_.push_back(g.name);
    user->subscriptions_ = s.installation->user_subscriptions(row->id);
    return user;
  });
}

ZRSmartPtr<ZRGroup> ZRAdminSession::GetGroup(const std::u16string& name) const {
  return zr_entry([&] {
    zrstore::SessionState& s = admin_state(real_);
    // The search is limited to the set the session is logged on to, so a group of the same name in
    // another set is not found.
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

ZRSmartPtr<ZRDatabase> ZRAdminSession::GetDatabase(const std::u16string& name) const {
  return zr_entry([&] {
    zrstore::SessionState& s = admin_state(real_);
    std::optional<zrstore::UserDbRow> row = s.installation->find_userdb(s.dbset.id, name);
    if (!row) return ZRSmartPtr<ZRDatabase>();
    // The set's name comes from the session state, since the row was searched for within that set.
    return ZRSmartPtr<ZRDatabase>(new ZRDatabase(std::make_shared<AdDatabaseDesc>(
        static_cast<int>(row->id), row->name, s.dbset.name, row->description, row->is_master, row->visible)));
  });
}
