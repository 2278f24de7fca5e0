// Start-up of the logging library.
#ifndef YONLOG_YL_LOG_MANAGER_H
#define YONLOG_YL_LOG_MANAGER_H

#include <string>

#include "platform/yonlog/log_manager.h"

namespace Log {

class YlLogManager {
 public:
  // Makes a logging manager whose log file "<component>_<port>.log" lies in the configuration directory.
  // Null when the directory cannot take the file or the component name is not a plain file-name part
  // (letters, digits, '_', '-', '.', not starting with '.'). Every call makes a new manager; managers and
  // their loggers are never released. Nothing is ever written to standard output or standard error.
  static LogManager* initialize(const std::string& program, const std::string& config_dir,
                                const std::string& component, int port, const std::string& extra);
};

}  // namespace Log

#endif  // YONLOG_YL_LOG_MANAGER_H
