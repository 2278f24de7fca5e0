// A workspace folder seen as a folder: its child items and its group permissions. Failures are thrown as
// PaMsgException.
//
// Permissions. A folder may define a list of (group, zr_permission kind) entries; a folder that defines
// none takes the list of the nearest folder above it that does (its *applied* list). A user's kind on a
// folder is the best kind that the applied list gives one of the user's groups (no-access < read-limited <
// read-only < read-write < change); an applied list that names none of them leaves no access, an empty
// applied list (nothing defined anywhere above) leaves full access. Without folder security in the user
// database, and for a super user or a security administrator, every folder is readable and writable.
//
// Changes of a session stay in the session until they are committed or reverted; changing a folder's
// permissions needs the security-admin right, or the public-folder-admin right for the public tree.
#ifndef ZRSTORE_AD_FOLDER_H
#define ZRSTORE_AD_FOLDER_H

#include "platform/zrstore/session/ad_session.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class AdFolder;
class AdPermission;
class AdPermissionSet;
using AdFolderPtr = std::shared_ptr<AdFolder>;
using AdPermissionPtr = std::shared_ptr<AdPermission>;
using AdPermissionSetPtr = std::shared_ptr<AdPermissionSet>;

// One entry: a group of the database set, a kind, and the folder on which it is defined (0 for an entry
// built but not yet given to a folder).
class AdPermission {
 public:
  AdPermission(AdSessionPtr session, int group_id, int kind, int object_id)
      : session_(std::move(session)), group_id_(group_id), kind_(kind), object_id_(object_id) {}

  // The group's name; empty when the set has no group of that id. The option is accepted for the callers'
  // sake.
  std::u16string GetGroupName(int name_option) const;
  int GetGroupId() const { return group_id_; }
  void SetGroup(int group_id) { group_id_ = group_id; }
  int GetKind() const { return kind_; }
  void SetKind(int kind) { kind_ = kind; }
  int GetObjectId() const { return object_id_; }

 private:
  AdSessionPtr session_;
  int group_id_;
  int kind_;
  int object_id_;
};

class AdPermissionSet {
 public:
  explicit AdPermissionSet(std::vector<AdPermissionPtr> permissions) : permissions_(std::move(permissions)) {}
  int GetLength() const { return static_cast<int>(permissions_.size()); }
  // Null outside 0..GetLength() - 1.
  AdPermission* GetItem(int index) const;
  // (group id, kind) of every entry, in set order.
  std::vector<std::pair<int, int>> GetPermissions() const;

 private:
  std::vector<AdPermissionPtr> permissions_;
};

class AdFolder {
 public:
  // The folder of a folder item, in the item's session; any other item, or none, fails with
  // zr_msg::kInvalidArgument.
  static AdFolderPtr LookupFolderFromBucket(const AdBucketPtr& bucket);

  int GetDbId() const;
  // Appends the database ids of the folder's items whose type shares a bit with mask, in folder order.
  void GetChildBucketIds(std::vector<unsigned>& ids, unsigned mask) const;

  // ---- the folder's own entries (stored, with this session's changes), ordered by group id
  AdPermissionSetPtr GetPermissionSet() const;
  // Gives the group that zr_permission kind in this session, until committed or reverted.
  void SetPermission(int group_id, int kind);
  // Replaces the folder's own entries in this session by the set's (an empty set drops them, so that the
  // folder inherits again). Needs CanChangePermissions (else zr_msg::kMissingPrivileges); a kind outside
  // 1..5 or a group the set does not have fails with zr_msg::kInvalidArgument. Nothing changes on failure.
  void SetPermissions(const AdPermissionSetPtr& permissions);
  bool HasUncommittedPermissions() const;
  // Stores this session's changes of the folder at once; needs CanChangePermissions.
  void CommitPermissions();
  // Drops this session's uncommitted permission changes of the folder.
  void RevertPermissions();
  // Reads the folder again; entries are always read fresh, so this only checks that the session is on.
  void Refresh(int mode);

  // ---- what the entries mean
  AdPermissionSetPtr GetAppliedPermissions() const;
  AdPermissionSetPtr GetAppliedPermissionsForGroup(int group_id) const;
  AdPermissionSetPtr GetAppliedPermissionsForUser(int user_id) const;
  // Every group the applied list names, three texts each: the group's name, an empty text, and its kinds in
  // decimal separated by TAB. The mode is accepted for the callers' sake.
  void GetAllGroupPermissions(std::vector<std::u16string>& list, int mode) const;
  // For every active group of the set, the best kind this folder may give it: the kind the folder above
  // applies to it (change for a top folder or a folder above that restricts nothing).
  AdPermissionSetPtr GetPossiblePermissions() const;
  // The caller's own best entry of the applied list; null when none applies.
  AdPermissionPtr GetPermission() const;
  AdPermissionPtr GetPermissionForGroup(int group_id) const;
  AdPermissionPtr GetPermissionForUser(int user_id) const;
  // The entries defined for the principal on this folder and on every folder below it, in tree order.
  AdPermissionSetPtr DiscoverPermissionsForGroup(int group_id) const;
  AdPermissionSetPtr DiscoverPermissionsForUser(int user_id) const;

  bool IsReadable() const;
  bool IsWritable() const;
  bool CanChangePermissions() const;

  explicit AdFolder(AdBucketPtr bucket) : bucket_(std::move(bucket)) {}

 private:
  AdBucketPtr bucket_;
};

// Groups and users of the session's database set, and new permission entries. Failures are thrown as
// PaMsgException.
class AdAccessControlMgr;
using AdAccessControlMgrPtr = std::shared_ptr<AdAccessControlMgr>;

class AdAccessControlMgr {
 public:
  static AdAccessControlMgrPtr Get(const AdSessionPtr& session);

  // Database ids, 0 when the set has none of that name.
  int LookupGroupByName(const std::u16string& name) const;
  int LookupUserByName(const std::u16string& login) const;
  // The group's name; empty when there is none.
  std::u16string LookupGroupByDbId(int group_id) const;
  // A new entry of no group and no kind, defined nowhere yet.
  AdPermissionPtr BuildPermission() const;
  AdPermissionSetPtr BuildPermissionSet(const AdPermissionPtr* permissions, int count) const;
  // The names of the set's groups, in their order.
  std::vector<std::u16string> GetAllKnownGroups() const;

  explicit AdAccessControlMgr(AdSessionPtr session) : session_(std::move(session)) {}

 private:
  AdSessionPtr session_;
};

#endif  // ZRSTORE_AD_FOLDER_H
