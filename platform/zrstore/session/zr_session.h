// The session layer: a user's session in one user database of a database set, and the descriptions of the
// databases of a set. Objects are counted (ZRObject) and held through ZRSmartPtr. Failures are thrown as
// ZRException.
#ifndef ZRSTORE_ZR_SESSION_H
#define ZRSTORE_ZR_SESSION_H

#include "platform/zrobjmodel/zr_object.h"
#include "platform/zrobjmodel/zr_smart_ptr.h"
#include "platform/zrstore/session/ad_session.h"

#include <map>
#include <string>
#include <vector>

class ZREntity;
class ZREntityDef;
class ZREntity;
class ZREntityDefs;
class ZRProductInfo;
class ZRQueryDef;
class ZRTextSearchDef;
class ZRTextSearchResult;
class ZRWorkSpaceMgr;

class ZRDatabaseDesc : public ZRObject {
 public:
  explicit ZRDatabaseDesc(AdDatabaseDescPtr real) : real_(std::move(real)) {}
  bool GetIsMaster() const { return real_->GetIsMaster(); }
  const std::u16string& GetDatabaseName() const { return real_->GetDatabaseName(); }
  const std::u16string& GetDatabaseSetName() const { return real_->GetDatabaseSetName(); }
  const std::u16string& GetDescription() const { return real_->GetDescription(); }
  AdDatabaseDescPtr GetReal() const { return real_; }

 private:
  AdDatabaseDescPtr real_;
};

class ZRDatabaseDescs : public ZRObject {
 public:
  explicit ZRDatabaseDescs(std::vector<ZRSmartPtr<ZRDatabaseDesc>> items) : items_(std::move(items)) {}
  int GetCount() const { return static_cast<int>(items_.size()); }
  // Null for an index outside 0 to GetCount() - 1.
  ZRSmartPtr<ZRDatabaseDesc> GetItem(int index) const;

 private:
  std::vector<ZRSmartPtr<ZRDatabaseDesc>> items_;
};

// An enabled package of the session's user database and its revision.
class ZRPackageRev : public ZRObject {
 public:
  ZRPackageRev(std::u16string name, std::u16string revision)
      : name_(std::move(name)), revision_(std::move(revision)) {}
  const std::u16string& GetPackageName() const { return name_; }
  const std::u16string& GetRevision() const { return revision_; }

 private:
  std::u16string name_;
  std::u16string revision_;
};

class ZRPackageRevs : public ZRObject {
 public:
  explicit ZRPackageRevs(std::vector<ZRSmartPtr<ZRPackageRev>> items) : items_(std::move(items)) {}
  int GetCount() const { return static_cast<int>(items_.size()); }
  ZRSmartPtr<ZRPackageRev> GetItem(int index) const {
    return index < 0 || index >= GetCount() ? ZRSmartPtr<ZRPackageRev>() : items_[static_cast<size_t>(index)];
  }

 private:
  std::vector<ZRSmartPtr<ZRPackageRev>> items_;
};

// A query being built on one record type: the fields it shows, and the choices a field offers.
class ZRQueryDef : public ZRObject {
 public:
  ZRQueryDef(AdSessionPtr session, const AdEntityDef* entity_def)
      : session_(std::move(session)), entity_def_(entity_def) {}
  // Adds a field by its path text; an unknown path fails with zr_msg::kNotFound.
  void BuildField(const std::u16string& path);
  // The values of the field's choice list, in its order; none for a field without one.
  std::vector<std::u16string> GetChoiceListByFieldPath(const std::u16string& path) const;
  const std::vector<std::u16string>& GetFields() const { return fields_; }

 private:
  AdSessionPtr session_;
  const AdEntityDef* entity_def_;
  std::vector<std::u16string> fields_;
};

class ZRSession : public ZRObject {
 public:
  // A new session that is not logged on; it can already list database sets and databases.
  static ZRSmartPtr<ZRSession> Build();
  // Logs the session off; the object itself goes with its last reference.
  static void Unbuild(ZRSmartPtr<ZRSession> session);

