/*
 * Opens log files for appending and turns each logging call into a finished line. Calls with a
 * source location first ask CallSiteLines for a stored remainder of the line, so that only the
 * time is formatted anew; otherwise a LogLine is built. Either way the line is offered to the
 * calling thread's LineBatch, and write_through sends it to the descriptor when no batch takes it.
 */
#include "platform/yonlog/log_file.h"

#include "platform/yonlog/call_site_lines.h"
#include "platform/yonlog/line_batch.h"
#include "platform/yonlog/log_line.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Log {

namespace {

int open_owner_only(const std::string& path) {
  // Log lines name users, paths and requests: the file is the owner's alone, whatever the umask, and one
  // left open to others by an earlier run is closed to them.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return -1;
  }
  struct stat info;
  // Only the owner's bits survive: an existing file of mode 0644 gives 0644 & 077 = 044, so it is
  // set to 0600. Another user's file keeps its mode.
  if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 077) != 0) {
    ::fchmod(fd, info.st_mode & 0700);
  }
  return fd;
}

}  // namespace

std::shared_ptr<LogFile> LogFile::open(const std::string& path) {
  const int fd = open_owner_only(path);
  if (fd < 0) {
    return nullptr;
  }
  return std::shared_ptr<LogFile>(new LogFile(fd));
}

bool LogFile::reopen(const std::string& path) {
  const int fd = open_owner_only(path);
  if (fd < 0) {
    return false;
  }
  // dup3 replaces the descriptor in one step: a write racing the move goes wholly to one file or the other.
  const bool moved = ::dup3(fd, fd_, O_CLOEXEC) >= 0;
  ::close(fd);
  return moved;
}

bool LogFile::plain_name(const std::string& name) {
  if (name.empty() || name[0] == '.') {
    return false;
  }
  for (char c : name) {
    // The cast is needed because isalnum is undefined for negative values, which bytes above 0x7F
    // have where char is signed.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

LogFile::LogFile(int fd) : fd_(fd) {}

LogFile::~LogFile() { ::close(fd_); }

// The usual case, written straight into the thread's batch.
inline bool LogFile::write_kept(const char* rest, std::size_t rest_size) {
  LineBatch* batch = LineBatch::current();
  // write_time copies its whole 48-byte buffer to produce a 24-character time, so more room is
  // asked for than the line fills; used() then counts only 24 + rest_size.
  char* at = batch != nullptr ? batch->room(this, LogLine::kTimeRoom + rest_size) : nullptr;
  if (at == nullptr) {
    return false;
  }
  const std::size_t time_size = LogLine::write_time(at);
  std::memcpy(at + time_size, rest, rest_size);
  batch->used(time_size + rest_size);
  return true;
}

void LogFile::write_line(const char* severity, const std::string& logger, const char* text) {
  LogLine out(severity, logger);
  out.add_text(text);
  write_ended(out);
}

void LogFile::write_line(const char* severity, const std::string& logger, const char* text, const char* label,
                         const char* file, int line) {
  std::size_t rest_size;
  const char* rest = CallSiteLines::find(severity, logger, text, label, file, line, &rest_size);
  if (rest != nullptr && write_kept(rest, rest_size)) {
    return;
  }
  LogLine out;
  if (rest != nullptr) {
    out.add(rest, rest_size);
  } else {
    CallSiteLines::finish(out, severity, logger, text, label, file, line);
  }
  // Not write_ended: the remainder already carries its line feed, and a second one would leave an
  // empty line.
  write_whole(out);
}

void LogFile::write_constant(const char* severity, const std::string& logger, const char* text,
                             const char* label, const char* file, int line) {
  std::size_t rest_size;
  const char* rest = CallSiteLines::find_constant(severity, logger, text, label, file, line, &rest_size);
  // When write_kept returns false it has written nothing, so the fallback cannot log the line
  // twice.
  if (rest == nullptr || !write_kept(rest, rest_size)) {
    write_line(severity, logger, text, label, file, line);
  }
}

void LogFile::write_ended(LogLine& out) {
  out.end();
  write_whole(out);
}

void LogFile::write_whole(const LogLine& out) {
  LineBatch* batch = LineBatch::current();
  if (batch != nullptr && batch->take(this, out.data(), out.size())) {
    return;
  }
  write_through(out.data(), out.size());
}

void LogFile::write_through(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    // After a short write the loop goes on where it stopped: 60 of 100 bytes written leaves 40 for
    // the next turn.
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace Log
