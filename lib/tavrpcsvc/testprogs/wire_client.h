// Test-side ONC RPC client pieces, written apart from the runtime: call records built byte by byte,
// replies read back with a reader of their own, and the server program started as a launcher starts it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace wire {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kTestProgram = 0x20031855;

inline void put32(Bytes &b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 24));
  b.push_back(static_cast<uint8_t>(v >> 16));
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

inline void put_opaque(Bytes &b, const void *data, size_t n) {
  put32(b, static_cast<uint32_t>(n));
  const uint8_t *p = static_cast<const uint8_t *>(data);
  b.insert(b.end(), p, p + n);
  while (b.size() % 4) b.push_back(0);
}

inline void put_string(Bytes &b, const std::string &s) { put_opaque(b, s.data(), s.size()); }

// The call message up to and including the verifier, then the arguments.
inline Bytes call_body(uint32_t xid, uint32_t prog, uint32_t vers, uint32_t proc, const Bytes &args = {},
                       uint32_t cred_flavor = 0, const Bytes &cred = {}, uint32_t rpcvers = 2) {
  Bytes b;
  put32(b, xid);
  put32(b, 0);  // CALL
  put32(b, rpcvers);
  put32(b, prog);
  put32(b, vers);
  put32(b, proc);
  put32(b, cred_flavor);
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

class Reader {
 public:
  explicit Reader(const Bytes &b) : b_(b) {}
  uint32_t u32() {
    if (at_ + 4 > b_.size()) throw std::runtime_error("reply too short");
    uint32_t v = (uint32_t{b_[at_]} << 24) | (uint32_t{b_[at_ + 1]} << 16) | (uint32_t{b_[at_ + 2]} << 8) |
                 b_[at_ + 3];
    at_ += 4;
    return v;
  }
  Bytes opaque() {
    uint32_t n = u32();
    if (at_ + n > b_.size()) throw std::runtime_error("opaque too long");
    Bytes out(b_.begin() + static_cast<long>(at_), b_.begin() + static_cast<long>(at_ + n));
    at_ += (n + 3) & ~3u;
    return out;
  }
  std::string string() {
    Bytes o = opaque();
    return std::string(o.begin(), o.end());
  }
  size_t left() const { return b_.size() - at_; }

 private:
  Bytes b_;
  size_t at_ = 0;
};

// A decoded reply: the header fields, and the results that follow an accepted SUCCESS.
struct Reply {
  uint32_t xid = 0;
  uint32_t reply_stat = 99;   // 0 accepted, 1 denied
  uint32_t accept_stat = 99;  // when accepted
  uint32_t reject_stat = 99;  // when denied
  uint32_t low = 0, high = 0;
  uint32_t auth_why = 0;
  Bytes results;
};

inline Reply parse_reply(const Bytes &rec) {
  Reader r(rec);
  Reply out;
  out.xid = r.u32();
  if (r.u32() != 1) throw std::runtime_error("not a reply");
  out.reply_stat = r.u32();
  if (out.reply_stat == 0) {
    r.u32();
    r.opaque();  // verifier
    out.accept_stat = r.u32();
    if (out.accept_stat == 2) {
      out.low = r.u32();
      out.high = r.u32();
    }
    size_t skip = rec.size() - r.left();
    out.results.assign(rec.begin() + static_cast<long>(skip), rec.end());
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

inline bool wait_readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) > 0;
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

// True when the peer has closed (or reset) the connection, sending nothing more, within the time-out.
inline bool closed_by_peer(int fd, int timeout_ms = 10000) {
  if (!wait_readable(fd, timeout_ms)) return false;
  uint8_t b;
  return recv(fd, &b, 1, 0) <= 0;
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

inline int connect_to(const char *host, unsigned short port) {
  bool v6 = std::strchr(host, ':') != nullptr;
  int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int rc;
  if (v6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    inet_pton(AF_INET6, host, &a.sin6_addr);
    rc = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, host, &a.sin_addr);
    rc = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  }
  if (rc < 0) {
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

inline std::string build_dir() {
  const char *d = std::getenv("TAV_BUILD_DIR");
  return d ? d : ".";
}

inline std::string program_path(const std::string &name) { return build_dir() + "/bin/" + name; }

// A program started as the launcher starts a server: standard output is read up to the handshake line
// "port=%u;pid=%d;", standard error goes to a file the test can read.
class Process {
 public:
  explicit Process(const std::string &path, const std::vector<std::string> &args = {}) {
    char tmpl[] = "/tmp/tavrpcsvc_stderr_XXXXXX";
    int errfd = mkstemp(tmpl);
    if (errfd < 0) throw std::runtime_error("mkstemp");
    err_path_ = tmpl;
    int out[2];
    if (pipe2(out, O_CLOEXEC) < 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(errfd, 2);
      std::vector<char *> argv;
      argv.push_back(const_cast<char *>(path.c_str()));
      for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
      argv.push_back(nullptr);
      execv(path.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    close(errfd);
    out_ = out[0];
  }
  ~Process() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    unlink(err_path_.c_str());
  }
  Process(const Process &) = delete;
  Process &operator=(const Process &) = delete;

  // Reads standard output up to the handshake; the port, or 0 when none came within the time-out.
  unsigned short handshake(int timeout_ms = 20000) {
    std::string line;
    char c;
    while (wait_readable(out_, timeout_ms) && read(out_, &c, 1) == 1) {
      if (c == '\n') break;
      line += c;
    }
    handshake_line_ = line;
    unsigned port = 0;
    int pid = 0;
    if (std::sscanf(line.c_str(), "port=%u;pid=%d;", &port, &pid) != 2) return 0;
    return static_cast<unsigned short>(port);
  }
  const std::string &handshake_line() const { return handshake_line_; }

  // Everything written to standard output after the handshake line (read once the process has ended).
  std::string rest_of_stdout() {
    std::string s;
    char buf[256];
    ssize_t n;
    while ((n = read(out_, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
  }

  // Waits for the process to end; its exit status, or -1 when it did not end within the time-out.
  int wait_exit(int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      int status;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(20000);
    }
    return -1;
  }

  // Whether a sanitizer reported a fault in the process.
  bool sanitizer_report() const {
    std::string e = stderr_text();
    return e.find("Sanitizer") != std::string::npos || e.find("runtime error:") != std::string::npos;
  }

  std::string stderr_text() const {
    std::ifstream f(err_path_);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool waited_ = false;
  std::string err_path_;
  std::string handshake_line_;
};

}  // namespace wire
