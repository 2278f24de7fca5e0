// A server program started as its launcher starts it: standard output on a pipe, read up to the handshake
// line "port=N;pid=P;" (and kept, to prove nothing else is written there), standard error in a file the
// test can read, optionally other environment entries and another working folder.
#ifndef TAVRPCSVC_WIRE_PROCESS_H
#define TAVRPCSVC_WIRE_PROCESS_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lib/tavrpcsvc/testprogs/scratch_files.h"

namespace wire {

inline std::string build_dir() {
  const char *d = std::getenv("TAV_BUILD_DIR");
  return d ? d : ".";
}

inline std::string program_path(const std::string &name) { return build_dir() + "/bin/" + name; }

inline bool wait_readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) > 0;
}

// Whether the process is stopped (its state in /proc).
inline bool stopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'T';
}

class Process {
 public:
  Process() : stderr_file_("tav_stderr") {}
  // Starts the program at once; a failure to start throws.
  explicit Process(const std::string &path, const std::vector<std::string> &args = {}) : Process() {
    if (!start(path, args)) throw std::runtime_error("cannot start " + path);
  }
  ~Process() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
  }
  Process(const Process &) = delete;
  Process &operator=(const Process &) = delete;

  // The folder the program runs in; the test's own when empty. Set before start().
  void set_working_directory(const std::string &directory) { working_directory_ = directory; }

  // Starts the program with the arguments after its name and extra "NAME=value" environment entries, which
  // replace entries of the same name.
  bool start(const std::string &path, const std::vector<std::string> &args,
             const std::vector<std::string> &environment = {}) {
    // Everything the child needs is prepared before fork: between fork and exec only plain system calls
    // are made.
    // A relative program path names a file from this process's folder, not from the child's own one.
    const std::string program = path.empty() || path[0] == '/' || working_directory_.empty()
                                    ? path
                                    : std::filesystem::absolute(path).string();
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (char **entry = environ; *entry != nullptr; ++entry) {
      bool replaced = false;
      for (const std::string &extra : environment)
        replaced = replaced || std::strncmp(*entry, extra.c_str(), extra.find('=') + 1) == 0;
      if (!replaced) envp.push_back(*entry);
    }
    for (const std::string &entry : environment) envp.push_back(const_cast<char *>(entry.c_str()));
    envp.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    int err = open(stderr_file_.path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      if (!working_directory_.empty() && chdir(working_directory_.c_str()) != 0) _exit(127);
      dup2(out[1], STDOUT_FILENO);
      if (err >= 0) dup2(err, STDERR_FILENO);
      execve(program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    close(out[1]);
    if (err >= 0) close(err);
    out_fd_ = out[0];
    return true;
  }

  // Reads standard output up to the first line end; true when that line is a handshake line.
  bool read_handshake(int timeout_ms = 20000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (stdout_.find('\n') == std::string::npos) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read_stdout_once(static_cast<int>(left.count()))) break;
    }
    handshake_line_ = stdout_.substr(0, stdout_.find('\n'));
    unsigned port = 0;
    int pid = 0;
    if (std::sscanf(handshake_line_.c_str(), "port=%u;pid=%d;", &port, &pid) != 2) return false;
    port_ = static_cast<unsigned short>(port);
    announced_pid_ = pid;
    return true;
  }
  // The port of the handshake, or 0 when none came within the time-out.
  unsigned short handshake(int timeout_ms = 20000) { return read_handshake(timeout_ms) ? port_ : 0; }
  const std::string &handshake_line() const { return handshake_line_; }

  // Waits for the process to end; its exit status (128 + the signal when a signal ended it), or -1 when it
  // did not end within the time-out. Standard output is then read to its end.
  int wait_exit(int timeout_ms = 20000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!exited_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        status_ = status;
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    while (read_stdout_once(0)) {
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  }

  void signal(int signum) { kill(pid_, signum); }
  // Stops the process and waits until it has stopped: what is sent to it from then on waits, all of it
  // together, until signal(SIGCONT). False when it did not stop within the time-out.
  bool stop(int timeout_ms = 20000) {
    signal(SIGSTOP);
    for (int waited = 0; !stopped(pid_); waited += 10) {
      if (waited >= timeout_ms) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // Shrinks the pipe of standard output to `bytes` (a page at least), as a launcher that reads little;
  // false when the pipe cannot be resized.
  bool shrink_stdout_pipe(int bytes) { return out_fd_ >= 0 && fcntl(out_fd_, F_SETPIPE_SZ, bytes) > 0; }

  pid_t pid() const { return pid_; }
  unsigned short port() const { return port_; }
  int announced_pid() const { return announced_pid_; }
  bool exited_normally() const { return exited_ && WIFEXITED(status_); }
  int exit_code() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
  bool killed_by_signal() const { return exited_ && WIFSIGNALED(status_); }
  int term_signal() const { return WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

  // Everything read from standard output so far (all of it once the process has ended).
  const std::string &standard_output() const { return stdout_; }
  // Standard output after the handshake line, read to its end.
  std::string rest_of_stdout() {
    while (read_stdout_once(exited_ ? 0 : 20000)) {
    }
    size_t end = stdout_.find('\n');
    return end == std::string::npos ? std::string() : stdout_.substr(end + 1);
  }
  std::string stderr_text() const { return read_file(stderr_file_.path()); }
  // Whether a sanitizer reported a fault in the process.
  bool sanitizer_report() const {
    std::string e = stderr_text();
    return e.find("Sanitizer") != std::string::npos || e.find("runtime error:") != std::string::npos;
  }

 private:
  bool read_stdout_once(int timeout_ms) {
    if (out_fd_ < 0 || !wait_readable(out_fd_, timeout_ms)) return false;
    char buffer[4096];
    ssize_t n = read(out_fd_, buffer, sizeof buffer);
    if (n <= 0) return false;
    stdout_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  TempPath stderr_file_;
  pid_t pid_ = -1;
  int out_fd_ = -1;
  bool exited_ = false;
  int status_ = 0;
  unsigned short port_ = 0;
  int announced_pid_ = 0;
  std::string stdout_;
  std::string handshake_line_;
  std::string working_directory_;
};

// Runs a program and returns its standard output; `status` gets the exit status (or -1).
inline std::string run_and_capture(const std::vector<std::string> &argv, int &status) {
  std::string command;
  for (const std::string &arg : argv) command += "'" + arg + "' ";
  std::string out;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return out;
  }
  char buffer[512];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int raw = pclose(pipe);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

}  // namespace wire

#endif  // TAVRPCSVC_WIRE_PROCESS_H
