/*
 * Keeps services as files in one directory and runs them as ordinary processes. A table file lists
 * the installed services; beside it lie a status file, a control FIFO and a log named after the
 * service. create_service and delete_service rewrite the table under a lock, while open_service
 * only reads it. start_service forks twice, runs the command line and learns the outcome through a
 * pipe. From then on the two sides meet in the files: the service reports through write_status,
 * and control_service sends a byte down the FIFO and polls the status.
 */
#include "platform/svcmgr/svc_manager.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace svcmgr {

struct ServiceManager {
  std::string directory;
};

struct Service {
  // Borrowed: close_service leaves it alone, and exec_service reads its directory, so the manager
  // must stay open while this service can still be started.
  ServiceManager* manager;
  std::string name;
  std::string display_name;
  unsigned start_type;
  std::string command_line;
};

namespace {

struct TableRow {
  std::string name;
  std::string display_name;
  unsigned start_type = SERVICE_DEMAND_START;
  std::string command_line;
};

std::string table_path() { return manager_directory() + "/services.table"; }

// Holds the table's lock file for the life of the object, so that table changes of two managers do not mix.
class TableLock {
 public:
  TableLock()
      : fd_(::open((manager_directory() + "/services.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) {
      // Waits until any other holder is done. The lock belongs to the open file, so the close in
      // the destructor releases it.
      flock(fd_, LOCK_EX);
    }
  }
  ~TableLock() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

// A row is three fields, each ended by a tab, and then the command line as the rest of the text.
// For name db, display name DB, start type 3 and command /bin/db, start moves from 0 to 3, 6 and
// 8, and the command is what begins at 8. A missing file gives no rows, which lets the first
// create_service begin with an empty table.
std::vector<TableRow> read_table() {
  std::vector<TableRow> rows;
  FILE* file = fopen(table_path().c_str(), "r");
  if (file == nullptr) {
    return rows;
  }
  char* line = nullptr;
  size_t capacity = 0;
  ssize_t n = 0;
  while ((n = getline(&line, &capacity, file)) > 0) {
    std::string text(line, static_cast<size_t>(n));
    if (!text.empty() && text.back() == '\n') {
      text.pop_back();
    }
    std::vector<std::string> fields;
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
      size_t tab = text.find('\t', start);
      if (tab == std::string::npos) {
        break;
      }
      fields.push_back(text.substr(start, tab - start));
      start = tab + 1;
    }
    if (fields.size() != 3) {
      continue;  // a damaged line names no service
    }
    TableRow row;
    row.name = fields[0];
    row.display_name = fields[1];
    row.start_type = static_cast<unsigned>(strtoul(fields[2].c_str(), nullptr, 10));
    row.command_line = text.substr(start);
    rows.push_back(row);
  }
  free(line);
  fclose(file);
  return rows;
}

// Replaces the table as a whole, so that a crash leaves the old or the new table and never half of one.
bool write_table(const std::vector<TableRow>& rows) {
  std::string path = table_path();
  std::string temporary = path + ".new";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    return false;
  }
  std::string all;
  for (const TableRow& row : rows) {
    all += row.name + "\t" + row.display_name + "\t" + std::to_string(row.start_type) + "\t" +
           row.command_line + "\n";
  }
  // The data is forced to disk before the rename; otherwise a crash could leave the new name on a
  // file whose contents never arrived.
  bool ok = ::write(fd, all.data(), all.size()) == static_cast<ssize_t>(all.size()) && fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
    // unlink may change errno, and callers pass on the reason of the first failure.
    int saved = errno;
    unlink(temporary.c_str());
    errno = saved;
    return false;
  }
  return true;
}

// A tab ends a field and a newline ends a row, so a text holding either would be read back as
// other fields or another row.
bool plain_text(const std::string& text) { return text.find_first_of("\t\r\n") == std::string::npos; }

}  // namespace

