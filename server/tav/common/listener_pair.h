// The two listening sockets of a server, IPv6 and IPv4, on one port, each wrapped in a TCP transport that
// serves the program. The launcher is told one port for both families.
#ifndef TAVCOMMON_LISTENER_PAIR_H
#define TAVCOMMON_LISTENER_PAIR_H

#include <atomic>
#include <cstdint>

#include "lib/tavrpcsvc/svc/svc.h"

namespace TavCommon {

class ListenerPair {
 public:
  ListenerPair() = default;
  ListenerPair(const ListenerPair&) = delete;
  ListenerPair& operator=(const ListenerPair&) = delete;

  // Binds the IPv6 and then the IPv4 socket to `requested_port` (only its low 16 bits; 0 = any free port);
  // the IPv4 socket asks for the port the IPv6 socket got. With any port asked for, a pair that cannot share
  // its port is tried afresh a few times before settling for one family. A family that cannot be bound is
  // named with the port on standard error, one line each: a server that is left with one family, or none,
  // says why.
  void bind(int requested_port);

  // Wraps each bound socket in a TCP transport registered for the program with `dispatch` (no port mapper);
  // a socket whose transport cannot be made or registered is closed. True when at least one serves.
  bool serve(uint32_t program, uint32_t version, ks_dispatch_fn dispatch);

  // The port both sockets are bound to (the requested one when neither could be bound).
  int port() const { return port_; }
  int ipv6_socket() const { return ipv6_; }
  int ipv4_socket() const { return ipv4_; }

  // Closes one socket, if it is still open, between the two callbacks; safe from any thread, once.
  void close_ipv6(void (*closing)(), void (*closed)());
  void close_ipv4(void (*closing)(), void (*closed)());

 private:
  std::atomic<int> ipv6_{-1};
  std::atomic<int> ipv4_{-1};
  int port_ = 0;
};

// The listening sockets of this process: start-up binds them, the orderly stop closes them.
ListenerPair& process_listeners();

}  // namespace TavCommon

#endif
