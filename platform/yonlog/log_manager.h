// The logging manager of a process: hands out named loggers that all write into its log file.
#ifndef YONLOG_LOG_MANAGER_H
#define YONLOG_LOG_MANAGER_H

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/yonlog/logger_group.h"

namespace Log {

class LogFile;

class LogManager {
 public:
  // directory: the folder of the manager's log file, where loggers may also open their own trace files.
  LogManager(std::shared_ptr<LogFile> file, std::string directory);
  LogManager(const LogManager&) = delete;
  LogManager& operator=(const LogManager&) = delete;

  // The logger of that name, made on first request; it stays valid for the life of the process.
  LoggerGroup* get_logger(const char* name);
  const std::string& directory() const { return directory_; }

 private:
  std::shared_ptr<LogFile> file_;
  std::string directory_;
  std::mutex lock_;
  std::map<std::string, std::unique_ptr<LoggerGroup>> loggers_;
};

}  // namespace Log

#endif  // YONLOG_LOG_MANAGER_H
