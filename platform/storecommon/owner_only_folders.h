// Folders the store-building tools make for a store: owner-only (0700) whatever the umask, since the stores
// hold password hashes and every record.
#ifndef STORECOMMON_OWNER_ONLY_FOLDERS_H
#define STORECOMMON_OWNER_ONLY_FOLDERS_H

#include <string>

namespace storecommon {

// Makes `path` and every missing folder above it, each 0700. Folders that exist already are left as they
// are. Throws std::system_error when a folder cannot be made or a name on the way is not a folder.
void make_owner_only_folders(const std::string& path);

}  // namespace storecommon

#endif  // STORECOMMON_OWNER_ONLY_FOLDERS_H
