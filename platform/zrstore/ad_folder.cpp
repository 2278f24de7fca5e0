/*
 * Shows a workspace folder through its bucket: the items inside it and its group permissions.
 * Permission changes are kept in the session's state, keyed by folder dbid and then by group id,
 * not in the AdFolder. Separate AdFolder objects for one folder in one session therefore share
 * them. GetPermissionSet lays them over the bucket's own permissions, and RevertPermissions
 * removes the folder's whole entry.
 */
#include "platform/zrstore/ad_folder.h"

#include "platform/zrstore/ad_workspace.h"
#include "platform/zrstore/session_state.h"
#include "platform/zrstore/store_entry.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_types.h"

#include <map>

namespace {

zrstore::SessionState& folder_state(const AdBucketPtr& bucket) {
  return zrstore::logged_on_state(bucket->GetSession());
}

}  // namespace

AdFolderPtr AdFolder::LookupFolderFromBucket(const AdBucketPtr& bucket) {
  return zrstore::ad_entry([&] {
    // The null test has to come first because GetType is called through the pointer.
    if (!bucket || (bucket->GetType() & zr_bucket_type::kFolder) == 0)
      throw PaMsgException(zr_msg::kInvalidArgument, u"The workspace item is not a folder.");
    zrstore::logged_on_state(bucket->GetSession());
    return std::make_shared<AdFolder>(bucket);
  });
}

int AdFolder::GetDbId() const { return bucket_->GetDbId(); }

void AdFolder::GetChildBucketIds(std::vector<unsigned>& ids, unsigned mask) const {
  zrstore::ad_entry([&] {
    for (const AdBucketPtr& child : AdWorkspaceMgr(bucket_->GetSession()).GetChildren(bucket_)) {
      // One shared bit is enough, so a mask can combine several types, while a mask of 0 appends
      // nothing. Ids already in the vector stay.
      if ((child->GetType() & mask) != 0) ids.push_back(static_cast<unsigned>(child->GetDbId()));
    }
  });
}

AdPermissionSetPtr AdFolder::GetPermissionSet() const {
  return zrstore::ad_entry([&] {
    // The map holds one kind per group in ascending group id. A pending kind replaces the stored
    // one, and a pending group without a stored kind is added.
    std::map<int, int> by_group(bucket_->GetPermissions().begin(), bucket_->GetPermissions().end());
    const auto& pending = folder_state(bucket_).pending_folder_permissions;
    auto changed = pending.find(bucket_->GetDbId());
    if (changed != pending.end()) {
      for (const auto& entry : changed->second) by_group[entry.first] = entry.second;
    }
    return std::make_shared<AdPermissionSet>(
        std::vector<std::pair<int, int>>(by_group.begin(), by_group.end()));
  });
}

void AdFolder::SetPermission(int group_id, int kind) {
  zrstore::ad_entry([&] {
    if (kind < zr_permission::kNoAccess || kind > zr_permission::kChange)
      throw PaMsgException(zr_msg::kInvalidArgument, u"Unknown folder permission.");
    // The entry is created on first use and not compared with the stored kind, so setting a group
    // to the kind it already has still counts as an uncommitted change.
    folder_state(bucket_).pending_folder_permissions[bucket_->GetDbId()][group_id] = kind;
  });
}

bool AdFolder::HasUncommittedPermissions() const {
  return zrstore::ad_entry(
      [&] { return folder_state(bucket_).pending_folder_permissions.count(bucket_->GetDbId()) != 0; });
}

void AdFolder::RevertPermissions() {
  zrstore::ad_entry([&] { folder_state(bucket_).pending_folder_permissions.erase(bucket_->GetDbId()); });
}
