/*
 * Wraps one POSIX file descriptor, held in `fd_`, where -1 means no open file. `open` answers 0
 * and fills the caller's exception object on failure, while the other operations throw through
 * `raise` or directly. Reads and writes loop, because the system may transfer fewer bytes than
 * asked.
 */
#include "lib/mgrs/compare_merge/dcl_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <vector>

DCL_FileException::DCL_FileException(int error, const std::string& path)
    : std::runtime_error(path + ": " + std::strerror(error)), error_(error), path_(path) {}

DCL_File::~DCL_File() {
  // A failure to close is lost here, so a writer that needs to know calls `close` first.
  if (fd_ >= 0) ::close(fd_);
}

namespace {

std::string full_path(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::vector<char> cwd(4096);
  // An empty result signals the failure; `open` then reports the errno that getcwd left.
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) return std::string();
  return std::string(cwd.data()) + "/" + path;
}

}  // namespace

int DCL_File::open(const std::string& path, unsigned flags, DCL_FileException* error) {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  std::string full = path.empty() ? std::string() : full_path(path);
  if (full.empty()) {
    // An empty path made no system call, so errno would mean nothing and ENOENT is given instead.
    if (error != nullptr) *error = DCL_FileException(path.empty() ? ENOENT : errno, path);
    return 0;
  }
  path_ = full;
  int oflags = 0;
  switch (flags & 3u) {
    case mode_read: oflags = O_RDONLY; break;
    case mode_write: oflags = O_WRONLY; break;
    case mode_read_write: oflags = O_RDWR; break;
    default: oflags = O_PATH; break;
  }
  if (flags & mode_no_inherit) oflags |= O_CLOEXEC;
  if (flags & mode_create) oflags |= (flags & mode_no_truncate) ? O_CREAT : O_CREAT | O_TRUNC;
  // The process umask narrows the 0666 of a created file.
  int fd = ::open(full.c_str(), oflags, 0666);
  if (fd < 0) {
    if (error != nullptr) *error = DCL_FileException(errno, path);
    return 0;
  }
  fd_ = fd;
  return 1;
}

// Reads errno, so it has to be called before anything else can change it.
void DCL_File::raise() const { throw DCL_FileException(fd_ < 0 ? EBADF : errno, path_); }

std::uint64_t DCL_File::length() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) raise();
  return static_cast<std::uint64_t>(st.st_size);
}

std::uint64_t DCL_File::seek(std::int64_t offset, SeekFrom from) {
  int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END;
  off_t at = fd_ < 0 ? -1 : ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (at < 0) raise();
  return static_cast<std::uint64_t>(at);
}

std::size_t DCL_File::read(void* buffer, std::size_t size) {
  if (fd_ < 0) raise();
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd_, static_cast<char*>(buffer) + got, size - got);
    // A signal arrived before any byte was read; the call is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) raise();
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

void DCL_File::write(const void* buffer, std::size_t size) {
  if (fd_ < 0) raise();
  std::size_t put = 0;
  while (put < size) {
    ssize_t n = ::write(fd_, static_cast<const char*>(buffer) + put, size - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) raise();
    put += static_cast<std::size_t>(n);
  }
}

void DCL_File::close() {
  if (fd_ < 0) return;
  int fd = fd_;
  // Cleared before closing, so that the destructor does not close the same number again when this
  // throws.
  fd_ = -1;
  if (::close(fd) != 0) throw DCL_FileException(errno, path_);
}
