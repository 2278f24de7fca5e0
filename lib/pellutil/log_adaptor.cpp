/*
 * Starts the logging library and publishes its manager and four loggers through static pointers,
 * which stay null until initialize succeeds.
 */
#include "lib/pellutil/log_adaptor.h"

#include "lib/pellutil/critical_section.h"
#include "platform/yonlog/yl_log_manager.h"

namespace Log {

LogManager* LogAdaptor::log_manager = nullptr;
LoggerGroup* LogAdaptor::logger_tavrpc = nullptr;
LoggerGroup* LogAdaptor::logger_kesh = nullptr;
LoggerGroup* LogAdaptor::logger_wqrpc = nullptr;
LoggerGroup* LogAdaptor::logger_zrrpc = nullptr;

LogManager* LogAdaptor::initialize(const char* program, const char* config_dir, const char* component,
                                   int port) {
  // One lock shared by all calls, so that two initializations do not mix their pointers; C++
  // constructs it once even if the first calls coincide.
  static Kesh::CriticalSectionLock lock;
  Kesh::CriticalSection hold(lock);
  // Assigned before the null test, so a failed restart clears the manager while the loggers keep
  // their earlier values.
  log_manager =
      YlLogManager::initialize(program != nullptr ? program : "", config_dir != nullptr ? config_dir : ".",
                               component != nullptr ? component : "", port, "");
  if (log_manager == nullptr) {
    return nullptr;
  }
  logger_tavrpc = log_manager->get_logger("TavRpc");
  logger_kesh = log_manager->get_logger("Kesh");
  logger_wqrpc = log_manager->get_logger("WqRpc");
  logger_zrrpc = log_manager->get_logger("ZrRpc");
  return log_manager;
}

LogManager* LogAdaptor::get_log_manager() { return log_manager; }

}  // namespace Log
