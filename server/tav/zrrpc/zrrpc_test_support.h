// Test-side tools: start the real zrrpc program as its launcher does, talk ONC RPC to it over TCP, and read
// replies with an XDR reader of the tests' own (never the server's encoder).
#ifndef ZRRPC_ZRRPC_TEST_SUPPORT_H
#define ZRRPC_ZRRPC_TEST_SUPPORT_H

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace zrrpc_test {

inline std::string build_dir() {
  const char* dir = getenv("TAV_BUILD_DIR");
  return dir != nullptr ? dir : "";
}

inline std::string program_path(const char* name) { return build_dir() + "/bin/" + name; }

inline std::string read_file(const std::string& path) {
  std::string all;
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return all;
  }
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) {
    all.append(buffer, n);
  }
  fclose(file);
  return all;
}

// A temporary file name that is removed with the object.
class TempPath {
 public:
  explicit TempPath(const char* stem) {
    std::string pattern = std::string("/tmp/") + stem + "_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd >= 0) {
      close(fd);
    }
    path_ = name.data();
  }
  ~TempPath() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A fresh directory under /tmp, removed with everything in it (one level deep) with the object.
class TempDir {
 public:
  explicit TempDir(const char* stem) {
    std::string pattern = std::string("/tmp/") + stem + "_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) != nullptr) {
      path_ = name.data();
    }
  }
  ~TempDir() {
    if (path_.empty()) {
      return;
    }
    if (DIR* dir = opendir(path_.c_str())) {
      while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
          unlink((path_ + "/" + name).c_str());
        }
      }
      closedir(dir);
    }
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The zrrpc program started with a command line, its standard output on a pipe (for the handshake line and
// to prove nothing else is written there) and its standard error in a file.
class ServerProcess {
 public:
  ServerProcess() : stderr_file_("zrrpc_stderr") {}
  ~ServerProcess() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (out_fd_ >= 0) {
      close(out_fd_);
    }
  }

  // The directory the program runs in (crash dumps and the single sign-on files live there); the test's
  // own when empty.
  void set_working_directory(const std::string& directory) { working_directory_ = directory; }

  // Starts the program with the arguments after its name and extra "NAME=value" environment entries.
  bool start(const std::vector<std::string>& args, const std::vector<std::string>& environment = {}) {
    // Everything the child needs is prepared before fork: between fork and exec only plain system
    // calls are made.
    std::string program = program_path("zrrpc");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      bool replaced = false;
      for (const std::string& extra : environment) {
        size_t name_end = extra.find('=');
        replaced = replaced || strncmp(*entry, extra.c_str(), name_end + 1) == 0;
      }
      if (!replaced) {
        envp.push_back(*entry);
      }
    }
    for (const std::string& entry : environment) {
      envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
      return false;
    }
    int err = open(stderr_file_.path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    pid_ = fork();
    if (pid_ < 0) {
      return false;
    }
    if (pid_ == 0) {
      if (!working_directory_.empty() && chdir(working_directory_.c_str()) != 0) {
        _exit(127);
      }
      dup2(out[1], STDOUT_FILENO);
      if (err >= 0) {
        dup2(err, STDERR_FILENO);
      }
      execve(program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    close(out[1]);
    if (err >= 0) {
      close(err);
    }
    out_fd_ = out[0];
    return true;
  }

  // Reads standard output until the first line end; true when the line is a handshake line.
  bool read_handshake(int timeout_ms = 20000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (stdout_.find('\n') == std::string::npos) {
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
              .count());
      if (left <= 0 || !read_stdout_once(left)) {
        return false;
      }
    }
    unsigned port = 0;
    int pid = 0;
    if (sscanf(stdout_.c_str(), "port=%u;pid=%d;", &port, &pid) != 2) {
      return false;
    }
    port_ = static_cast<int>(port);
    announced_pid_ = pid;
    return true;
  }

  // Waits for the process to end; true when it did within the time.
  bool wait_exit(int timeout_ms = 20000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!exited_) {
      int status = 0;
      pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        exited_ = true;
        status_ = status;
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    while (read_stdout_once(0)) {
    }
    return true;
  }

  void signal(int signum) { kill(pid_, signum); }

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  int announced_pid() const { return announced_pid_; }
  bool exited_normally() const { return exited_ && WIFEXITED(status_); }
  int exit_code() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
  bool killed_by_signal() const { return exited_ && WIFSIGNALED(status_); }
  int term_signal() const { return WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }
  const std::string& standard_output() const { return stdout_; }
  std::string standard_error() const { return read_file(stderr_file_.path()); }

 private:
  bool read_stdout_once(int timeout_ms) {
    pollfd p = {out_fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) {
      return false;
    }
    char buffer[4096];
    ssize_t n = read(out_fd_, buffer, sizeof buffer);
    if (n <= 0) {
      return false;
    }
    stdout_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  TempPath stderr_file_;
  pid_t pid_ = -1;
  int out_fd_ = -1;
  bool exited_ = false;
  int status_ = 0;
  int port_ = 0;
  int announced_pid_ = 0;
  std::string stdout_;
  std::string working_directory_;
};

// Builds XDR data: four-byte big-endian units.
class XdrWriter {
 public:
  XdrWriter& u32(uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      bytes_.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
    return *this;
  }
  XdrWriter& i32(int32_t value) { return u32(static_cast<uint32_t>(value)); }
  XdrWriter& boolean(bool value) { return u32(value ? 1 : 0); }
  // A string: its byte count, its bytes, zero padding to a multiple of four.
  XdrWriter& string(const std::string& text) {
    u32(static_cast<uint32_t>(text.size()));
    bytes_ += text;
    bytes_.append((4 - text.size() % 4) % 4, '\0');
    return *this;
  }
  XdrWriter& raw(const std::string& bytes) {
    bytes_ += bytes;
    return *this;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Reads XDR data; any read past the end sets failed() and yields 0 or an empty string.
class XdrReader {
 public:
  explicit XdrReader(const std::string& bytes) : bytes_(bytes) {}
  uint32_t u32() {
    if (pos_ + 4 > bytes_.size()) {
      failed_ = true;
      pos_ = bytes_.size();
      return 0;
    }
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      value = (value << 8) | static_cast<unsigned char>(bytes_[pos_ + i]);
    }
    pos_ += 4;
    return value;
  }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  std::string string() {
    uint32_t size = u32();
    size_t padded = size + (4 - size % 4) % 4;
    if (failed_ || pos_ + padded > bytes_.size()) {
      failed_ = true;
      return std::string();
    }
    std::string text = bytes_.substr(pos_, size);
    pos_ += padded;
    return text;
  }
  std::string rest() const { return bytes_.substr(pos_); }
  bool at_end() const { return pos_ == bytes_.size(); }
  bool failed() const { return failed_; }

 private:
  std::string bytes_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// An ONC RPC reply as the tests see it.
struct RpcReply {
  uint32_t xid = 0;
  uint32_t reply_stat = 0;  // 0 accepted, 1 denied
  uint32_t accept_stat =
      0;  // 0 success, 1 PROG_UNAVAIL, 2 PROG_MISMATCH, 3 PROC_UNAVAIL, 4 GARBAGE_ARGS, 5 SYSTEM_ERR
  std::string results;  // the bytes after the accept status
};

enum AcceptStat : uint32_t {
  SUCCESS = 0,
  PROG_UNAVAIL = 1,
  PROG_MISMATCH = 2,
  PROC_UNAVAIL = 3,
  GARBAGE_ARGS = 4,
  SYSTEM_ERR = 5
};

constexpr uint32_t kProgram = 0x20031855;
constexpr uint32_t kVersion = 1;

// One TCP connection to the server, speaking record-marked ONC RPC.
class RpcConnection {
 public:
  ~RpcConnection() { close_connection(); }

  bool connect_to(const char* address, int port) {
    sockaddr_storage storage;
    memset(&storage, 0, sizeof storage);
    socklen_t length = 0;
    sockaddr_in6* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    sockaddr_in* in4 = reinterpret_cast<sockaddr_in*>(&storage);
    if (inet_pton(AF_INET6, address, &in6->sin6_addr) == 1) {
      in6->sin6_family = AF_INET6;
      in6->sin6_port = htons(static_cast<uint16_t>(port));
      length = sizeof *in6;
    } else if (inet_pton(AF_INET, address, &in4->sin_addr) == 1) {
      in4->sin_family = AF_INET;
      in4->sin_port = htons(static_cast<uint16_t>(port));
      length = sizeof *in4;
    } else {
      return false;
    }
    fd_ = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&storage), length) == 0;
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

  // The call message of RFC 5531 with null credential and verifier, then the argument bytes.
  static std::string call_message(uint32_t xid, uint32_t procedure, const std::string& arguments,
                                  uint32_t program = kProgram, uint32_t version = kVersion) {
    XdrWriter call;
    call.u32(xid).u32(0).u32(2).u32(program).u32(version).u32(procedure).u32(0).u32(0).u32(0).u32(0);
    call.raw(arguments);
    return call.bytes();
  }

  // Sends one record as a single last fragment.
  bool send_record(const std::string& body) {
    XdrWriter record;
    record.u32(0x80000000u | static_cast<uint32_t>(body.size())).raw(body);
    const std::string& bytes = record.bytes();
    size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) {
        return false;
      }
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  bool send_call(uint32_t xid, uint32_t procedure, const std::string& arguments = std::string()) {
    return send_record(call_message(xid, procedure, arguments));
  }

  // Reads one whole record; false on time-out, error or end of connection.
  bool read_record(std::string& body, int timeout_ms = 20000) {
    body.clear();
    for (;;) {
      std::string header;
      if (!read_exact(header, 4, timeout_ms)) {
        return false;
      }
      uint32_t mark = XdrReader(header).u32();
      std::string fragment;
      if (!read_exact(fragment, mark & 0x7FFFFFFFu, timeout_ms)) {
        return false;
      }
      body += fragment;
      if ((mark & 0x80000000u) != 0) {
        return true;
      }
    }
  }

  bool read_reply(RpcReply& reply, int timeout_ms = 20000) {
    std::string body;
    if (!read_record(body, timeout_ms)) {
      return false;
    }
    XdrReader in(body);
    reply.xid = in.u32();
    uint32_t type = in.u32();
    reply.reply_stat = in.u32();
    if (type != 1 || reply.reply_stat != 0) {
      reply.results = in.rest();
      return !in.failed();
    }
    in.u32();     // verifier flavour
    in.string();  // verifier body
    reply.accept_stat = in.u32();
    reply.results = in.rest();
    return !in.failed();
  }

  // One call and its reply.
  bool call(uint32_t xid, uint32_t procedure, const std::string& arguments, RpcReply& reply) {
    return send_call(xid, procedure, arguments) && read_reply(reply);
  }

  // True when the server closes the connection within the time, without sending anything first.
  bool closed_without_data(int timeout_ms = 20000) {
    pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) {
      return false;
    }
    char byte;
    return recv(fd_, &byte, 1, 0) == 0;
  }

  int fd() const { return fd_; }

 private:
  bool read_exact(std::string& out, size_t size, int timeout_ms) {
    out.clear();
    while (out.size() < size) {
      pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, timeout_ms) <= 0) {
        return false;
      }
      char buffer[4096];
      size_t want = size - out.size() < sizeof buffer ? size - out.size() : sizeof buffer;
      ssize_t n = recv(fd_, buffer, want, 0);
      if (n <= 0) {
        return false;
      }
      out.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

  int fd_ = -1;
};

// Runs a program and returns its standard output; `status` gets the exit status (or -1).
inline std::string run_and_capture(const std::vector<std::string>& argv, int& status) {
  std::string command;
  for (const std::string& arg : argv) {
    command += "'" + arg + "' ";
  }
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return out;
  }
  char buffer[512];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    out.append(buffer, n);
  }
  int raw = pclose(pipe);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

}  // namespace zrrpc_test

#endif
