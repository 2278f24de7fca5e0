/*
 * Keeps, for each thread, the identity of the socket whose call is being served; CallingClient
 * sets it and puts the outer one back when it ends.
 */
#include "platform/zrstore/session/calling_client.h"

#include <sys/stat.h>

namespace zrstore {

namespace {

ClientSocket& calling() {
  thread_local ClientSocket socket;
  return socket;
}

}  // namespace

ClientSocket ClientSocket::current() { return calling(); }

bool ClientSocket::gone() const {
  if (fd < 0) return false;
  struct stat now {};
  // A closed descriptor's number may be reused, so device and inode are compared too.
  return ::fstat(fd, &now) != 0 || now.st_dev != device || now.st_ino != inode;
}

CallingClient::CallingClient(int socket) : outer_(calling()) {
  ClientSocket named;
  struct stat status {};
  if (socket >= 0 && ::fstat(socket, &status) == 0 && S_ISSOCK(status.st_mode)) {
    named.fd = socket;
    named.device = status.st_dev;
    named.inode = status.st_ino;
  }
  calling() = named;
}

CallingClient::~CallingClient() { calling() = outer_; }

}  // namespace zrstore
