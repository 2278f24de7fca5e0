#include "applets/webcm/wqweb/lib/wqw_stdout_line.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

// A write that may block only where standard output never fills: a pipe is written through a description
// of its own opened non-blocking (the O_NONBLOCK flag on descriptor 1 itself would reach every process
// sharing it), a socket with MSG_DONTWAIT, anything else once poll says it takes data.
ssize_t write_without_waiting(const std::string& text) {
  struct stat st;
  if (fstat(STDOUT_FILENO, &st) != 0) return -1;
  if (S_ISSOCK(st.st_mode)) return send(STDOUT_FILENO, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (S_ISFIFO(st.st_mode)) {
    // Opening a pipe whose reader has gone fails (ENXIO): the line is dropped.
    const int fd = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    const ssize_t n = write(fd, text.data(), text.size());
    close(fd);
    return n;
  }
  pollfd p{STDOUT_FILENO, POLLOUT, 0};
  if (poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0) return -1;
  return write(STDOUT_FILENO, text.data(), text.size());
}

}  // namespace

bool wqw_write_stdout_line(const std::string& text) {
  // A reader that went away between the open and the write raises SIGPIPE: it is held back and taken off
  // again, unless one was pending before, so that no process-wide setting is needed.
  sigset_t pipe_signal;
  sigset_t before;
  sigset_t pending;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  const ssize_t written = write_without_waiting(text);
  if (written < 0 && errno == EPIPE && !was_pending) {
    const timespec no_wait{0, 0};
    sigtimedwait(&pipe_signal, nullptr, &no_wait);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return written == static_cast<ssize_t>(text.size());
}
