// Test-side ONC RPC client, written apart from the runtime: call records built byte by byte, record marking
// over a TCP connection, replies read back with the tests' own XDR reader. With wire_xdr.h and
// wire_process.h (the server started as its launcher starts it) it is the kit both servers' tests and the
// runtime's own tests use; this header brings all three.
#ifndef TAVRPCSVC_WIRE_CLIENT_H
#define TAVRPCSVC_WIRE_CLIENT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "lib/tavrpcsvc/testprogs/scratch_files.h"
#include "lib/tavrpcsvc/testprogs/wire_process.h"
#include "lib/tavrpcsvc/testprogs/wire_xdr.h"

namespace wire {

// The program both servers serve, version 1.
constexpr uint32_t kProgram = 0x20031855;
constexpr uint32_t kVersion = 1;
constexpr uint32_t kTestProgram = kProgram;

enum AcceptStat : uint32_t {
  SUCCESS = 0,
  PROG_UNAVAIL = 1,
  PROG_MISMATCH = 2,
  PROC_UNAVAIL = 3,
  GARBAGE_ARGS = 4,
  SYSTEM_ERR = 5
};

// The call message up to and including the verifier, then the arguments.
inline Bytes call_body(uint32_t xid, uint32_t prog, uint32_t vers, uint32_t proc, const Bytes &args = {},
                       uint32_t cred_flavor = 0, const Bytes &cred = {}, uint32_t rpcvers = 2) {
  Bytes b;
  for (uint32_t unit : {xid, 0u /* CALL */, rpcvers, prog, vers, proc, cred_flavor}) put32(b, unit);
  put_opaque(b, cred.data(), cred.size());
  put32(b, 0);  // verifier: none
  put32(b, 0);
  b.insert(b.end(), args.begin(), args.end());
  return b;
}

// Record marking: the body cut into fragments of at most `fragment` bytes, the last one flagged.
inline Bytes record(const Bytes &body, size_t fragment = 1u << 30) {
  Bytes out;
  size_t at = 0;
  do {
    size_t n = std::min(fragment, body.size() - at);
    bool last = at + n == body.size();
    put32(out, static_cast<uint32_t>(n) | (last ? 0x80000000u : 0u));
    out.insert(out.end(), body.begin() + static_cast<long>(at), body.begin() + static_cast<long>(at + n));
    at += n;
  } while (at < body.size());
  return out;
}

// A decoded reply: the header fields, and the results that follow an accepted SUCCESS.
struct Reply {
  uint32_t xid = 0;
  uint32_t reply_stat = 99;   // 0 accepted, 1 denied
  uint32_t accept_stat = 99;  // when accepted
  uint32_t reject_stat = 99;  // when denied
  uint32_t low = 0, high = 0;
  uint32_t auth_why = 0;
  Bytes results;
  Bytes after_reply_stat;  // the bytes after the reply status, whatever it is
};

inline Reply parse_reply(const Bytes &rec) {
  Reader r(rec);
  Reply out;
  out.xid = r.u32();
  if (r.u32() != 1) throw std::runtime_error("not a reply");
  out.reply_stat = r.u32();
  out.after_reply_stat.assign(rec.end() - static_cast<long>(r.left()), rec.end());
  if (out.reply_stat == 0) {
    r.u32();
    r.opaque();  // verifier
    out.accept_stat = r.u32();
    if (out.accept_stat == PROG_MISMATCH) {
      out.low = r.u32();
      out.high = r.u32();
    }
    out.results.assign(rec.end() - static_cast<long>(r.left()), rec.end());
  } else {
    out.reject_stat = r.u32();
    if (out.reject_stat == 0) {
      out.low = r.u32();
      out.high = r.u32();
    } else {
      out.auth_why = r.u32();
    }
  }
  return out;
}

inline bool read_exact(int fd, uint8_t *buf, size_t n, int timeout_ms) {
  while (n > 0) {
    if (!wait_readable(fd, timeout_ms)) return false;
    ssize_t got = recv(fd, buf, n, 0);
    if (got <= 0) return false;
    buf += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// Reads one record; false on a closed connection or after the time-out. `fragments` counts its fragments.
inline bool read_record(int fd, Bytes *out, int timeout_ms = 10000, int *fragments = nullptr) {
  out->clear();
  int count = 0;
  for (;;) {
    uint8_t h[4];
    if (!read_exact(fd, h, 4, timeout_ms)) return false;
    uint32_t header = (uint32_t{h[0]} << 24) | (uint32_t{h[1]} << 16) | (uint32_t{h[2]} << 8) | h[3];
    size_t n = header & 0x7FFFFFFFu;
    size_t at = out->size();
    out->resize(at + n);
    if (n && !read_exact(fd, out->data() + at, n, timeout_ms)) return false;
    count++;
    if (header & 0x80000000u) break;
  }
  if (fragments) *fragments = count;
  return true;
}

// True when the peer closes the connection within the time-out, sending nothing more. A reset counts as
// closed unless `orderly_only`.
inline bool closed_by_peer(int fd, int timeout_ms = 10000, bool orderly_only = false) {
  if (!wait_readable(fd, timeout_ms)) return false;
  uint8_t b;
  ssize_t n = recv(fd, &b, 1, 0);
  return orderly_only ? n == 0 : n <= 0;
}

inline bool send_all(int fd, const Bytes &b) {
  size_t at = 0;
  while (at < b.size()) {
    ssize_t n = send(fd, b.data() + at, b.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

// A connected TCP socket with Nagle's delay off, to an IPv6 or IPv4 address; -1 on failure.
inline int connect_to(const char *host, unsigned short port) {
  sockaddr_storage storage;
  std::memset(&storage, 0, sizeof storage);
  socklen_t length = 0;
  sockaddr_in6 *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
  sockaddr_in *in4 = reinterpret_cast<sockaddr_in *>(&storage);
  if (inet_pton(AF_INET6, host, &in6->sin6_addr) == 1) {
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    length = sizeof *in6;
  } else if (inet_pton(AF_INET, host, &in4->sin_addr) == 1) {
    in4->sin_family = AF_INET;
    in4->sin_port = htons(port);
    length = sizeof *in4;
  } else {
    return -1;
  }
  int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr *>(&storage), length) < 0) {
    close(fd);
    return -1;
  }
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// One call and its reply on a connection.
inline Reply call(int fd, uint32_t xid, uint32_t prog, uint32_t vers, uint32_t proc, const Bytes &args = {},
                  int timeout_ms = 10000) {
  if (!send_all(fd, record(call_body(xid, prog, vers, proc, args)))) throw std::runtime_error("send failed");
  Bytes rec;
  if (!read_record(fd, &rec, timeout_ms)) throw std::runtime_error("no reply");
  return parse_reply(rec);
}

// A reply as the servers' tests read it: after a denial `results` holds the bytes after the reply status.
struct RpcReply {
  uint32_t xid = 0;
  uint32_t reply_stat = 0;   // 0 accepted, 1 denied
  uint32_t accept_stat = 0;  // an AcceptStat
  std::string results;       // the bytes after the accept status
};

// One TCP connection to a server, speaking record-marked ONC RPC with strings for bytes.
class RpcConnection {
 public:
  RpcConnection() = default;
  RpcConnection(const RpcConnection &) = delete;
  RpcConnection &operator=(const RpcConnection &) = delete;
  ~RpcConnection() { close_connection(); }

  bool connect_to(const char *address, int port) {
    close_connection();
    fd_ = wire::connect_to(address, static_cast<unsigned short>(port));
    return fd_ >= 0;
  }

  // Takes over a connected socket.
  void adopt(int fd) {
    close_connection();
    fd_ = fd;
  }

  void close_connection() {
    if (fd_ >= 0) {
      close(fd_);
      fd_ = -1;
    }
  }

  // The call message with null credential and verifier, then the argument bytes.
  static std::string call_message(uint32_t xid, uint32_t procedure, const std::string &arguments,
                                  uint32_t program = kProgram, uint32_t version = kVersion) {
    return to_string(call_body(xid, program, version, procedure, to_bytes(arguments)));
  }

  // Sends one record as a single last fragment.
  bool send_record(const std::string &body) { return send_all(fd_, record(to_bytes(body))); }

  // The call message with this connection's credential (set_credential; the null one until set).
  std::string own_call_message(uint32_t xid, uint32_t procedure, const std::string &arguments) const {
    return to_string(
        call_body(xid, kProgram, kVersion, procedure, to_bytes(arguments), flavour_, to_bytes(credential_)));
  }

  bool send_call(uint32_t xid, uint32_t procedure, const std::string &arguments = std::string()) {
    return send_record(own_call_message(xid, procedure, arguments));
  }

  // The credential the calls sent from now on carry (flavour and body) in place of the null one.
  void set_credential(uint32_t flavour, const std::string &body) {
    flavour_ = flavour;
    credential_ = body;
  }

  // Reads one whole record; false on time-out, error or end of connection.
  bool read_record(std::string &body, int timeout_ms = 20000) {
    Bytes record;
    bool whole = wire::read_record(fd_, &record, timeout_ms);
    body = to_string(record);
    return whole;
  }

  bool read_reply(RpcReply &reply, int timeout_ms = 20000) {
    Bytes record;
    if (!wire::read_record(fd_, &record, timeout_ms)) return false;
    Reply parsed;
    try {
      parsed = parse_reply(record);
    } catch (const std::runtime_error &) {
      return false;
    }
    reply.xid = parsed.xid;
    reply.reply_stat = parsed.reply_stat;
    XdrReader in(parsed.after_reply_stat);
    if (parsed.reply_stat == 0) {
      in.u32();     // verifier flavour
      in.string();  // verifier body
      reply.accept_stat = in.u32();
    }
    reply.results = in.rest();
    return true;
  }

  // One call and its reply, which must come within the reply guard.
  bool call(uint32_t xid, uint32_t procedure, const std::string &arguments, RpcReply &reply) {
    return send_call(xid, procedure, arguments) && read_reply(reply, reply_guard_ms_);
  }

  // How long call() waits for a reply before it counts the server as hung: 20 s, more for calls whose work
  // grows with a large fixture (a sanitizer build on a loaded machine can take minutes for those).
  void set_reply_guard_ms(int timeout_ms) { reply_guard_ms_ = timeout_ms; }

  // True when the server closes the connection within the time, without sending anything first.
  bool closed_without_data(int timeout_ms = 20000) { return closed_by_peer(fd_, timeout_ms, true); }

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  int reply_guard_ms_ = 20000;
  uint32_t flavour_ = 0;
  std::string credential_;
};

}  // namespace wire

#endif  // TAVRPCSVC_WIRE_CLIENT_H
