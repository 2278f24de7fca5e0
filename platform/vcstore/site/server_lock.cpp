#include "platform/vcstore/site/server_lock.h"

#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_fail.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

struct Holder {
  long pid = 0;
  std::string host;
  long id = -1;
};

std::string this_host() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

bool read_holder(const std::string& path, Holder& holder) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[512] = {};
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return false;
  char host[300] = {};
  long pid = 0, id = -1;
  if (std::sscanf(buf, "%ld %299s %ld", &pid, host, &id) != 3 || pid <= 0 || id < 0) return false;
  holder = Holder{pid, host, id};
  return true;
}

// True when the holder ran on this host and is gone. A holder on another host is never judged.
bool holder_is_gone(const Holder& holder) {
  if (holder.host != this_host()) return false;
  return kill(static_cast<pid_t>(holder.pid), 0) != 0 && errno == ESRCH;
}

// A lock file without a holder's line: its maker died between making and writing it. A live maker writes at
// once, so only a file that has stayed unreadable for a while counts.
bool is_abandoned(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return std::time(nullptr) - info.st_mtime > 10;
}

int new_id() {
  unsigned int value = 0;
  if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value))
    value = static_cast<unsigned>(getpid());
  return static_cast<int>(value & 0x7fffffffu);
}

// Makes the lock file exclusively; the id on success, SERVER_LOCK_HELD when it exists.
int create_lock(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? SERVER_LOCK_HELD : SERVER_LOCK_FAILED;
  int id = new_id();
  std::string text = std::to_string(getpid()) + " " + this_host() + " " + std::to_string(id) + "\n";
  bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (!written) {
    unlink(path.c_str());
    return SERVER_LOCK_FAILED;
  }
  return id;
}

// Removes a lock whose holder is gone. Takers over hold an exclusive lock on the folder while they check
// and remove, so two of them never remove a lock the other has just made.
bool take_over(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  bool removed = false;
  if (flock(dir, LOCK_EX) == 0) {
    Holder holder;
    bool gone = read_holder(path, holder) ? holder_is_gone(holder) : is_abandoned(path);
    if (gone) removed = unlink(path.c_str()) == 0;
    flock(dir, LOCK_UN);
  }
  close(dir);
  return removed;
}

}  // namespace

extern "C" {

int server_lock_set(const char* path, int* reserved) {
  if (reserved) *reserved = 0;
  if (vcstore::fail_point("server_lock_set")) return SERVER_LOCK_FAILED;
  if (!path || !*path) {
    errno = EINVAL;
    return SERVER_LOCK_FAILED;
  }
  std::string p = vcstore::slash_path(path);
  int id = create_lock(p);
  if (id == SERVER_LOCK_HELD && take_over(p)) id = create_lock(p);
  return id;
}

int server_lock_clear(const char* path, int id) {
  if (!path || !*path) return TBS_ST_INVALID;
  std::string p = vcstore::slash_path(path);
  Holder holder;
  if (!read_holder(p, holder)) return TBS_ST_NOT_FOUND;
  if (holder.id != id) return TBS_ST_OBJECT_LOCKED;
  return unlink(p.c_str()) == 0 ? 0 : tbs_errno2status(errno);
}

}  // extern "C"
