// The administration session of a database set, with the users, groups and databases it reaches. Objects
// are counted (ZRObject) and held through ZRSmartPtr. Failures are thrown as ZRException.
#ifndef ZRSTORE_ZR_ADMIN_SESSION_H
#define ZRSTORE_ZR_ADMIN_SESSION_H

#include "platform/zrobjmodel/zr_object.h"
#include "platform/zrobjmodel/zr_smart_ptr.h"
#include "platform/zrstore/session/ad_session.h"
#include "platform/zrstore/store/installation.h"

#include <memory>

#include <string>
#include <vector>

class ZRGroup;
class ZRDatabase;

// A collection of the session layer: a count and the items by index from 0.
template <class T>
class ZRCollection : public ZRObject {
 public:
  explicit ZRCollection(std::vector<ZRSmartPtr<T>> items) : items_(std::move(items)) {}
  int GetCount() const { return static_cast<int>(items_.size()); }
  // Null for an index outside 0 to GetCount() - 1.
  ZRSmartPtr<T> GetItem(int index) const {
    return index < 0 || index >= GetCount() ? ZRSmartPtr<T>() : items_[static_cast<size_t>(index)];
  }

 private:
  std::vector<ZRSmartPtr<T>> items_;
};

using ZRGroups = ZRCollection<ZRGroup>;
using ZRDatabases = ZRCollection<ZRDatabase>;

// A user account of a database set, as the administration session that fetched it sees it. Changes are
// stored at once. The administrator acting through that session needs the user-admin or super-user right to
// change another's account, and the super-user right to change the super-user flag; anyone may change their
// own email, phone, full name, information and password. Refusals throw ZRException
// zr_msg::kMissingPrivileges.
class ZRUser : public ZRObject {
 public:
  int GetDbId() const { return static_cast<int>(row_.id); }
  const std::u16string& GetLoginName() const { return row_.login; }
  const std::u16string& GetName() const { return row_.login; }
  const std::u16string& GetFullName() const { return row_.full_name; }
  const std::u16string& GetEmail() const { return row_.email; }
  const std::u16string& GetPhone() const { return row_.phone; }
  const std::u16string& GetMiscInfo() const { return row_.misc_info; }
  bool GetActive() const { return row_.active; }
  // Bits of zr_privilege.
  unsigned GetPrivileges() const { return row_.privileges; }
  bool GetSubscribedToAll() const { return row_.subscribe_all; }
  const std::vector<std::u16string>& GetGroupNames() const { return groups_; }
  // The user databases the user is subscribed to by name (not those reached through groups).
  const std::vector<std::u16string>& GetSubscribedDatabaseNames() const { return subscriptions_; }

  // zr_auth_mode.
  int GetAuthenticationMode() const { return row_.auth_mode; }
  // Password material never leaves the store: always the empty text.
  std::u16string GetPassword() const { return std::u16string(); }
  bool GetAppBuilder() const;
  bool GetSuperUser() const;
  // Maintains the set's user accounts (the user-admin right).
  bool GetUserMaintainer() const;
  const std::u16string& GetMasterReplicaName() const { return row_.master_replica; }
  // The account as the metadata layer holds it, with its administrative rights.
  AdMasterUserPtr GetReal() const;
  // The active groups the user belongs to.
  ZRSmartPtr<ZRGroups> GetGroups() const;
  // The master and every user database the user may open, in the set's order.
  ZRSmartPtr<ZRDatabases> GetAllSubscribedDatabases() const;

  void SetEmail(const std::u16string& text);
  void SetFullName(const std::u16string& text);
  void SetMiscInfo(const std::u16string& text);
  void SetPhone(const std::u16string& text);
  // Stores a hash of the password, never the password.
  void SetPassword(const std::u16string& password);
  // Moves a directory account to the store's own authentication with this password.
  void SetZRAuthentication(const std::u16string& password);
  void SetActive(bool active);
  void SetAppBuilder(bool on);
  void SetSuperUser(bool on);
  void SetUserMaintainer(bool on);

  // Brings the account up to date in every user database the user may open: one line per such database,
  // in the set's order. Users are kept once per database set here, so nothing needs copying and each line
  // says so. Needs the user-admin or super-user right, or the user itself (zr_msg::kMissingPrivileges).
  std::vector<std::u16string> UpgradeInfo() const;

 private:
  friend class ZRAdminSession;
  ZRUser() = default;
  // Refuses unless the acting administrator may make this change.
  void check_change(bool own_allowed, unsigned needed) const;
  void set_privilege(unsigned bit, bool on, unsigned needed);
  // A text of the account that its owner may change too; `held` is the copy this object answers.
  void set_text(zrstore::Installation::UserText column, const std::u16string& text, std::u16string& held);

  zrstore::UserRow row_;
  std::vector<std::u16string> groups_;
  std::vector<std::u16string> subscriptions_;
  std::shared_ptr<zrstore::Installation> installation_;
  std::u16string dbset_name_;
  long long actor_id_ = 0;
  unsigned actor_privileges_ = 0;
};

