/*
 * Runs one service inside its own process. start_service_ctrl_dispatcher picks the table entry
 * named by ZRSVCMGR_SERVICE, makes a FIFO for controls and starts the service main on a second
 * thread, then stays in a loop that reads one byte per control and calls the registered handler.
 * Both threads share g_service, whose atomics carry the handler, the end of the main and the last
 * reported state. Reports go through write_status to the status file, and a reported stop also
 * ends the loop.
 */
#include "platform/svcmgr/svc_dispatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace svcmgr {

struct StatusHandle {
  std::string name;
};

namespace {

// The one service this process runs; the dispatcher fills it before the service main starts.
struct RunningService {
  std::string name;
  ServiceMainFunction main = nullptr;
  std::atomic<ControlHandlerFunction> handler{nullptr};
  std::atomic<bool> main_returned{false};
  std::atomic<unsigned> reported_state{SERVICE_START_PENDING};
  StatusHandle handle;
};

RunningService* g_service = nullptr;

void* run_service_main(void*) {
  std::string name = g_service->name;
  char* argv[] = {&name[0], nullptr};
  g_service->main(1, argv);
  g_service->main_returned = true;
  return nullptr;
}

}  // namespace

bool start_service_ctrl_dispatcher(const ServiceTableEntry* table) {
  const char* name = getenv("ZRSVCMGR_SERVICE");
  if (name == nullptr || *name == '\0' || table == nullptr || g_service != nullptr) {
    errno = ENOTCONN;
    return false;
  }
  const ServiceTableEntry* entry = table;
  while (entry->name != nullptr && strcmp(entry->name, name) != 0) {
    ++entry;
  }
  if (entry->name == nullptr || entry->main == nullptr) {
    errno = ENOTCONN;
    return false;
  }
  std::string channel = control_path(name);
  unlink(channel.c_str());
  if (mkfifo(channel.c_str(), 0600) != 0) {
    return false;
  }
  // Opened for reading and writing, so that the channel never reads as closed between two managers' writes.
  int fd = ::open(channel.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    int saved = errno;
    unlink(channel.c_str());
    errno = saved;
    return false;
  }
  // Static, because the detached main thread may go on using it after this function has returned
  // on a reported stop.
  static RunningService service;
  service.name = name;
  service.main = entry->main;
  service.handle.name = name;
  g_service = &service;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, run_service_main, nullptr) != 0) {
    ::close(fd);
    unlink(channel.c_str());
    g_service = nullptr;
    errno = EAGAIN;
    return false;
  }
  pthread_detach(thread);
  while (!service.main_returned && service.reported_state != SERVICE_STOPPED) {
    pollfd p = {fd, POLLIN, 0};
    // The 200 ms limit lets the loop recheck its two end conditions when no control arrives.
    if (poll(&p, 1, 200) <= 0) {
      continue;
    }
    unsigned char control = 0;
    if (::read(fd, &control, 1) == 1) {
      ControlHandlerFunction handler = service.handler;
      if (handler != nullptr) {
        handler(control);
      }
    }
  }
  ::close(fd);
  unlink(channel.c_str());
  if (service.reported_state != SERVICE_STOPPED) {
    ServiceStatus stopped;
    stopped.pid = static_cast<int>(getpid());
    write_status(service.name, stopped);
  }
  return true;
}

StatusHandle* register_service_ctrl_handler(const char* name, ControlHandlerFunction handler) {
  if (g_service == nullptr || name == nullptr || g_service->name != name) {
    errno = ENOENT;
    return nullptr;
  }
  g_service->handler = handler;
  return &g_service->handle;
}

bool set_service_status(StatusHandle* handle, const ServiceStatus& status) {
  if (handle == nullptr || g_service == nullptr) {
    errno = EINVAL;
    return false;
  }
  ServiceStatus reported = status;
  // The caller's pid is replaced, since query_service_status takes a service without a live pid as
  // stopped.
  reported.pid = static_cast<int>(getpid());
  if (!write_status(handle->name, reported)) {
    return false;
  }
  // Set only after the file is written, so the dispatcher does not end on a stop that was never
  // recorded.
  g_service->reported_state = status.state;
  return true;
}

}  // namespace svcmgr
