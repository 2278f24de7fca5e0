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
  explicit LogManager(std::shared_ptr<LogFile> file);
  LogManager(const LogManager&) = delete;
  LogManager& operator=(const LogManager&) = delete;

  // The logger of that name, made on first request; it stays valid for the life of the process.
  LoggerGroup* get_logger(const char* name);

 private:
  std::shared_ptr<LogFile> file_;
  std::mutex lock_;
  std::map<std::string, std::unique_ptr<LoggerGroup>> loggers_;
};

}  // namespace Log

#endif  // YONLOG_LOG_MANAGER_H
