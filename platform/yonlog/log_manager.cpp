/*
 * Hands out one logger per name, made under a lock on first request and sharing the manager's log
 * file; a null name means the empty name.
 */
#include "platform/yonlog/log_manager.h"

#include "platform/yonlog/log_file.h"

namespace Log {

LogManager::LogManager(std::shared_ptr<LogFile> file, std::string directory)
    : file_(std::move(file)), directory_(std::move(directory)) {}

LoggerGroup* LogManager::get_logger(const char* name) {
  const std::string key = name != nullptr ? name : "";
  std::lock_guard<std::mutex> guard(lock_);
  std::unique_ptr<LoggerGroup>& slot = loggers_[key];
  if (!slot) {
    slot.reset(new LoggerGroup(key, file_));
  }
  return slot.get();
}

}  // namespace Log
