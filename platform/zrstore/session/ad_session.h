// The metadata session: who is logged on to which database set and user database, with the look-ups of
// record types, records, dynamic lists, replicas, users and groups that work through it. Failures are thrown
// as PaMsgException.
#ifndef ZRSTORE_AD_SESSION_H
#define ZRSTORE_AD_SESSION_H

#include "platform/zrstore/metadata/ad_metadata.h"

#include <memory>
#include <string>
#include <vector>

class AdSession;
class AdEntity;
class AdBucket;
class AdWorkspaceMgr;
class AdDatabaseDesc;
class AdMasterUser;
class AdMasterGroup;

using AdSessionPtr = std::shared_ptr<AdSession>;
using AdEntityPtr = std::shared_ptr<AdEntity>;
using AdBucketPtr = std::shared_ptr<AdBucket>;
using AdWorkspaceMgrPtr = std::shared_ptr<AdWorkspaceMgr>;
using AdDatabaseDescPtr = std::shared_ptr<AdDatabaseDesc>;
using AdMasterUserPtr = std::shared_ptr<AdMasterUser>;
using AdMasterGroupPtr = std::shared_ptr<AdMasterGroup>;

namespace zrstore {
struct SessionState;
}

// The description of one database of a set: a user database, or the set's master database "MASTR".
class AdDatabaseDesc {
 public:
  AdDatabaseDesc(int dbid, std::u16string name, std::u16string dbset, std::u16string description,
                 bool is_master, bool visible);
  int GetDbId() const { return dbid_; }
  const std::u16string& GetDatabaseName() const { return name_; }
  // The database set, the text that qualifies the database name.
  const std::u16string& GetDatabaseSetName() const { return dbset_; }
  const std::u16string& GetDescription() const { return description_; }
  bool GetIsMaster() const { return is_master_; }
  // Whether the database is offered to users in lists of the databases they may open.
  bool IsVisible() const { return visible_; }
  // The connection of the database's set: vendor 1 to 5, server, connect options.
  int GetVendor() const { return vendor_; }
  const std::u16string& GetServer() const { return server_; }
  const std::u16string& GetConnectOptions() const { return connect_options_; }
  void SetConnection(int vendor, std::u16string server, std::u16string connect_options) {
    vendor_ = vendor;
    server_ = std::move(server);
    connect_options_ = std::move(connect_options);
  }

 private:
  int dbid_;
  std::u16string name_;
  std::u16string dbset_;
  std::u16string description_;
  bool is_master_;
  bool visible_;
  int vendor_ = 1;
  std::u16string server_;
  std::u16string connect_options_;
};

class AdMasterUser {
 public:
  AdMasterUser(int dbid, std::u16string login, std::u16string full_name, unsigned privileges = 0)
      : dbid_(dbid), login_(std::move(login)), full_name_(std::move(full_name)), privileges_(privileges) {}
  int GetDbId() const { return dbid_; }
  const std::u16string& GetLoginName() const { return login_; }
  const std::u16string& GetFullName() const { return full_name_; }
  // The administrative rights (bits of zr_privilege).
  bool IsDynamicListAdmin() const;
  bool IsPublicFolderAdmin() const;
  bool IsSecurityAdmin() const;
  bool IsRawSQLWriter() const;
  // Administers the synchronisation of the set's replicas.
  bool IsFarsyncAdmin() const;

 private:
  int dbid_;
  std::u16string login_;
  std::u16string full_name_;
  unsigned privileges_;
};

class AdMasterGroup {
 public:
  AdMasterGroup(int dbid, std::u16string name) : dbid_(dbid), name_(std::move(name)) {}
  int GetDbId() const { return dbid_; }
  const std::u16string& GetName() const { return name_; }

 private:
  int dbid_;
  std::u16string name_;
};

class AdDbConn;
using AdDbConnPtr = std::shared_ptr<AdDbConn>;

class AdSession : public std::enable_shared_from_this<AdSession> {
 public:
  ~AdSession();
  AdSession(const AdSession&) = delete;
  AdSession& operator=(const AdSession&) = delete;

