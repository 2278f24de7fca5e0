// Reading and changing a user account through an administration session.
#include "platform/zrstore/session/zr_admin_session.h"

#include "platform/storecommon/password_hash.h"
#include "platform/storecommon/store_text.h"
#include "platform/zrstore/store/store_entry.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_types.h"

using zrstore::zr_entry;
using zrstore::zr_read_entry;

namespace {

// Reads and changes one account on behalf of an acting user, whose id and privileges are kept
// beside the account's row. Simple getters answer from that held row, while groups and databases
// are looked up in the installation at each call. Every setter runs inside zr_entry in the same
// order: check_change, then the write to the installation, then the held row where it takes the
// new value. A change that is refused, or a write that throws, therefore leaves the held row as it
// was.
constexpr unsigned kAdministers = zr_privilege::kUserAdmin | zr_privilege::kSuperUser;

}  // namespace

bool ZRUser::GetAppBuilder() const { return (row_.privileges & zr_privilege::kAppBuilder) != 0; }

bool ZRUser::GetSuperUser() const { return (row_.privileges & zr_privilege::kSuperUser) != 0; }

bool ZRUser::GetUserMaintainer() const { return (row_.privileges & zr_privilege::kUserAdmin) != 0; }

AdMasterUserPtr ZRUser::GetReal() const {
  return std::make_shared<AdMasterUser>(static_cast<int>(row_.id), row_.login, row_.full_name,
                                        row_.privileges);
}

ZRSmartPtr<ZRGroups> ZRUser::GetGroups() const {
  return zr_read_entry([&] {
    std::vector<ZRSmartPtr<ZRGroup>> items;
    // Inactive groups are not filtered out in this loop; the active flag is passed on for the
    // caller to judge.
    for (const zrstore::GroupRow& row : installation_->groups_of_user(row_.id)) {
      ZRSmartPtr<ZRGroup> group(new ZRGroup());
      group->dbid_ = static_cast<int>(row.id);
      group->name_ = row.name;
      group->active_ = row.active;
      group->subscribe_all_ = row.subscribe_all;
      items.push_back(group);
    }
    return ZRSmartPtr<ZRGroups>(new ZRGroups(std::move(items)));
  });
}

ZRSmartPtr<ZRDatabases> ZRUser::GetAllSubscribedDatabases() const {
  return zr_read_entry([&] {
    std::optional<zrstore::DbSetRow> dbset = installation_->find_dbset(dbset_name_);
    std::vector<ZRSmartPtr<ZRDatabase>> items;
    // An unknown database set gives an empty collection, not an error.
    if (!dbset) return ZRSmartPtr<ZRDatabases>(new ZRDatabases(std::move(items)));
    for (const zrstore::UserDbRow& row : installation_->userdbs(dbset->id)) {
      // The master is listed without asking for a subscription; the other databases need one.
      if (row.is_master || installation_->is_subscribed(row_, row.id))
        items.push_back(zr_database_of(row, *dbset));
    }
    return ZRSmartPtr<ZRDatabases>(new ZRDatabases(std::move(items)));
  });
}

// Returns quietly when the change is allowed and throws otherwise, so it must run before the
// write. One matching bit of needed is enough: an actor holding only kUserAdmin passes
// kAdministers but fails kSuperUser.
void ZRUser::check_change(bool own_allowed, unsigned needed) const {
  if (own_allowed && actor_id_ == row_.id) return;
  if ((actor_privileges_ & needed) == 0)
    throw ZRException(zr_msg::kMissingPrivileges,
                      u"You do not have the rights to change the user " + row_.login);
}

// held is the field of row_ that mirrors column, so each caller must pass a matching pair, or
// getters would answer with another field's text.
void ZRUser::set_text(zrstore::Installation::UserText column, const std::u16string& text,
                      std::u16string& held) {
  zr_entry([&] {
    check_change(true, kAdministers);
    installation_->set_user_text(row_.id, column, text);
    held = text;
  });
}