  // Logs a user on to a user database of a set. The two host names are accepted for the callers' sake.
  // Refusals: zr_msg::kUnknownDbSet, kLoginRefused (unknown user, wrong password, inactive user alike),
  // kUnknownUserDb, kNotSubscribed, kConnectFailed (the user database cannot be opened).
  void WebUserLogon(const std::u16string& user, const std::u16string& password, const std::u16string& host,
                    const std::u16string& host2, const std::u16string& userdb, const std::u16string& dbset);
  // Lets the next WebUserLogon of this session into the set trust the user without a password, after
  // checking the set's single sign-on secret; fails with zr_msg::kSsoRefused when the set has none or it
  // differs, and with zr_msg::kUnknownDbSet for an unknown set.
  void EnableSSOLogon(const std::u16string& secret, const std::u16string& dbset);

  void SetNameValue(const std::u16string& name, const std::u16string& value);
  // Empty when the name was never set.
  std::u16string GetNameValue(const std::u16string& name) const;

  int GetSessionFeatureLevel() const;
  std::u16string GetAuthenticationLoginName() const;
  // The metadata session; an empty handle until the session is logged on.
  AdSessionPtr GetReal() const;
  ZRSmartPtr<ZRDatabaseDesc> GetSessionDatabase() const;

  // Names of the installed database sets, in their order. Needs no logon.
  std::vector<std::u16string> GetInstalledDbSets() const;
  // The databases of a set that the user may open, the master first; all user databases when user is
  // empty. master names the master database ("MASTR"). Needs no logon. Fails with kUnknownDbSet. An unknown
  // or inactive user is answered as a user subscribed to nothing (the master alone), so that the answer does
  // not tell who exists.
  ZRSmartPtr<ZRDatabaseDescs> GetAccessibleDatabases(const std::u16string& master, const std::u16string& user,
                                                     const std::u16string& dbset) const;
  // The same after checking the user's password: an unknown user, a wrong password and an inactive user
  // are refused alike with kLoginRefused, after the same hashing time.
  ZRSmartPtr<ZRDatabaseDescs> GetAccessibleDatabasesEx(const std::u16string& master,
                                                       const std::u16string& user,
                                                       const std::u16string& password,
                                                       const std::u16string& dbset, int options) const;

  // Serial numbers of the first and last entries of the operation log, as decimal texts; "0" and "0" when
  // the log is empty. Needs the sql-editor or super-user right (zr_msg::kMissingPrivileges).
  std::vector<std::u16string> GetOplogSerialNumberRange() const;
  // Up to count entries from serial number start: form 1 their texts, form 2 their XML.
  std::vector<std::u16string> GetOplogs(unsigned start, unsigned count, int form) const;

  // Full-text search (text_search.cpp). Whether the session's user database has text search enabled; false
  // for a session that is not logged on.
  bool IsTextSearchEnabled() const;
  // A new, empty search definition.
  ZRSmartPtr<ZRTextSearchDef> BuildTextSearch() const;
  // A result of the definition in this session, not executed yet; fails with zr_msg::kInvalidArgument when
  // text search is not enabled.
  ZRSmartPtr<ZRTextSearchResult> BuildTextSearchResult(const ZRSmartPtr<ZRTextSearchDef>& def) const;
  // The record type or family of that name; fails with zr_msg::kNotFound when there is none.
  ZRSmartPtr<ZREntityDef> GetEntityDef(const std::u16string& name) const;