  std::u16string GetSessionDbSetName() const;
  // The password this session logged on with; it lives only in memory and is wiped when the session ends.
  std::u16string GetSessionUserPassword() const;
  std::u16string GetSessionUserLoginName() const;
  int GetSessionUserId() const;
  // Bits of zr_privilege.
  unsigned GetSessionUserPrivileges() const;
  // The user database of a user session; the master database of an administration session.
  AdDatabaseDescPtr GetSessionDatabase() const;
  int GetSessionFeatureLevel() const;
  int GetSessionHardQueryLimit() const;
  int GetSessionSoftQueryLimit() const;
  bool IsActionOplogEnabled() const;
  bool IsWorkspaceFolderSecurityEnabled() const;
  bool IsTextSearchEnabled() const;
  bool IsDatabaseLocked() const;
  // The session's connection to its user database.
  AdDbConnPtr GetDbConn() const;
  // True for the session of an administration logon, which has no user database.
  bool IsAdminSession() const;

  // The workspace of the session's user database (ad_workspace.cpp); an administration session fails with
  // zr_msg::kInvalidArgument.
  AdWorkspaceMgrPtr GetWorkspaceMgr() const;

  // Replicas of the session's database set; null when there is none. The two trailing arguments are
  // accepted for the callers' sake and have no effect.
  const AdReplica* LookupReplicaByName(const std::u16string& name, int, int) const;
  const AdReplica* LookupReplicaByDbId(int dbid, int, int) const;
  // Users and groups of the session's database set by database id; null when there is none.
  AdMasterUserPtr LookupMasterUser(int dbid) const;
  AdMasterGroupPtr LookupMasterGroup(int dbid) const;
  // Whether the session's user belongs to the active group of this name (exact, case-sensitive).
  bool IsSessionUserInGroup(const std::u16string& group_name) const;
  // Sets or clears the session user's restricted flag. Clearing it needs the user-admin or super-user
  // right, so that a restricted user cannot lift their own restriction. 0 on success, else
  // zr_msg::kMissingPrivileges.
  int SetRestrictedUser(int restricted);

  // For the stand-in's own classes.
  zrstore::SessionState& state() const { return *state_; }
  explicit AdSession(std::unique_ptr<zrstore::SessionState> state);

 private:
  std::unique_ptr<zrstore::SessionState> state_;
};

// A session's connection to its user database.
class AdDbConn {
 public:
  explicit AdDbConn(AdSessionPtr session) : session_(std::move(session)) {}
  const AdSessionPtr& GetSession() const { return session_; }

 private:
  AdSessionPtr session_;
};

class AdConnectionMgr {
 public:
  // The lock of the connection's user database: 0 unlocked, 1 locked against changes.
  static int IsUserDatabaseLocked(const AdDbConnPtr& connection);
};

// Look-ups that work through a session. A null session fails with zr_msg::kNotLoggedOn.

// A record type or family by name; null when there is none.
const AdEntityDef* LookupEntityDefOrFamily(const AdSessionPtr& session, const std::u16string& name);
// A record type or family by database id; fails with zr_msg::kNotFound when there is none.
const AdEntityDef* GetEntityDefOrFamilyById(const AdSessionPtr& session, int dbid);
// Every record type and family of the session's user database, in schema order.
std::vector<const AdEntityDef*> GetEntityDefs(const AdSessionPtr& session);

// A record by name or by database id; an empty handle when there is none. For a family, its members are
// searched in order. Fails with zr_msg::kMissingPrivileges when the user may not see records of the type.
// Made with the records (ad_entity.cpp).
AdEntityPtr GetEntity(const AdSessionPtr& session, const AdEntityDef* entity_def, const std::u16string& name);
AdEntityPtr GetEntityById(const AdSessionPtr& session, const AdEntityDef* entity_def, int dbid);

// Dynamic lists.
const AdListDef* LookupListDef(const AdSessionPtr& session, const std::u16string& name);
std::vector<const AdListDef*> GetListDefs(const AdSessionPtr& session);
std::vector<std::u16string> GetListValues(const AdSessionPtr& session, const AdListDef* list);

#endif  // ZRSTORE_AD_SESSION_H
