/*
 * Reads the protection of a file, makes a new protected file, and moves a file aside under a free
 * backup name. Each call turns the path into slash form first and returns 0 or a status code,
 * translated from errno when a system call fails. The two calls that change the folder try to undo
 * their first step when a later one fails, so that neither a refused file nor a second name for
 * the original stays behind.
 */
#include "platform/vcstore/site/server_fsobj.h"

#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string>

extern "C" {

int server_get_fsobj_protections(const char* path, credutl_sid_t* owner, credutl_sid_t* group,
                                 unsigned* mode) {
  if (!path || !*path) return TBS_ST_INVALID;
  struct stat info {};
  if (stat(vcstore::slash_path(path).c_str(), &info) != 0) return tbs_errno2status(errno);
  if (owner) *owner = credutl_sid_t{CREDUTL_SID_USER, static_cast<uint32_t>(info.st_uid)};
  if (group) *group = credutl_sid_t{CREDUTL_SID_GROUP, static_cast<uint32_t>(info.st_gid)};
  if (mode) *mode = static_cast<unsigned>(info.st_mode & 07777);
  return 0;
}

int server_create_fsobj(const char* path, const credutl_sid_t* owner, const credutl_sid_t* group,
                        unsigned mode) {
  if (!path || !*path || (owner && owner->kind != CREDUTL_SID_USER) ||
      (group && group->kind != CREDUTL_SID_GROUP))
    return TBS_ST_INVALID;
  std::string p = vcstore::slash_path(path);
  int fd =
      open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode & 0777));
  if (fd < 0) return tbs_errno2status(errno);
  int code = 0;
  // The mode asked for, whatever the creation mask took away.
  if (fchmod(fd, static_cast<mode_t>(mode & 0777)) != 0) code = tbs_errno2status(errno);
  // An id of -1 tells fchown to leave that side as it is, so an owner can be given without a
  // group.
  uid_t uid = owner ? static_cast<uid_t>(owner->id) : static_cast<uid_t>(-1);
  gid_t gid = group ? static_cast<gid_t>(group->id) : static_cast<gid_t>(-1);
  if (code == 0 && (owner || group) && fchown(fd, uid, gid) != 0) code = tbs_errno2status(errno);
  close(fd);
  if (code != 0) unlink(p.c_str());
  return code;
}

int fileutl_rename_unique(const char* path, char* new_name, size_t size) {
  if (!path || !*path) return TBS_ST_INVALID;
  std::string p = vcstore::slash_path(path);
  struct stat info {};
  if (lstat(p.c_str(), &info) != 0) return tbs_errno2status(errno);
  for (int n = 1; n < 100000; ++n) {
    std::string candidate = p + ".bak" + std::to_string(n);
    // Checked before linking, so the file keeps its name when the new one cannot be handed back:
    // "/a/s.dat" becomes "/a/s.dat.bak1", 13 characters, and needs 14 bytes.
    if (!new_name || candidate.size() + 1 > size) return TBS_ST_PATH_TOO_LONG;
    // A hard link claims the free name atomically; the old name then goes.
    if (link(p.c_str(), candidate.c_str()) == 0) {
      if (unlink(p.c_str()) != 0) {
        int err = errno;
        unlink(candidate.c_str());
        return tbs_errno2status(err);
      }
      std::memcpy(new_name, candidate.c_str(), candidate.size() + 1);
      return 0;
    }
    // Only a taken name moves on to the next number; other errors end the search.
    if (errno != EEXIST) return tbs_errno2status(errno);
  }
  return TBS_ST_ERROR;
}

}  // extern "C"