bool process_running(int pid) {
  // Signal 0 delivers nothing and only tests whether the process exists and may be signalled.
  if (pid <= 0 || kill(pid, 0) != 0) {
    return false;
  }
  // An ended process that its parent has not collected yet is not running either.
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", pid);
  FILE* file = fopen(path, "r");
  if (file == nullptr) {
    return true;
  }
  int read_pid = 0;
  char state = '?';
  int matched = fscanf(file, "%d %*s %c", &read_pid, &state);
  fclose(file);
  // Z is an uncollected process and X a dead one. A line that cannot be parsed leaves the answer
  // of kill standing: running.
  return matched != 2 || (state != 'Z' && state != 'X');
}

namespace {

bool write_all(int fd, const void* bytes, size_t size) {
  return ::write(fd, bytes, size) == static_cast<ssize_t>(size);
}

// In the service's process, between fork and exec: the manager directory, the log, the service's name in the
// environment, and the first status report with its own process id.
[[noreturn]] void exec_service(const Service& service, const std::vector<std::string>& words, int report_fd) {
  // A session of its own keeps the service clear of signals meant for the terminal of the manager
  // that started it.
  setsid();
  int pid = static_cast<int>(getpid());
  // The pid must go first: start_service reads it as the sign that this process came up, and takes
  // a second int as the error of a failed start.
  write_all(report_fd, &pid, sizeof pid);
  std::string directory = service.manager->directory;
  int error = 0;
  if (chdir(directory.c_str()) != 0) {
    error = errno;
  }
  int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int log_fd = ::open((directory + "/" + service.name + ".log").c_str(),
                      O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // The copies made by dup2 do not carry close-on-exec, so the standard streams survive the exec
  // while the descriptors opened above close.
  if (null_fd >= 0) {
    dup2(null_fd, STDIN_FILENO);
  }
  if (log_fd >= 0) {
    dup2(log_fd, STDOUT_FILENO);
    dup2(log_fd, STDERR_FILENO);
  }
  setenv("ZRSVCMGR_SERVICE", service.name.c_str(), 1);
  setenv("ZRSVCMGR_DIR", directory.c_str(), 1);
  ServiceStatus status;
  status.state = SERVICE_START_PENDING;
  status.pid = pid;
  // Written before the exec, so a query made before the service reports for itself already finds a
  // pending state with a live pid, and a second start_service gets EALREADY.
  write_status(service.name, status);
  std::vector<char*> argv;
  for (const std::string& word : words) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  if (error == 0) {
    // execv does not search PATH: the first word must be a path, and a relative one counts from
    // the manager directory entered above.
    execv(argv[0], argv.data());
    error = errno;
  }
  // Reached only when the chdir or the exec failed; errno goes into the status as the exit code
  // and to start_service through the pipe.
  status.state = SERVICE_STOPPED;
  status.win32_exit_code = static_cast<unsigned>(error);
  write_status(service.name, status);
  write_all(report_fd, &error, sizeof error);
  // Leaves without running exit handlers or flushing stdio buffers that the fork copied from the
  // manager.
  _exit(127);
}

}  // namespace

std::string manager_directory() {
  const char* set = getenv("ZRSVCMGR_DIR");
  std::string directory;
  if (set != nullptr && *set != '\0') {
    directory = set;
  } else {
    const char* home = getenv("HOME");
    directory = std::string(home != nullptr ? home : ".") + "/.zrsvcmgr";
  }
  // Makes the last level only, and the result is ignored because the directory may exist already;
  // open_manager checks what is really there.
  mkdir(directory.c_str(), 0700);
  return directory;
}

std::string status_path(const std::string& name) { return manager_directory() + "/" + name + ".status"; }

std::string control_path(const std::string& name) { return manager_directory() + "/" + name + ".control"; }

bool write_status(const std::string& name, const ServiceStatus& status) {
  std::string path = status_path(name);
  // The pid in the name keeps a manager and a service that write the same status at once out of
  // each other's temporary file.
  std::string temporary = path + "." + std::to_string(getpid()) + ".new";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    return false;
  }
  // Six unsigned values of up to 10 digits, an int of up to 11 characters, six spaces and the
  // newline make 78 characters at most.
  char line[160];
  int n = snprintf(line, sizeof line, "%u %u %u %u %u %u %d\n", status.state, status.controls_accepted,
                   status.win32_exit_code, status.service_exit_code, status.checkpoint, status.wait_hint,
                   status.pid);
  bool ok = write_all(fd, line, static_cast<size_t>(n));
  ok = ::close(fd) == 0 && ok;
  if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

// The caller's status is reset first, so a missing file succeeds with the default values, and a
// line with fewer than seven numbers fails with EIO and leaves no half-read values behind.
bool read_status(const std::string& name, ServiceStatus& status) {
  status = ServiceStatus();
  FILE* file = fopen(status_path(name).c_str(), "r");
  if (file == nullptr) {
    return errno == ENOENT;  // never started: stopped
  }
  int matched =
      fscanf(file, "%u %u %u %u %u %u %d", &status.state, &status.controls_accepted, &status.win32_exit_code,
             &status.service_exit_code, &status.checkpoint, &status.wait_hint, &status.pid);
  fclose(file);
  if (matched != 7) {
    status = ServiceStatus();
    errno = EIO;
    return false;
  }
  return true;
}

ServiceManager* open_manager() {
  std::string directory = manager_directory();
  struct stat info {};
  if (stat(directory.c_str(), &info) != 0) {
    return nullptr;
  }
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return nullptr;
  }
  return new ServiceManager{directory};
}

