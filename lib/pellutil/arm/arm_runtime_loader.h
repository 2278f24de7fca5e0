// Kesh::ArmRuntimeLoader: loads the ARM 4.0 agent library at run time by its name, leaving the search to the
// system's loader, and looks up the seven entry points the instrumentation calls. The library handle and the
// entry points are process-wide; loading happens at registration, on one thread, before any worker runs.
#ifndef KESH_ARM_RUNTIME_LOADER_H
#define KESH_ARM_RUNTIME_LOADER_H

#include "platform/arm4/arm4.h"

namespace Kesh {

class ArmRuntimeLoader {
 public:
  static const char* const LIBRARY_NAME;  // "libarm4.so"

  static bool loaded() { return s_library != nullptr; }

 private:
  friend class ArmApplication;
  friend class ArmPerThreadOperationStack;

  // 0 when the agent is loaded with every entry point (at once when it already is); else logs the failure on
  // the "Kesh" logger (when there is one), leaves nothing loaded and answers -21000.
  static arm_error_t load_runtime();

  static void* s_library;
  static decltype(&::arm_register_application) s_register_application;
  static decltype(&::arm_start_application) s_start_application;
  static decltype(&::arm_start_transaction) s_start_transaction;
  static decltype(&::arm_stop_transaction) s_stop_transaction;
  static decltype(&::arm_register_transaction) s_register_transaction;
  static decltype(&::arm_get_error_message) s_get_error_message;
  static decltype(&::arm_get_arrival_time) s_get_arrival_time;
};

}  // namespace Kesh

#endif  // KESH_ARM_RUNTIME_LOADER_H
