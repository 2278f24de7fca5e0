/*
 * Reads file status and makes folder paths with the POSIX calls, behind a C interface. Both entry
 * points refuse a null or empty path with EINVAL, then pass the path through slash_path before any
 * system call. When a system call fails, its errno is turned into the returned status.
 */
#include "platform/vcstore/fileutl.h"

#include "platform/vcstore/path_text.h"
#include "platform/vcstore/tbs_status.h"

#include <sys/stat.h>
#include <cerrno>
#include <string>

namespace {

fileutl_type_t type_of(mode_t mode) {
  if (S_ISREG(mode)) return FILEUTL_TYPE_REGULAR;
  if (S_ISDIR(mode)) return FILEUTL_TYPE_DIRECTORY;
  if (S_ISLNK(mode)) return FILEUTL_TYPE_SYMLINK;
  return FILEUTL_TYPE_OTHER;
}

// Sets errno as well as the result, since no system call has failed here to set it.
int fail(int err) {
  errno = err;
  return tbs_errno2status(err);
}

// Makes one folder unless a folder is already there.
bool make_folder(const std::string& path, mode_t mode) {
  if (mkdir(path.c_str(), mode) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
  // Replaces EEXIST, or whatever stat left, so that the caller reports a non-folder in the way.
  errno = ENOTDIR;
  return false;
}

}  // namespace

extern "C" {

int fileutl_stat(const char* path, int follow, fileutl_stat_t* st) {
  if (!path || !*path || !st) return fail(EINVAL);
  std::string p = vcstore::slash_path(path);
  struct stat info {};
  int rc = follow ? stat(p.c_str(), &info) : lstat(p.c_str(), &info);
  if (rc != 0) return tbs_errno2status(errno);
  st->type = type_of(info.st_mode);
  st->mode = static_cast<uint32_t>(info.st_mode & 07777);
  st->nlink = static_cast<uint64_t>(info.st_nlink);
  st->size = static_cast<int64_t>(info.st_size);
  st->atime = static_cast<int64_t>(info.st_atime);
  st->mtime = static_cast<int64_t>(info.st_mtime);
  st->ctime = static_cast<int64_t>(info.st_ctime);
  st->uid = static_cast<uint32_t>(info.st_uid);
  st->gid = static_cast<uint32_t>(info.st_gid);
  st->dev = static_cast<uint64_t>(info.st_dev);
  st->ino = static_cast<uint64_t>(info.st_ino);
  return 0;
}

int fileutl_mkpath(const char* path, mode_t mode, int flags) {
  if (!path || !*path) return fail(EINVAL);
  std::string p = vcstore::slash_path(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // For "/a/b/c" last is 4, so the loop makes "/a" and "/a/b"; the full path is left to the flags
  // test.
  size_t last = p.rfind('/');
  // The parents: every prefix that ends before a separator, up to the last one.
  for (size_t pos = p.find('/', 1); last != std::string::npos && pos != std::string::npos && pos <= last;
       pos = p.find('/', pos + 1)) {
    // Skips the empty part of a doubled separator: in "/a//b" the prefix "/a/" is the folder "/a"
    // again.
    if (p[pos - 1] == '/') continue;
    if (!make_folder(p.substr(0, pos), mode)) return tbs_errno2status(errno);
  }
  if (flags == 1 && !make_folder(p, mode)) return tbs_errno2status(errno);
  return 0;
}

}  // extern "C"
