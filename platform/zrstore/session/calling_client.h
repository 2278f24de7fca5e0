// The client whose call the calling thread serves, known by its connection's socket, so that what the store
// holds for a client outside its calls (a session's declared-SQL connections to the database server, with
// the rows they hold) goes when that client has gone, that is when the server has closed the socket. The
// server names the socket around each call (CallingClient); the store remembers it (ClientSocket::current)
// and asks later whether it is still the same open socket (gone).
#ifndef ZRSTORE_CALLING_CLIENT_H
#define ZRSTORE_CALLING_CLIENT_H

#include "platform/storecommon/call_clock.h"

#include <sys/types.h>

namespace zrstore {

struct ClientSocket {
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;

  // The socket the calling thread's call came on; none (fd -1) outside a call the server named.
  static ClientSocket current();
  bool known() const { return fd >= 0; }
  // The descriptor no longer names this socket: it was closed (and may name another since).
  bool gone() const;
};

// Names the socket of the call the calling thread serves, for the length of the call, and runs the call's
// clock (storecommon/call_clock.h), which bounds the call's waits on the database server and on the store
// lock from its start.
class CallingClient {
 public:
  explicit CallingClient(int socket);
  ~CallingClient();
  CallingClient(const CallingClient&) = delete;
  CallingClient& operator=(const CallingClient&) = delete;

 private:
  ClientSocket outer_;
  storecommon::CallClock clock_;
};

}  // namespace zrstore

#endif  // ZRSTORE_CALLING_CLIENT_H
