// A workspace folder seen as a folder: its child items and its group permissions. Permission changes stay in
// the session until they are committed; reverting drops them. Failures are thrown as PaMsgException.
#pragma once

#include "platform/zrstore/ad_session.h"

#include <memory>
#include <utility>
#include <vector>

class AdFolder;
class AdPermissionSet;
using AdFolderPtr = std::shared_ptr<AdFolder>;
using AdPermissionSetPtr = std::shared_ptr<AdPermissionSet>;

// Permissions of a folder: (group database id, zr_permission kind), by group id.
class AdPermissionSet {
 public:
  explicit AdPermissionSet(std::vector<std::pair<int, int>> permissions)
      : permissions_(std::move(permissions)) {}
  const std::vector<std::pair<int, int>>& GetPermissions() const { return permissions_; }

 private:
  std::vector<std::pair<int, int>> permissions_;
};

class AdFolder {
 public:
  // The folder of a folder item, in the item's session; any other item, or none, fails with
  // zr_msg::kInvalidArgument.
  static AdFolderPtr LookupFolderFromBucket(const AdBucketPtr& bucket);

  int GetDbId() const;
  // Appends the database ids of the folder's items whose type shares a bit with mask, in folder order.
  void GetChildBucketIds(std::vector<unsigned>& ids, unsigned mask) const;
  // The stored permissions with this session's uncommitted changes applied.
  AdPermissionSetPtr GetPermissionSet() const;
  // Gives the group that zr_permission kind in this session, until committed or reverted.
  void SetPermission(int group_id, int kind);
  bool HasUncommittedPermissions() const;
  // Drops this session's uncommitted permission changes of the folder.
  void RevertPermissions();

  explicit AdFolder(AdBucketPtr bucket) : bucket_(std::move(bucket)) {}

 private:
  AdBucketPtr bucket_;
};
