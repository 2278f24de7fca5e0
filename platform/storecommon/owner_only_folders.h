// Folders the store-building tools make for a store: owner-only (0700) whatever the umask, since the stores
// hold password hashes and every record; and why a process cannot read a store's folder or file.
#ifndef STORECOMMON_OWNER_ONLY_FOLDERS_H
#define STORECOMMON_OWNER_ONLY_FOLDERS_H

#include <string>

namespace storecommon {

// Makes `path` and every missing folder above it, each 0700. Folders that exist already are left as they
// are. Throws std::system_error when a folder cannot be made or a name on the way is not a folder.
void make_owner_only_folders(const std::string& path);

// Why this process cannot read `path` as a folder (`folder`) or as a file: "no such folder" ("no such file"),
// "not a folder" ("not a file"), "not readable by this user (<errno text>)", or "cannot be looked at (<errno
// text>)"; empty when it can.
std::string unreadable_reason(const std::string& path, bool folder);

}  // namespace storecommon

#endif  // STORECOMMON_OWNER_ONLY_FOLDERS_H
