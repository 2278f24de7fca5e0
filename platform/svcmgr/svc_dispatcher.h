// The service's side of the service control manager: the dispatcher that runs the service main and hands
// controls to its handler, and status reports.
#ifndef SVCMGR_SVC_DISPATCHER_H
#define SVCMGR_SVC_DISPATCHER_H

#include "platform/svcmgr/svc_manager.h"

namespace svcmgr {

using ServiceMainFunction = void (*)(int argc, char** argv);
using ControlHandlerFunction = void (*)(unsigned control);

struct ServiceTableEntry {
  const char* name;
  ServiceMainFunction main;
};

struct StatusHandle;

// Connects the process to the manager and runs the entry of the service it was started as (the table ends
// with a null name): the service main on a thread of its own, while this thread hands every control to the
// registered handler. Returns true once the service has reported itself stopped or its main has returned;
// false at once, with errno ENOTCONN, when the process was not started by the manager.
bool start_service_ctrl_dispatcher(const ServiceTableEntry* table);

// Registers the control handler of the running service; null (errno ENOENT) for another name or outside a
// dispatcher.
StatusHandle* register_service_ctrl_handler(const char* name, ControlHandlerFunction handler);

// Reports the service's status to the manager.
bool set_service_status(StatusHandle* handle, const ServiceStatus& status);

}  // namespace svcmgr

#endif
