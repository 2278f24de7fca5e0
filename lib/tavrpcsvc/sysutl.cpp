/*
 * Switches close-on-exec and non-blocking mode by changing one bit of the flags just read, so the
 * others survive.
 */
#include "lib/tavrpcsvc/sysutl.h"

#include <fcntl.h>

namespace {

int set_fd_flag(int fd, int on) {
  int flags = fcntl(fd, F_GETFD);
  if (flags < 0) return 1;
  flags = on ? (flags | FD_CLOEXEC) : (flags & ~FD_CLOEXEC);
  return fcntl(fd, F_SETFD, flags) < 0 ? 1 : 0;
}

}  // namespace

extern "C" {

int duvirad_sysutl_set_cloexec_other(int handle, int on) { return set_fd_flag(handle, on); }

int duvirad_sysutl_set_cloexec_file(int fd, int on) { return set_fd_flag(fd, on); }

int duvirad_sysutl_set_socket_nonblocking(int socket, int on) {
  int flags = fcntl(socket, F_GETFL);
  if (flags < 0) return 1;
  // Duplicates of the descriptor share this flag, so they change mode too.
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(socket, F_SETFL, flags) < 0 ? 1 : 0;
}

int duvirad_sysutl_accept(int socket, sockaddr *address, socklen_t *length) {
  // Setting the flag within accept4 leaves no gap in which another thread's fork and exec could
  // inherit the socket.
  return accept4(socket, address, length, SOCK_CLOEXEC);
}
}
