#include "platform/yonlog/log_file.h"

#include "platform/yonlog/yl_escape.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace Log {

namespace {

std::string timestamp() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  struct tm utc;
  gmtime_r(&now.tv_sec, &utc);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(now.tv_usec / 1000));
  return buf;
}

// The process and thread ids of a line, asked of the system once per thread (and again in the child after a
// fork): a line is written for every call a server serves, and two system calls per line would be half its
// cost.
struct LineIds {
  int pid = 0;
  long tid = 0;
};

thread_local LineIds t_ids;

void forget_ids() { t_ids = LineIds(); }

const LineIds& line_ids() {
  static const int registered = pthread_atfork(nullptr, nullptr, forget_ids);
  (void)registered;
  if (t_ids.pid == 0) {
    t_ids.pid = static_cast<int>(::getpid());
    t_ids.tid = static_cast<long>(::syscall(SYS_gettid));
  }
  return t_ids;
}

}  // namespace

std::shared_ptr<LogFile> LogFile::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0640);
  if (fd < 0) {
    return nullptr;
  }
  return std::shared_ptr<LogFile>(new LogFile(fd));
}

LogFile::LogFile(int fd) : fd_(fd) {}

LogFile::~LogFile() { ::close(fd_); }

void LogFile::write_line(const char* severity, const std::string& logger, const char* text,
                         const std::string& location) {
  std::string line = timestamp();
  char ids[64];
  const LineIds& id = line_ids();
  std::snprintf(ids, sizeof ids, " [%d:%ld] ", id.pid, id.tid);
  line += " ";
  line += severity;
  line += " ";
  line += logger;
  line += ids;
  append_escaped(line, text != nullptr ? text : "");
  append_escaped(line, location.c_str());
  line += "\n";
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace Log
