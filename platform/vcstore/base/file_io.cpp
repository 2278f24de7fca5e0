/*
 * Wraps the system's file calls: reading and writing that carry on after a signal, opening both
 * ends of a copy, making folder chains, and naming staged files. read_some() and write_all()
 * report failure through errno, while open_copy_pair() and make_path() turn errno into a status
 * code. Staged names build on process_id(), which remembers the id until a fork.
 */
#include "platform/vcstore/base/file_io.h"

#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status_codes.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <string>

namespace vcstore {
namespace {

// Makes one folder unless a folder is already there.
bool make_folder(const std::string& path, mode_t mode) {
  if (mkdir(path.c_str(), mode) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat info {};
  // stat follows links, so a link to a folder is accepted as one; anything else under that name
  // becomes ENOTDIR.
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
  errno = ENOTDIR;
  return false;
}

}  // namespace

// May return fewer bytes than asked, and 0 at the end of the file, so a caller that needs more
// must loop.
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
      // A write that returns 0 sets no errno, so one is given here for the caller to report.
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
  // The source is opened and checked before the target, because opening the target empties it; a
  // missing source or a folder leaves an existing target untouched.
  int src = open(slash_path(from).c_str(), O_RDONLY | O_CLOEXEC);
  if (src < 0) return tbs_errno2status(errno);
  struct stat info {};
  if (fstat(src, &info) != 0 || !S_ISREG(info.st_mode)) {
    int err = S_ISDIR(info.st_mode) ? EISDIR : (errno ? errno : EINVAL);
    close(src);
    errno = err;
    return tbs_errno2status(err);
  }
  // A negative mode takes the source's permission bits. They apply only when the target is newly
  // made, and the process's umask still reduces them.
  mode_t bits = mode < 0 ? (info.st_mode & 0777) : static_cast<mode_t>(mode & 0777);
  int dst = open(slash_path(to).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, bits);
  if (dst < 0) {
    // Saved because close may change errno.
    int err = errno;
    close(src);
    errno = err;
    return tbs_errno2status(err);
  }
  in = src;
  out = dst;
  return 0;
}

int make_path(std::string p, mode_t mode, bool with_last) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // For "/a/b/c" this is 4, so the loop makes "/a" and "/a/b", and "/a/b/c" itself follows only
  // with with_last.
  size_t last = p.rfind('/');
  // The parents: every prefix that ends before a separator, up to the last one.
  for (size_t pos = p.find('/', 1); last != std::string::npos && pos != std::string::npos && pos <= last;
       pos = p.find('/', pos + 1)) {
    // In a doubled separator the second one ends no new folder.
    if (p[pos - 1] == '/') continue;
    if (!make_folder(p.substr(0, pos), mode)) return tbs_errno2status(errno);
  }
  if (with_last && !make_folder(p, mode)) return tbs_errno2status(errno);
  return 0;
}

std::string staged_file_name() {
  static std::atomic<unsigned long long> made{0};
  // The counter keeps names apart within a process and the id keeps processes apart, so a forked
  // child that continues its parent's count still makes different names.
  return "staged_" + std::to_string(process_id()) + "_" + std::to_string(++made);
}

namespace {

// 0 stands for not known yet.
std::atomic<long long> known_process_id{0};

void forget_process_id() { known_process_id.store(0); }

}  // namespace

long long process_id() {
  long long id = known_process_id.load();
  if (id != 0) return id;
  // A child made by fork forgets its parent's id before anything of it runs.
  static const int forgets = pthread_atfork(nullptr, nullptr, forget_process_id);
  (void)forgets;
  id = static_cast<long long>(getpid());
  // Threads that arrive here together store the same id, so no lock is needed.
  known_process_id.store(id);
  return id;
}

}  // namespace vcstore
