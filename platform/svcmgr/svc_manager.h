// The service control manager: a table of installed services kept in a file, and the manager's side of
// running them (start, stop control, status). The service's own side is svc_dispatcher.h.
//
// Everything lives in the manager directory: the environment variable ZRSVCMGR_DIR, else ~/.zrsvcmgr. It
// holds "services.table" (one line per service: name, display name, start type and command line, separated
// by tabs), and per service "<name>.status" (the last reported status), "<name>.control" (the control
// channel, present while the service's dispatcher runs) and "<name>.log" (its standard output and error).
// A started service runs detached in that directory. Failures return false or null with errno set.
#ifndef SVCMGR_SVC_MANAGER_H
#define SVCMGR_SVC_MANAGER_H

#include <string>
#include <vector>

namespace svcmgr {

constexpr unsigned SERVICE_STOPPED = 1;
constexpr unsigned SERVICE_START_PENDING = 2;
constexpr unsigned SERVICE_STOP_PENDING = 3;
constexpr unsigned SERVICE_RUNNING = 4;

constexpr unsigned SERVICE_CONTROL_STOP = 1;
constexpr unsigned SERVICE_ACCEPT_STOP = 1;

constexpr unsigned SERVICE_AUTO_START = 2;
constexpr unsigned SERVICE_DEMAND_START = 3;

struct ServiceStatus {
  unsigned state = SERVICE_STOPPED;
  unsigned controls_accepted = 0;
  unsigned win32_exit_code = 0;
  unsigned service_exit_code = 0;
  unsigned checkpoint = 0;
  unsigned wait_hint = 0;
  int pid = 0;  // the service's process; 0 when it never ran
};

struct ServiceManager;
struct Service;

// The manager directory, made (owner-only) when missing.
std::string manager_directory();

ServiceManager* open_manager();
void close_manager(ServiceManager* manager);

// Installs a service; EEXIST when the name is taken, EINVAL for a name or text with a tab or line end (or a
// name with "/"), an empty name or an empty command line.
Service* create_service(ServiceManager* manager, const std::string& name, const std::string& display_name,
                        unsigned start_type, const std::string& command_line);
// ENOENT when no such service is installed.
Service* open_service(ServiceManager* manager, const std::string& name);
void close_service(Service* service);

bool delete_service(Service* service);
const std::string& service_command_line(const Service* service);
const std::string& service_display_name(const Service* service);

// Runs the service's command line as a detached process; EALREADY when it is running. Returns once the
// process has started; the service reports running through its dispatcher.
bool start_service(Service* service);
// Sends a control to the running service and returns its status after handling (waiting up to its wait
// hint for the state to move); ESRCH when the service is not running.
bool control_service(Service* service, unsigned control, ServiceStatus& status);
// The last reported status; a service whose process has ended is stopped.
bool query_service_status(Service* service, ServiceStatus& status);
// Whether the process runs (an ended one its parent has not collected yet does not).
bool process_running(int pid);

// Splits a command line at blanks; a double-quoted part is one word without its quotes.
std::vector<std::string> split_command_line(const std::string& command_line);

// Shared with the service's side.
std::string status_path(const std::string& name);
std::string control_path(const std::string& name);
bool write_status(const std::string& name, const ServiceStatus& status);
bool read_status(const std::string& name, ServiceStatus& status);

}  // namespace svcmgr

#endif
