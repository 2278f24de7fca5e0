/*
 * Small wrappers over POSIX file calls for copying. open_copy_pair opens both ends, and read_some
 * and write_all move the bytes without failing on an interrupting signal.
 */
#include "platform/vcstore/file_io.h"

#include "platform/vcstore/path_text.h"
#include "platform/vcstore/tbs_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace vcstore {

// Answers as read does: possibly fewer bytes than asked, 0 at the end, -1 on an error.
ssize_t read_some(int fd, void* buf, size_t size) {
  ssize_t got;
  do {
    got = read(fd, buf, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

bool write_all(int fd, const void* data, size_t size) {
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, so callers get a definite one.
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int open_copy_pair(const char* from, const char* to, int mode, int& in, int& out) {
  in = out = -1;
  if (!from || !*from || !to || !*to) return TBS_ST_INVALID;
  int src = open(slash_path(from).c_str(), O_RDONLY | O_CLOEXEC);
  if (src < 0) return tbs_errno2status(errno);
  struct stat info {};
  if (fstat(src, &info) != 0 || !S_ISREG(info.st_mode)) {
    int err = S_ISDIR(info.st_mode) ? EISDIR : (errno ? errno : EINVAL);
    close(src);
    errno = err;
    return tbs_errno2status(err);
  }
  // A negative mode takes over the source's permission bits.
  mode_t bits = mode < 0 ? (info.st_mode & 0777) : static_cast<mode_t>(mode & 0777);
  int dst = open(slash_path(to).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, bits);
  if (dst < 0) {
    // Saved because close may overwrite errno.
    int err = errno;
    close(src);
    errno = err;
    return tbs_errno2status(err);
  }
  in = src;
  // Both descriptors are handed over only on success, and the caller closes them.
  out = dst;
  return 0;
}

}  // namespace vcstore
