// Log::LogAdaptor: the system's one entry to the logging library. One call at start-up makes the logging
// manager and fetches the four named loggers, which the rest of the system then reaches through these
// globals. A program that never calls initialize has no loggers: code that may run there logs only when the
// pointer is set.
#ifndef KESH_LOG_ADAPTOR_H
#define KESH_LOG_ADAPTOR_H

#include "platform/yonlog/log_manager.h"
#include "platform/yonlog/logger_group.h"

namespace Log {

class LogAdaptor {
 public:
  static LogManager* log_manager;
  static LoggerGroup* logger_tavrpc;  // "TavRpc": the generic RPC server layer
  static LoggerGroup* logger_kesh;    // "Kesh": the utility and XML libraries
  static LoggerGroup* logger_wqrpc;   // "WqRpc": the version-control server
  static LoggerGroup* logger_zrrpc;   // "ZrRpc": the change-request server

  // Starts the logging library with the program text, the configuration directory (null: "."), the component
  // name and the port, and fetches the four loggers. Returns the manager, or null when the library made none;
  // then the loggers keep their previous values. Must finish before other threads log; the globals are read
  // without a lock afterwards. The adaptor owns nothing it stores.
  static LogManager* initialize(const char* program, const char* config_dir, const char* component, int port);

  static LogManager* get_log_manager();
};

}  // namespace Log

#endif  // KESH_LOG_ADAPTOR_H
