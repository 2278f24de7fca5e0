/*
 * Carries a user session from logon to log-off, and answers questions about the installed database
 * sets without one. WebUserLogon puts the metadata session into real_ and Unbuild takes it out
 * again; methods that need a logon reach it through logged_on, which throws kNotLoggedOn
 * otherwise. The listings of sets and databases go to the current Installation instead.
 * EnableSSOLogon has to precede the WebUserLogon it is meant for and name the same set.
 */
#include "platform/zrstore/session/zr_session.h"

#include "platform/storecommon/password_hash.h"
#include "platform/zrstore/session/session_state.h"
#include "platform/zrstore/store/store_entry.h"
#include "platform/zrstore/store/store_schema.h"
#include "platform/zrstore/zr_types.h"

using zrstore::zr_entry;
using zrstore::zr_read_entry;

ZRSmartPtr<ZRDatabaseDesc> ZRDatabaseDescs::GetItem(int index) const {
  // The check comes before the cast, since a negative index would turn into a huge size_t.
  if (index < 0 || index >= GetCount()) return ZRSmartPtr<ZRDatabaseDesc>();
  return items_[static_cast<size_t>(index)];
}

ZRSmartPtr<ZRSession> ZRSession::Build() { return ZRSmartPtr<ZRSession>(new ZRSession()); }

void ZRSession::Unbuild(ZRSmartPtr<ZRSession> session) {
  zr_entry([&] {
    if (!session.get()) return;
    // The state is logged off before the pointer is dropped, because callers of GetReal may still
    // hold the same session; resetting real_ alone would leave theirs logged on.
    if (session->real_) session->real_->state().log_off();
    session->real_.reset();
    session->sso_dbset_.clear();
  });
}

namespace {

// Turns a StoreError into the ZRException that callers of this layer expect, after reporting its
// detail.
std::shared_ptr<zrstore::Installation> installation_or_fail() {
  try {
    return zrstore::Installation::current();
  } catch (const zrstore::StoreError& e) {
    zrstore::report_store_detail(e);
    throw ZRException(zr_msg::kConnectFailed, zrstore::from_utf8(e.what()));
  }
}

// The pointer alone is not enough: a session that was logged off can still be held, so the flag is
// tested too. The returned reference is valid only while the session behind real lives.
const AdSession& logged_on(const AdSessionPtr& real) {
  if (!real || !real->state().logged_on)
    throw ZRException(zr_msg::kNotLoggedOn, u"The session is not logged on.");
  return *real;
}

}  // namespace

void ZRSession::WebUserLogon(const std::u16string& user, const std::u16string& password,
                             const std::u16string&, const std::u16string&, const std::u16string& userdb,
                             const std::u16string& dbset) {
  zr_entry([&] {
    // Refused before logon_session runs, so no credentials are looked at when the user database is
    // missing from the call.
    if (userdb.empty()) throw ZRException(zr_msg::kUnknownUserDb, u"No user database was named.");
    // Without the empty test, a session that never enabled single sign-on would match an empty
    // dbset and count as trusted.
    bool trusted = !sso_dbset_.empty() && sso_dbset_ == dbset;
    AdSessionPtr session = zrstore::logon_session(user, password, userdb, dbset, trusted);
    // The old session ends only once the new one exists. When logon_session throws, the previous
    // logon stays in force.
    if (real_) real_->state().log_off();
    real_ = std::move(session);
    // One enabling serves one successful logon, even if that logon went to another set.
    sso_dbset_.clear();
  });
}

void ZRSession::EnableSSOLogon(const std::u16string& secret, const std::u16string& dbset) {
  zr_entry([&] {
    auto installation = installation_or_fail();
    zrstore::DbSetRow row = zrstore::require_dbset(*installation, dbset);
    bool matches = false;
    // A set without a stored hash leaves matches false and is refused with the same message as a
    // wrong secret.
    if (!row.sso_hash.empty()) {
      // The StoreUnlock lasts for the password check alone, which works on the local copy of the
      // row.
      zrstore::StoreUnlock hashing;
      matches = zrstore::check_password(secret, row.sso_hash);
    }
    if (!matches)
      throw ZRException(zr_msg::kSsoRefused,
                        u"Single sign-on is not accepted for the database set " + dbset + u".");
    // Only one set is remembered at a time: enabling a second one replaces the first, while a
    // refused attempt does not get here and changes nothing.
    sso_dbset_ = dbset;
  });
}

void ZRSession::SetNameValue(const std::u16string& name, const std::u16string& value) {
  zr_entry([&] { name_values_[name] = value; });
}

// Works without a logon. A name that was set to empty text reads the same as one never set.
std::u16string ZRSession::GetNameValue(const std::u16string& name) const {
  return zr_read_entry([&] {
    auto found = name_values_.find(name);
    return found == name_values_.end() ? std::u16string() : found->second;
  });
}

int ZRSession::GetSessionFeatureLevel() const {
  return zr_read_entry([&] { return logged_on(real_).GetSessionFeatureLevel(); });
}

std::u16string ZRSession::GetAuthenticationLoginName() const {
  return zr_read_entry([&] { return logged_on(real_).GetSessionUserLoginName(); });
}

AdSessionPtr ZRSession::GetReal() const {
  return zr_read_entry([&] { return real_; });
}