class ZRGroup : public ZRObject {
 public:
  int GetDbId() const { return dbid_; }
  const std::u16string& GetName() const { return name_; }
  bool GetActive() const { return active_; }
  bool GetSubscribedToAll() const { return subscribe_all_; }
  const std::vector<std::u16string>& GetMemberLoginNames() const { return members_; }
  const std::vector<std::u16string>& GetSubscribedDatabaseNames() const { return subscriptions_; }
  AdMasterGroupPtr GetReal() const { return std::make_shared<AdMasterGroup>(dbid_, name_); }

 private:
  friend class ZRAdminSession;
  friend class ZRUser;
  ZRGroup() = default;
  int dbid_ = 0;
  std::u16string name_;
  bool active_ = true;
  bool subscribe_all_ = false;
  std::vector<std::u16string> members_;
  std::vector<std::u16string> subscriptions_;
};

// A database of the set as the administration session sees it: a user database or the master "MASTR". The
// master carries the set's connection: its vendor (1 to 5), server and connect options.
class ZRDatabase : public ZRObject {
 public:
  explicit ZRDatabase(AdDatabaseDescPtr real) : real_(std::move(real)) {}
  int GetDbId() const { return real_->GetDbId(); }
  const std::u16string& GetDatabaseName() const { return real_->GetDatabaseName(); }
  const std::u16string& GetName() const { return real_->GetDatabaseName(); }
  const std::u16string& get_Name() const { return real_->GetDatabaseName(); }
  const std::u16string& GetDatabaseSetName() const { return real_->GetDatabaseSetName(); }
  const std::u16string& GetDescription() const { return real_->GetDescription(); }
  bool GetIsMaster() const { return real_->GetIsMaster(); }
  bool IsMaster() const { return real_->GetIsMaster(); }
  // A database kept for trying changes out; it is never offered as a working database.
  bool IsTestDatabase() const { return is_test_; }
  int GetVendor() const { return vendor_; }
  const std::u16string& GetServer() const { return server_; }
  const std::u16string& GetConnectOptions() const { return connect_options_; }

 private:
  friend ZRSmartPtr<ZRDatabase> zr_database_of(const zrstore::UserDbRow& row, const zrstore::DbSetRow& dbset);
  AdDatabaseDescPtr real_;
  bool is_test_ = false;
  int vendor_ = 1;
  std::u16string server_;
  std::u16string connect_options_;
};

// The database of an installation row; the master gets the set's connection.
ZRSmartPtr<ZRDatabase> zr_database_of(const zrstore::UserDbRow& row, const zrstore::DbSetRow& dbset);

// The set's mail notification settings, read through a logged-on session of the set.
class ZRMailMsg : public ZRObject {
 public:
  static ZRSmartPtr<ZRMailMsg> Build(const AdSessionPtr& session);
  static void Unbuild(ZRSmartPtr<ZRMailMsg> mail);
  const std::vector<std::u16string>& GetMailNotificationSettings() const { return settings_; }
  // Replaces the set's settings, each of the form "name=value" with a name. Non-zero on success; 0 when the
  // session's user has neither the user-admin nor the super-user right, or a setting has no name, and then
  // nothing is changed.
  int SetMailNotificationSettings(const std::vector<std::u16string>& settings);

 private:
  ZRMailMsg() = default;
  AdSessionPtr session_;
  std::vector<std::u16string> settings_;
};

class ZRAdminSession : public ZRObject {
 public:
  static ZRSmartPtr<ZRAdminSession> Build();
  // Logs the session off; the object itself goes with its last reference.
  static void Unbuild(ZRSmartPtr<ZRAdminSession> session);

  // Whether Logon reads every user of the set at once; this store reads users on demand either way.
  void SetLoadAllUsersAtLogon(bool load_all);
  // Logs a user of the set on for administration. Refusals: zr_msg::kUnknownDbSet and kLoginRefused
  // (unknown user, wrong password, inactive user alike).
  void Logon(const std::u16string& user, const std::u16string& password, const std::u16string& dbset);
  // The metadata session; an empty handle until the session is logged on.
  AdSessionPtr GetReal() const;

  // A user, group or database of the set by name; an empty handle when there is none.
  ZRSmartPtr<ZRUser> GetUser(const std::u16string& login) const;
  ZRSmartPtr<ZRGroup> GetGroup(const std::u16string& name) const;
  ZRSmartPtr<ZRDatabase> GetDatabase(const std::u16string& name) const;

  // The login name of the administrator logged on.
  std::u16string GetUserLoginName() const;
  // The name under which the set's every user is addressed as one group.
  std::u16string GetEveryoneGroupName() const;
  // The user property a directory login name maps to: 1 login name, 2 full name, 3 email, 4 phone, 5
  // information, 0 none.
  int GetZRLDAPMap() const;
  // A new account of that login name, active and without a password. Refusals: 13046 without the
  // user-admin or super-user right, 13243 for a login name in use.
  ZRSmartPtr<ZRUser> CreateUser(const std::u16string& login);

 private:
  ZRAdminSession() = default;
  // The account of a row as seen by this session's administrator.
  ZRSmartPtr<ZRUser> user_of(const zrstore::UserRow& row) const;
  AdSessionPtr real_;
  bool load_all_users_ = true;
};

#endif  // ZRSTORE_ZR_ADMIN_SESSION_H
