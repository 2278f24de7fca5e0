/*
 * Installs and removes the program as a service and runs it as one. Installing records a command
 * line with -start_service and the port; when the program is run with that line, the port goes
 * into g_service_port, the dispatcher is given service_main, and service_main calls the server's
 * main with a command line built afresh. A stop request arrives in service_control_handler, which
 * reports the service as stopped. Failures are reported from errno, so the order of calls before a
 * report matters.
 */
#include "server/tav/zrrpc/service_mode.h"

#include "server/tav/common/process_end.h"
#include "server/tav/zrrpc/command_line.h"

#include <sys/eventfd.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "lib/pellutil/tav_exception.h"
#include "platform/svcmgr/svc_dispatcher.h"

namespace ZrRpc {

namespace {

const char kServiceName[] = "ZRRPC_Chart_Server";
const char kDisplayName[] = "ZRRPC Chart Server";
constexpr size_t kPathCapacity = 512;

// Used when no -port is given, both for the installed command line and for the server that the
// service runs.
int g_service_port = 2345;
int g_stop_event = -1;
svcmgr::StatusHandle* g_status_handle = nullptr;
// The server's main, which the service runs.
ServiceProgram g_service_program = nullptr;

// The program's full path, or false when it cannot be read whole into the 512-character buffer.
bool module_file_name(std::string& path) {
  char buffer[kPathCapacity];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink cuts a long path without an error and adds no terminator, so a completely filled
  // buffer counts as too long; the longest path accepted is 511 characters.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) {
    if (n > 0) {
      errno = ENAMETOOLONG;
    }
    return false;
  }
  path.assign(buffer, static_cast<size_t>(n));
  return true;
}

// Prints the text and then the last error, so callers set or restore errno just before the call
// where it could be missing or overwritten.
void fail_with_last_error(const char* text) {
  print_to_stderr("%s", text);
  print_last_error();
}

svcmgr::ServiceStatus service_status(unsigned state) {
  svcmgr::ServiceStatus status;
  status.state = state;
  status.controls_accepted = svcmgr::SERVICE_ACCEPT_STOP;
  status.win32_exit_code = 0;
  status.service_exit_code = 0;
  status.checkpoint = 0;
  status.wait_hint = 5000;
  return status;
}

}  // namespace

int service_port() { return g_service_port; }

// Later options overwrite earlier ones: "-port 1 -port 0" leaves 0. The value is stepped over
// after it is read, so it is never examined as an option itself.
void parse_service_port(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-port") != 0) {
      continue;
    }
    if (i + 1 >= argc) {
      print_to_stderr("Must specify a number with -port option");
      TavCommon::exit_process(-1);
    }
    int32_t port = 0;
    if (!TavCommon::read_option_number("-port", argv[i + 1],
                                       "Must specify a valid integer with -port option: %s",
                                       TavCommon::kPortRange, port)) {
      TavCommon::exit_process(-1);
    }
    g_service_port = port;
    ++i;
  }
}

void install_service(int argc, char** argv) {
  parse_service_port(argc, argv);
  std::string path;
  if (!module_file_name(path)) {
    fail_with_last_error("Call to GetModuleFileName failed\n");
    return;
  }
  // The path is quoted, so that a path with blanks cannot be read as another program with arguments; a
  // path that holds a quote itself cannot be quoted and is refused.
  if (path.find('"') != std::string::npos) {
    errno = EINVAL;
    fail_with_last_error("The program path cannot be quoted in the service command line\n");
    return;
  }
  // The port is stored in the command line because the service starts as a new process, which
  // learns it only from there. For /opt/zrrpc and the default port the line is "/opt/zrrpc"
  // -start_service -port 2345, with the quotes kept.
  std::string command_line = "\"" + path + "\" -start_service -port " + std::to_string(g_service_port);
  if (command_line.size() >= kPathCapacity) {
    errno = ENAMETOOLONG;
    fail_with_last_error("The service command line does not fit in 512 characters\n");
    return;
  }
  svcmgr::ServiceManager* manager = svcmgr::open_manager();
  if (manager == nullptr) {
    fail_with_last_error("Call to OpenSCManager failed\n");
    return;
  }
  svcmgr::Service* service =
      svcmgr::create_service(manager, kServiceName, kDisplayName, svcmgr::SERVICE_AUTO_START, command_line);
  // Closing the manager may change errno, so the error of create_service is kept for the message.
  int saved = errno;
  svcmgr::close_manager(manager);
  if (service == nullptr) {
    errno = saved;
    fail_with_last_error("Call to CreateService failed\n");
    return;
  }
  svcmgr::close_service(service);
}