  // Record look-ups (zr_session_records.cpp). Scopes: 1 stateful record types, 2 stateless ones, 3 any; the
  // names restrict the search to those record types (a family to its members), none means every type.
  // The record type of the record with that dbid, or of the one with that name; empty when none has it.
  ZRSmartPtr<ZREntityDef> GetEntityDefOfDbId(int dbid, const std::vector<std::u16string>& names,
                                             int scope) const;
  ZRSmartPtr<ZREntityDef> GetEntityDefOfName(const std::u16string& record_name,
                                             const std::vector<std::u16string>& names, int scope) const;
  // The record of the named record type by dbid or by name; empty when there is none. An unknown record type
  // fails with zr_msg::kNotFound, a type whose records the user may not see with zr_msg::kMissingPrivileges.
  ZRSmartPtr<ZREntity> GetEntityByDbId(const std::u16string& entity_def_name, int dbid) const;
  ZRSmartPtr<ZREntity> GetEntity(const std::u16string& entity_def_name, const std::u16string& name) const;

  // The logged-on user (zr_session_user.cpp), read as stored now. Password material never leaves the store:
  // GetUserEncryptedPassword is always the empty text.
  std::u16string GetUserLoginName() const;
  int GetUserAuthenticationMode() const;
  std::u16string GetUserEncryptedPassword() const;
  std::u16string GetUserEmail() const;
  std::u16string GetUserFullName() const;
  std::u16string GetUserMiscInfo() const;
  std::u16string GetUserPhone() const;
  // Names of the active groups the user is in.
  std::vector<std::u16string> GetUserGroups() const;
  bool IsUserAppBuilder() const;
  bool IsUserSuperUser() const;
  // Privileges by number: 1 dynamic-list admin, 2 public-folder admin, 3 security admin, 4 raw SQL writer,
  // 6 replica synchronisation admin, 9 user maintainer; any other number is false.
  bool HasUserPrivilege(int privilege) const;

  // Schema questions (zr_session_user.cpp). Whether the user may submit records of the record type: it is
  // one (not a family), submittable, has a submit action not reserved for the system that the user may run,
  // and the user sees its records.
  bool CanSubmit(const std::u16string& entity_def_name) const;
  // The record types the package is applied to (revision empty: any revision).
  ZRSmartPtr<ZREntityDefs> GetEnabledEntityDefs(const std::u16string& package,
                                                const std::u16string& revision) const;
  ZRSmartPtr<ZRPackageRevs> GetEnabledPackageRevs() const;
  // A new query on the record type or family; fails with zr_msg::kNotFound for an unknown name.
  ZRSmartPtr<ZRQueryDef> BuildQuery(const std::u16string& entity_def_name) const;

  // The workspace of the session's user database (zr_workspace_mgr.cpp); fails with kNotLoggedOn.
  ZRSmartPtr<ZRWorkSpaceMgr> GetWorkSpace() const;

  // Facts of the session's user database and its set (zr_session_database.cpp); each fails with
  // kNotLoggedOn.
  std::u16string GetEveryoneGroupName() const;
  // Whether the set synchronises with other sites: it has replicas.
  bool IsFarsyncActivated() const;
  // The user's restricted flag as stored now.
  bool IsRestrictedUser() const;
  // Restricts the session's user; non-zero on success. Lifting a restriction goes through
  // AdSession::SetRestrictedUser(0), which needs an administrator's right.
  int SetRestrictedUser();
  // The user property a directory login name maps to: 1 login name ... 5 information, 0 none.
  int GetZRLDAPMap() const;
  // The replica this installation is, as an entity named after it; an empty handle when it is none.
  ZRSmartPtr<ZREntity> GetLocalReplica() const;
  // The feature levels of user databases this object model can open.
  int GetMaxCompatibleFeatureLevel() const;
  int GetMinCompatibleFeatureLevel() const;
  // The record type a new record is of unless another is named; an empty handle when none is set.
  ZRSmartPtr<ZREntityDef> GetDefaultEntityDef() const;
  // The installation's product information; an empty handle when it holds none.
  ZRSmartPtr<ZRProductInfo> GetProductInfo() const;

 private:
  ZRSession() = default;
  AdSessionPtr real_;
  std::map<std::u16string, std::u16string> name_values_;
  std::u16string sso_dbset_;  // the set single sign-on was enabled for
};

#endif  // ZRSTORE_ZR_SESSION_H