void close_manager(ServiceManager* manager) { delete manager; }

Service* create_service(ServiceManager* manager, const std::string& name, const std::string& display_name,
                        unsigned start_type, const std::string& command_line) {
  // The name becomes part of file names, so a slash, which would lead to another directory, and a
  // leading dot are refused.
  if (manager == nullptr || name.empty() || command_line.empty() || !plain_text(name) ||
      name.find('/') != std::string::npos || name[0] == '.' || !plain_text(display_name) ||
      !plain_text(command_line)) {
    errno = EINVAL;
    return nullptr;
  }
  // Held from the read to the write; otherwise two managers could start from the same table and
  // the later rename would drop the other's row.
  TableLock lock;
  if (!lock.held()) {
    return nullptr;
  }
  std::vector<TableRow> rows = read_table();
  for (const TableRow& row : rows) {
    if (row.name == name) {
      errno = EEXIST;
      return nullptr;
    }
  }
  rows.push_back(TableRow{name, display_name, start_type, command_line});
  if (!write_table(rows)) {
    return nullptr;
  }
  return new Service{manager, name, display_name, start_type, command_line};
}

Service* open_service(ServiceManager* manager, const std::string& name) {
  if (manager == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  for (const TableRow& row : read_table()) {
    if (row.name == name) {
      return new Service{manager, row.name, row.display_name, row.start_type, row.command_line};
    }
  }
  errno = ENOENT;
  return nullptr;
}

void close_service(Service* service) { delete service; }

const std::string& service_command_line(const Service* service) { return service->command_line; }

const std::string& service_display_name(const Service* service) { return service->display_name; }

// Takes the service out of the table without stopping its process, and the handle still has to go
// to close_service.
bool delete_service(Service* service) {
  TableLock lock;
  if (!lock.held()) {
    return false;
  }
  std::vector<TableRow> rows = read_table();
  std::vector<TableRow> kept;
  for (const TableRow& row : rows) {
    if (row.name != service->name) {
      kept.push_back(row);
    }
  }
  if (kept.size() == rows.size()) {
    errno = ENOENT;
    return false;
  }
  if (!write_table(kept)) {
    return false;
  }
  // A later service of the same name must not begin with this one's last status.
  unlink(status_path(service->name).c_str());
  return true;
}

// Only spaces outside quotes separate words, and a quote may open inside a word: a"b c"d gives the
// single word ab cd. A pair of quotes with nothing between them gives an empty word, an unclosed
// quote runs to the end of the line, and a backslash is an ordinary character.
std::vector<std::string> split_command_line(const std::string& command_line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (char c : command_line) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (c == ' ' && !quoted) {
      if (in_word) {
        words.push_back(word);
        word.clear();
        in_word = false;
      }
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) {
    words.push_back(word);
  }
  return words;
}

bool query_service_status(Service* service, ServiceStatus& status) {
  if (!read_status(service->name, status)) {
    return false;
  }
  // A process that was killed leaves its last report behind, so the pid decides whether that state
  // still holds.
  if (status.state != SERVICE_STOPPED && !process_running(status.pid)) {
    status.state = SERVICE_STOPPED;
    status.controls_accepted = 0;
  }
  return true;
}

bool start_service(Service* service) {
  ServiceStatus current;
  if (query_service_status(service, current) && current.state != SERVICE_STOPPED) {
    errno = EALREADY;
    return false;
  }
  std::vector<std::string> words = split_command_line(service->command_line);
  if (words.empty()) {
    errno = EINVAL;
    return false;
  }
  int report[2];
  // Close-on-exec carries the success signal: a successful exec closes the last write end, and the
  // second read below then meets the end of the pipe.
  if (pipe2(report, O_CLOEXEC) != 0) {
    return false;
  }
  // Forked twice, so that the service belongs to no manager process and none has to collect it.
  pid_t child = fork();
  if (child < 0) {
    int saved = errno;
    ::close(report[0]);
    ::close(report[1]);
    errno = saved;
    return false;
  }
  if (child == 0) {
    ::close(report[0]);
    pid_t grandchild = fork();
    if (grandchild == 0) {
      exec_service(*service, words, report[1]);
    }
    _exit(grandchild < 0 ? 1 : 0);
  }
  ::close(report[1]);
  int child_status = 0;
  // Collects the short-lived child. Its exit code is not needed: after a failed second fork nobody
  // writes a pid, the first read gets nothing, and the start fails with ECHILD.
  waitpid(child, &child_status, 0);
  int pid = 0;
  int error = 0;
  bool started = ::read(report[0], &pid, sizeof pid) == static_cast<ssize_t>(sizeof pid);
  // Nothing more before the pipe closes means the exec succeeded.
  if (started && ::read(report[0], &error, sizeof error) == static_cast<ssize_t>(sizeof error)) {
    started = false;
  }
  ::close(report[0]);
  if (!started) {
    errno = error != 0 ? error : ECHILD;
    return false;
  }
  return true;
}

bool control_service(Service* service, unsigned control, ServiceStatus& status) {
  ServiceStatus before;
  if (!query_service_status(service, before) || before.state == SERVICE_STOPPED) {
    errno = ESRCH;
    return false;
  }
  // Opening a FIFO for writing without a reader would block; with O_NONBLOCK it fails at once, and
  // that is reported as ESRCH, just like a FIFO that is not there.
  int fd = ::open(control_path(service->name).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    errno = ESRCH;
    return false;
  }
  // One byte travels, so a control has to lie between 0 and 255.
  unsigned char code = static_cast<unsigned char>(control);
  bool sent = write_all(fd, &code, 1);
  ::close(fd);
  if (!sent) {
    return false;
  }
  // The hint is in milliseconds and comes from the status before the control; 0 means 5000.
  unsigned wait_ms = before.wait_hint > 0 ? before.wait_hint : 5000;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  // The status is read at least once, however short the hint. Running out of time also returns
  // true, so the caller has to look at status.state; a control that changes no state takes the
  // whole wait, about 5 seconds without a hint.
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!query_service_status(service, status)) {
      return false;
    }
  } while (status.state == before.state && std::chrono::steady_clock::now() < deadline);
  return true;
}

}  // namespace svcmgr
