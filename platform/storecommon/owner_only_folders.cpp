/*
 * Creates a folder path from the top down with a fixed mode, and separately puts into words why a
 * path cannot be read.
 */
#include "platform/storecommon/owner_only_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace storecommon {

void make_owner_only_folders(const std::string& path) {
  namespace fs = std::filesystem;
  // Normalizing is textual: "a/../b" becomes "b", so a is not made. A trailing slash leaves an
  // empty last part, which the loop skips.
  fs::path whole = fs::path(path).lexically_normal();
  fs::path at;
  for (const fs::path& part : whole) {
    at /= part;
    if (part.empty() || part == "." || part == ".." || part == at.root_path()) continue;
    // Making first and looking only on failure lets a folder that another process has just made
    // count as existing.
    if (::mkdir(at.c_str(), 0700) == 0) {
      // The umask may only have taken bits away; the owner keeps all three.
      if (::chmod(at.c_str(), 0700) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot set the mode of " + at.string());
      continue;
    }
    // Saved because the stat below may overwrite errno.
    const int error = errno;
    struct stat info;
    if (error != EEXIST || ::stat(at.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
      throw std::system_error(error == EEXIST ? ENOTDIR : error, std::generic_category(),
                              "cannot make the folder " + at.string());
  }
}

std::string unreadable_reason(const std::string& path, bool folder) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return folder ? "no such folder" : "no such file";
    return std::string("cannot be looked at (") + std::strerror(errno) + ")";
  }
  if (folder != S_ISDIR(st.st_mode)) return folder ? "not a folder" : "not a file";
  // A folder needs search permission too, or the files in it could not be opened.
  if (::access(path.c_str(), folder ? (R_OK | X_OK) : R_OK) != 0)
    return std::string("not readable by this user (") + std::strerror(errno) + ")";
  return std::string();
}

}  // namespace storecommon