void remove_service() {
  svcmgr::ServiceManager* manager = svcmgr::open_manager();
  if (manager == nullptr) {
    fail_with_last_error("Call to OpenSCManager failed\n");
    return;
  }
  svcmgr::Service* service = svcmgr::open_service(manager, kServiceName);
  if (service == nullptr) {
    int saved = errno;
    svcmgr::close_manager(manager);
    errno = saved;
    fail_with_last_error("Call to OpenService failed\n");
    return;
  }
  svcmgr::ServiceStatus status;
  // A service that is not running refuses the stop request; the wait is then skipped and the
  // service is simply deleted.
  if (svcmgr::control_service(service, svcmgr::SERVICE_CONTROL_STOP, status)) {
    // The stop only begins with the request, so the state is asked for once a second until it is
    // no longer pending or the query fails.
    while (status.state == svcmgr::SERVICE_STOP_PENDING) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      if (!svcmgr::query_service_status(service, status)) {
        break;
      }
    }
    if (status.state != svcmgr::SERVICE_STOPPED) {
      fail_with_last_error("Service not stopped\n");
    }
  }
  // Deletion is tried even after "Service not stopped"; that message does not end the removal.
  if (!svcmgr::delete_service(service)) {
    fail_with_last_error("Call to DeleteService failed\n");
  }
  svcmgr::close_service(service);
  svcmgr::close_manager(manager);
}

void print_usage() {
  print_to_stderr("\n");
  print_to_stderr("Usage:\n");
  print_to_stderr("\n");
  print_to_stderr("zrrpc.exe -install_service [-port PORT]\n");
  print_to_stderr("\n");
  print_to_stderr("zrrpc.exe -remove_service\n");
  print_to_stderr("\n");
  print_to_stderr("zrrpc -sso_password PASSWORD\n");
}

void set_service_program(ServiceProgram program) { g_service_program = program; }

void start_service_dispatcher() {
  // The entry of two nulls marks the end of the table.
  static const svcmgr::ServiceTableEntry table[] = {{kServiceName, service_main}, {nullptr, nullptr}};
  if (!svcmgr::start_service_ctrl_dispatcher(table)) {
    fail_with_last_error("Failed to start service dispatcher\n");
  }
}

void service_main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  // Created before the control handler is registered, so that a stop request finds the event in
  // place.
  g_stop_event = eventfd(0, EFD_CLOEXEC);
  if (g_stop_event < 0) {
    fail_with_last_error("Call to Create StopEvent failed\n");
    TavCommon::exit_process(-1);
  }
  std::string path;
  if (!module_file_name(path)) {
    fail_with_last_error("Call to GetModuleFileName failed\n");
    TavCommon::exit_process(-1);
  }
  // The server's own command line; it lives as long as the process.
  static std::string words[5];
  static char* vector[6];
  words[0] = path;
  words[1] = "-team_bin";
  // The folder of the program: /opt/tav/zrrpc gives /opt/tav, and a path without a slash gives an
  // empty word.
  words[2] = path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
  words[3] = "-port";
  words[4] = std::to_string(g_service_port);
  for (int i = 0; i < 5; ++i) {
    // These point into the strings' own buffers, so words must not be changed once the loop has
    // run.
    vector[i] = &words[i][0];
  }
  vector[5] = nullptr;
  // The handle must exist before the first status report, and the handler before the service says
  // that it is running and accepts a stop.
  g_status_handle = svcmgr::register_service_ctrl_handler(kServiceName, service_control_handler);
  if (!svcmgr::set_service_status(g_status_handle, service_status(svcmgr::SERVICE_RUNNING))) {
    fail_with_last_error("Failed to set server status\n");
  }
  // The count leaves out the closing null pointer. The pointer to the server's main is called
  // unchecked, so set_service_program must have run before the dispatcher starts.
  g_service_program(5, vector);
}

void service_control_handler(unsigned control) {
  if (control != svcmgr::SERVICE_CONTROL_STOP) {
    return;
  }
  if (g_stop_event >= 0) {
    // An eventfd takes writes of exactly eight bytes, hence the 64-bit type; the value is added to
    // its counter.
    uint64_t one = 1;
    ssize_t ignored = write(g_stop_event, &one, sizeof one);
    (void)ignored;
  }
  if (!svcmgr::set_service_status(g_status_handle, service_status(svcmgr::SERVICE_STOPPED))) {
    fail_with_last_error("Failed to set server status to stopped\n");
  }
}

}  // namespace ZrRpc
