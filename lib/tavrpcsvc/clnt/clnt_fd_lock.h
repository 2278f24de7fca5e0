// Serialises the calls of the clients that share one socket: a busy flag and a condition per socket,
// looked up by socket number under one mutex. Any socket number is accepted.
#ifndef TAVRPCSVC_CLNT_FD_LOCK_H
#define TAVRPCSVC_CLNT_FD_LOCK_H

// Waits while another call holds the socket, then holds it.
void ks_clnt_fd_lock(int fd);
// Releases the socket and lets the next waiting call through.
void ks_clnt_fd_unlock(int fd);

// Holds a socket for the lifetime of a scope.
class ClntFdGuard {
 public:
  explicit ClntFdGuard(int fd) : fd_(fd) { ks_clnt_fd_lock(fd_); }
  ~ClntFdGuard() { ks_clnt_fd_unlock(fd_); }
  ClntFdGuard(const ClntFdGuard &) = delete;
  ClntFdGuard &operator=(const ClntFdGuard &) = delete;

 private:
  int fd_;
};

#endif  // TAVRPCSVC_CLNT_FD_LOCK_H
