/*
 * Carries the portable file and clock calls over to POSIX. Calls that take a path refuse a null or
 * empty one with EINVAL, then pass it through slash_path to the system call, whose result and
 * errno go back to the caller.
 */
#include "platform/vcstore/base/unix_nt.h"

#include "platform/vcstore/base/path_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <ctime>

extern "C" {

int64_t unix_nt_time(int64_t* t) {
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  if (t) *t = now;
  return now;
}

int unix_nt_open(const char* path, int flags, int mode) {
  if (!path || !*path) {
    errno = EINVAL;
    return -1;
  }
  int access_mode = flags & 3;
  // The callers' flag values are translated one by one, never passed on as they are. An access
  // value of 3 opens for reading, and the text and binary flags have no effect.
  int f = access_mode == UNIX_NT_O_WRONLY ? O_WRONLY : (access_mode == UNIX_NT_O_RDWR ? O_RDWR : O_RDONLY);
  if (flags & UNIX_NT_O_APPEND) f |= O_APPEND;
  if (flags & UNIX_NT_O_CREAT) f |= O_CREAT | O_NOFOLLOW;
  if (flags & UNIX_NT_O_TRUNC) f |= O_TRUNC;
  if (flags & UNIX_NT_O_EXCL) f |= O_EXCL;
  // The mask turns 0777 into 0666 before the process's umask applies. The descriptor is closed on
  // exec.
  return open(vcstore::slash_path(path).c_str(), f | O_CLOEXEC, static_cast<mode_t>(mode) & 0666);
}

FILE* unix_nt_fopen(const char* path, const char* mode) {
  if (!path || !*path || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  return fopen(vcstore::slash_path(path).c_str(), mode);
}

int unix_nt_fclose(FILE* file) { return file ? fclose(file) : -1; }

int unix_nt_access(const char* path, int mode) {
  if (!path || !*path) {
    errno = EINVAL;
    return -1;
  }
  // Bits other than 2 and 4 are ignored; if neither is set, only existence is tested.
  int m = (mode & 2 ? W_OK : 0) | (mode & 4 ? R_OK : 0);
  return access(vcstore::slash_path(path).c_str(), m ? m : F_OK);
}

int unix_nt_unlink(const char* path) {
  if (!path || !*path) {
    errno = EINVAL;
    return -1;
  }
  return unlink(vcstore::slash_path(path).c_str());
}

int unix_nt_utime(const char* path, int64_t atime, int64_t mtime) {
  if (!path || !*path) {
    errno = EINVAL;
    return -1;
  }
  timespec times[2] = {{static_cast<time_t>(atime), 0}, {static_cast<time_t>(mtime), 0}};
  return utimensat(AT_FDCWD, vcstore::slash_path(path).c_str(), times, 0);
}

int unix_nt_stati64(const char* path, unix_nt_stat64_t* out) {
  if (!path || !*path || !out) {
    errno = EINVAL;
    return -1;
  }
  struct stat st;
  // Follows links, and leaves the caller's record untouched on failure.
  if (stat(vcstore::slash_path(path).c_str(), &st) != 0) return -1;
  out->mode = static_cast<uint32_t>(st.st_mode);
  out->nlink = static_cast<uint32_t>(st.st_nlink);
  out->size = static_cast<int64_t>(st.st_size);
  out->atime = static_cast<int64_t>(st.st_atime);
  out->mtime = static_cast<int64_t>(st.st_mtime);
  out->ctime = static_cast<int64_t>(st.st_ctime);
  return 0;
}

}  // extern "C"