ZRSmartPtr<ZRDatabaseDesc> ZRSession::GetSessionDatabase() const {
  return zr_read_entry(
      [&] { return ZRSmartPtr<ZRDatabaseDesc>(new ZRDatabaseDesc(logged_on(real_).GetSessionDatabase())); });
}

std::vector<std::u16string> ZRSession::GetInstalledDbSets() const {
  return zr_read_entry([&] {
    std::vector<std::u16string> names;
    for (const zrstore::DbSetRow& row : installation_or_fail()->dbsets()) names.push_back(row.name);
    return names;
  });
}

namespace {

// A null password means that none is checked, whereas a pointer to empty text is still checked as
// a password; hence the pointer. The databases come out in the order userdbs gives them.
ZRSmartPtr<ZRDatabaseDescs> accessible(const std::u16string& master, const std::u16string& user,
                                       const std::u16string* password, const std::u16string& dbset) {
  auto installation = installation_or_fail();
  zrstore::DbSetRow set = zrstore::require_dbset(*installation, dbset);
  std::optional<zrstore::UserRow> row;
  // Without a password nothing is proven, so nothing may tell whether the user exists: an unknown or
  // inactive user gets what a user subscribed to nothing gets. With a password the check refuses an unknown
  // user, a wrong password and an inactive user alike, after the same hashing time.
  bool subscribed_to_none = false;
  if (password) {
    row = zrstore::require_user(*installation, set, user, *password, false);
  } else if (!user.empty()) {
    // With an empty user this branch is skipped: row stays empty and subscribed_to_none false, so
    // every user database of the set is offered.
    row = installation->find_user(set.id, user);
    subscribed_to_none = !row || !row->active;
  }
  std::vector<ZRSmartPtr<ZRDatabaseDesc>> items;
  for (const zrstore::UserDbRow& db : installation->userdbs(set.id)) {
    // The master depends only on its name matching, whoever asks. For an unknown user,
    // subscribed_to_none drops all the others; for a known active one, is_subscribed decides each.
    // The flag is tested first, so an inactive user's subscriptions are never consulted.
    const bool offered = db.is_master
                             ? db.name == master
                             : !subscribed_to_none && (!row || installation->is_subscribed(*row, db.id));
    if (!offered) continue;
    // The visible flag is handed on to the description and does not filter the list.
    items.emplace_back(new ZRDatabaseDesc(std::make_shared<AdDatabaseDesc>(
        static_cast<int>(db.id), db.name, set.name, db.description, db.is_master, db.visible)));
  }
  return ZRSmartPtr<ZRDatabaseDescs>(new ZRDatabaseDescs(std::move(items)));
}

}  // namespace

ZRSmartPtr<ZRDatabaseDescs> ZRSession::GetAccessibleDatabases(const std::u16string& master,
                                                              const std::u16string& user,
                                                              const std::u16string& dbset) const {
  return zr_read_entry([&] { return accessible(master, user, nullptr, dbset); });
}

// The last argument is ignored. A wrong password throws out of the shared helper, so no partial
// list is returned.
ZRSmartPtr<ZRDatabaseDescs> ZRSession::GetAccessibleDatabasesEx(const std::u16string& master,
                                                                const std::u16string& user,
                                                                const std::u16string& password,
                                                                const std::u16string& dbset, int) const {
  return zr_read_entry([&] { return accessible(master, user, &password, dbset); });
}

namespace {

zrstore::UserDatabase& oplog_reader(const AdSessionPtr& real) {
  // Called for its exception only; it must come first, because the next line dereferences real.
  logged_on(real);
  zrstore::SessionState& state = real->state();
  if (!state.userdb)
    throw ZRException(zr_msg::kInvalidArgument, u"An administration session has no operation log.");
  if (!state.has_privilege(zr_privilege::kSqlEditor))
    throw ZRException(zr_msg::kMissingPrivileges,
                      u"The user " + state.user.login + u" may not read the operation log.");
  return *state.userdb;
}

}  // namespace

std::vector<std::u16string> ZRSession::GetOplogSerialNumberRange() const {
  return zr_read_entry([&] {
    zrstore::UserDatabase& u = oplog_reader(real_);
    // On an empty table min and max give NULL, which coalesce turns into 0. An aggregate without
    // GROUP BY yields exactly one row, so the result of step needs no test.
    zrstore::StoreStmt s(u.db(), "SELECT coalesce(min(serial), 0), coalesce(max(serial), 0) FROM oplog");
    s.step();
    return std::vector<std::u16string>{zrstore::decimal(s.int64(0)), zrstore::decimal(s.int64(1))};
  });
}

// Start is inclusive and need not exist as a serial: with serials 3, 5, 8 and 9, start 4 and count
// 2 give entries 5 and 8. A form other than 2 returns the plain text, not just form 1.
std::vector<std::u16string> ZRSession::GetOplogs(unsigned start, unsigned count, int form) const {
  return zr_read_entry([&] {
    zrstore::UserDatabase& u = oplog_reader(real_);
    zrstore::StoreStmt s(
        u.db(), "SELECT entry_text, entry_xml FROM oplog WHERE serial >= ?1 ORDER BY serial LIMIT ?2");
    // Widening to long long keeps large unsigned values positive when they are bound.
    s.bind(1, static_cast<long long>(start)).bind(2, static_cast<long long>(count));
    std::vector<std::u16string> entries;
    while (s.step()) entries.push_back(form == 2 ? s.text(1) : s.text(0));
    return entries;
  });
}
