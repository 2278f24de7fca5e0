// Socket and handle helpers the RPC runtime exports.
#ifndef TAVRPCSVC_SYSUTL_H
#define TAVRPCSVC_SYSUTL_H

#include <sys/socket.h>

extern "C" {
// The handle is not inherited by child processes when `on` is not 0, inherited otherwise. 0 ok, 1 failure
// (errno set).
int duvirad_sysutl_set_cloexec_other(int handle, int on);
int duvirad_sysutl_set_cloexec_file(int fd, int on);
// Non-blocking mode on or off. 0 ok, 1 failure.
int duvirad_sysutl_set_socket_nonblocking(int socket, int on);
// Accepts a connection; the new socket is not inherited by child processes. -1 on failure.
int duvirad_sysutl_accept(int socket, sockaddr *address, socklen_t *length);
}

#endif  // TAVRPCSVC_SYSUTL_H