void ZRUser::SetEmail(const std::u16string& text) {
  set_text(zrstore::Installation::UserText::kEmail, text, row_.email);
}

void ZRUser::SetFullName(const std::u16string& text) {
  set_text(zrstore::Installation::UserText::kFullName, text, row_.full_name);
}

void ZRUser::SetMiscInfo(const std::u16string& text) {
  set_text(zrstore::Installation::UserText::kMiscInfo, text, row_.misc_info);
}

void ZRUser::SetPhone(const std::u16string& text) {
  set_text(zrstore::Installation::UserText::kPhone, text, row_.phone);
}

// Stores only the hash and leaves the authentication mode alone; SetZRAuthentication also switches
// the mode.
void ZRUser::SetPassword(const std::u16string& password) {
  zr_entry([&] {
    check_change(true, kAdministers);
    std::u16string hash = zrstore::from_utf8(zrstore::hash_password(password));
    installation_->set_user_text(row_.id, zrstore::Installation::UserText::kPasswordHash, hash);
  });
}

void ZRUser::SetZRAuthentication(const std::u16string& password) {
  zr_entry([&] {
    check_change(true, kAdministers);
    std::u16string hash = zrstore::from_utf8(zrstore::hash_password(password));
    // The hash goes in before the mode changes, so the account is not switched to the store's own
    // password before that password is written.
    installation_->set_user_text(row_.id, zrstore::Installation::UserText::kPasswordHash, hash);
    installation_->set_user_auth_mode(row_.id, zr_auth_mode::kStore);
    row_.auth_mode = zr_auth_mode::kStore;
  });
}

void ZRUser::SetActive(bool active) {
  zr_entry([&] {
    // Passing false drops the exception for one's own account: ordinary users cannot change their
    // own active flag.
    check_change(false, kAdministers);
    installation_->set_user_active(row_.id, active);
    row_.active = active;
  });
}

void ZRUser::set_privilege(unsigned bit, bool on, unsigned needed) {
  zr_entry([&] {
    check_change(false, needed);
    // The other bits are carried over from the held row: with 1 and 4 held, setting 2 gives 7, and
    // clearing 4 from that gives 3.
    unsigned privileges = on ? (row_.privileges | bit) : (row_.privileges & ~bit);
    installation_->set_user_privileges(row_.id, privileges);
    row_.privileges = privileges;
  });
}

void ZRUser::SetAppBuilder(bool on) { set_privilege(zr_privilege::kAppBuilder, on, kAdministers); }

// Needs the super-user right itself, so that a user administrator cannot hand out, or take away,
// more than they hold.
void ZRUser::SetSuperUser(bool on) { set_privilege(zr_privilege::kSuperUser, on, zr_privilege::kSuperUser); }

void ZRUser::SetUserMaintainer(bool on) { set_privilege(zr_privilege::kUserAdmin, on, kAdministers); }

std::vector<std::u16string> ZRUser::UpgradeInfo() const {
  return zr_read_entry([&] {
    // Same rule as check_change(true, kAdministers), written out because the message speaks of
    // upgrading.
    if (actor_id_ != row_.id && (actor_privileges_ & kAdministers) == 0)
      throw ZRException(zr_msg::kMissingPrivileges,
                        u"You do not have the rights to upgrade the user " + row_.login);
    std::vector<std::u16string> lines;
    std::optional<zrstore::DbSetRow> dbset = installation_->find_dbset(dbset_name_);
    if (!dbset) return lines;
    for (const zrstore::UserDbRow& row : installation_->userdbs(dbset->id)) {
      // Unlike GetAllSubscribedDatabases, the master is left out here.
      if (row.is_master || !installation_->is_subscribed(row_, row.id)) continue;
      lines.push_back(row.name + u": user " + row_.login +
                      u" is up to date; users are kept once per database set, nothing was copied.");
    }
    return lines;
  });
}
