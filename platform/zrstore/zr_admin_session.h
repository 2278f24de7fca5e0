// The administration session of a database set, with the users, groups and databases it reaches. Objects
// are counted (ZRObject) and held through ZRSmartPtr. Failures are thrown as ZRException.
#pragma once

#include "platform/zrobjmodel/zr_object.h"
#include "platform/zrobjmodel/zr_smart_ptr.h"
#include "platform/zrstore/ad_session.h"

#include <string>
#include <vector>

class ZRUser : public ZRObject {
 public:
  int GetDbId() const { return dbid_; }
  const std::u16string& GetLoginName() const { return login_; }
  const std::u16string& GetFullName() const { return full_name_; }
  const std::u16string& GetEmail() const { return email_; }
  const std::u16string& GetPhone() const { return phone_; }
  const std::u16string& GetMiscInfo() const { return misc_info_; }
  bool GetActive() const { return active_; }
  // Bits of zr_privilege.
  unsigned GetPrivileges() const { return privileges_; }
  bool GetSubscribedToAll() const { return subscribe_all_; }
  const std::vector<std::u16string>& GetGroupNames() const { return groups_; }
  // The user databases the user is subscribed to by name (not those reached through groups).
  const std::vector<std::u16string>& GetSubscribedDatabaseNames() const { return subscriptions_; }

 private:
  friend class ZRAdminSession;
  ZRUser() = default;
  int dbid_ = 0;
  std::u16string login_, full_name_, email_, phone_, misc_info_;
  bool active_ = true;
  unsigned privileges_ = 0;
  bool subscribe_all_ = false;
  std::vector<std::u16string> groups_;
  std::vector<std::u16string> subscriptions_;
};

class ZRGroup : public ZRObject {
 public:
  int GetDbId() const { return dbid_; }
  const std::u16string& GetName() const { return name_; }
  bool GetActive() const { return active_; }
  bool GetSubscribedToAll() const { return subscribe_all_; }
  const std::vector<std::u16string>& GetMemberLoginNames() const { return members_; }
  const std::vector<std::u16string>& GetSubscribedDatabaseNames() const { return subscriptions_; }

 private:
  friend class ZRAdminSession;
  ZRGroup() = default;
  int dbid_ = 0;
  std::u16string name_;
  bool active_ = true;
  bool subscribe_all_ = false;
  std::vector<std::u16string> members_;
  std::vector<std::u16string> subscriptions_;
};

// A database of the set as the administration session sees it: a user database or the master "MASTR".
class ZRDatabase : public ZRObject {
 public:
  explicit ZRDatabase(AdDatabaseDescPtr real) : real_(std::move(real)) {}
  int GetDbId() const { return real_->GetDbId(); }
  const std::u16string& GetDatabaseName() const { return real_->GetDatabaseName(); }
  const std::u16string& GetDatabaseSetName() const { return real_->GetDatabaseSetName(); }
  const std::u16string& GetDescription() const { return real_->GetDescription(); }
  bool GetIsMaster() const { return real_->GetIsMaster(); }

 private:
  AdDatabaseDescPtr real_;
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

 private:
  ZRAdminSession() = default;
  AdSessionPtr real_;
  bool load_all_users_ = true;
};
