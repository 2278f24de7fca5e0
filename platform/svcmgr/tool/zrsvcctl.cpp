// zrsvcctl: starts, stops and queries the services of the service control manager.
//   zrsvcctl start NAME   starts the service and waits up to 20 s for it to report running
//   zrsvcctl stop NAME    sends the stop control and waits up to a minute for the process to end
//   zrsvcctl query NAME   prints the service's status
// Prints "STATE <state> PID <pid>" and ends with 0, or prints the failure and ends with 1.
#include "platform/svcmgr/svc_manager.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

const char* state_name(unsigned state) {
  switch (state) {
    case svcmgr::SERVICE_STOPPED: return "STOPPED";
    case svcmgr::SERVICE_START_PENDING: return "START_PENDING";
    case svcmgr::SERVICE_STOP_PENDING: return "STOP_PENDING";
    case svcmgr::SERVICE_RUNNING: return "RUNNING";
    default: return "UNKNOWN";
  }
}

int fail(const char* what) {
  fprintf(stderr, "zrsvcctl: %s: %s\n", what, strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: zrsvcctl start|stop|query NAME\n");
    return 2;
  }
  std::string command = argv[1];
  svcmgr::ServiceManager* manager = svcmgr::open_manager();
  if (manager == nullptr) {
    return fail("cannot open the service manager");
  }
  svcmgr::Service* service = svcmgr::open_service(manager, argv[2]);
  if (service == nullptr) {
    return fail("cannot open the service");
  }
  svcmgr::ServiceStatus status;
  if (command == "start") {
    if (!svcmgr::start_service(service)) {
      return fail("cannot start the service");
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      svcmgr::query_service_status(service, status);
    } while (status.state == svcmgr::SERVICE_START_PENDING && std::chrono::steady_clock::now() < deadline);
  } else if (command == "stop") {
    if (!svcmgr::control_service(service, svcmgr::SERVICE_CONTROL_STOP, status)) {
      return fail("cannot stop the service");
    }
    // A service reports stopped before its process has ended (it still closes its connections and removes
    // its temporary folder): stopped is answered once the process is gone.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (svcmgr::process_running(status.pid) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (svcmgr::process_running(status.pid)) {
      status.state = svcmgr::SERVICE_STOP_PENDING;
    }
  } else if (command == "query") {
    if (!svcmgr::query_service_status(service, status)) {
      return fail("cannot query the service");
    }
  } else {
    fprintf(stderr, "usage: zrsvcctl start|stop|query NAME\n");
    return 2;
  }
  printf("STATE %s PID %d\n", state_name(status.state), status.pid);
  svcmgr::close_service(service);
  svcmgr::close_manager(manager);
  return 0;
}
