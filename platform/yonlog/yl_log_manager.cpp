/*
 * Starts logging: checks the component name, opens the log file, puts a LogManager on it and
 * writes a first line with the start parameters. Both failures return null before a manager is
 * made, so nothing has to be undone.
 */
#include "platform/yonlog/yl_log_manager.h"

#include <mutex>
#include <vector>

#include "platform/yonlog/log_file.h"

namespace Log {

namespace {

// Loggers handed out stay valid for the life of the process, so their managers are kept, never destroyed.
void keep(LogManager* manager) {
  // The lock and the list are allocated and never freed, so they remain usable while static
  // objects are destroyed at exit.
  static std::mutex* lock = new std::mutex;
  static auto* managers = new std::vector<LogManager*>;
  std::lock_guard<std::mutex> guard(*lock);
  managers->push_back(manager);
}

}  // namespace

LogManager* YlLogManager::initialize(const std::string& program, const std::string& config_dir,
                                     const std::string& component, int port, const std::string& extra) {
  if (!LogFile::plain_name(component) || config_dir.empty()) {
    return nullptr;
  }
  const std::string path = config_dir + "/" + component + "_" + std::to_string(port) + ".log";
  std::shared_ptr<LogFile> file = LogFile::open(path);
  if (!file) {
    return nullptr;
  }
  LogManager* manager = new LogManager(file, config_dir);
  keep(manager);
  std::string started =
      "logging started: program=" + program + " component=" + component + " port=" + std::to_string(port);
  if (!extra.empty()) {
    started += " extra=" + extra;
  }
  manager->get_logger("YonLog")->info(started.c_str(), 0);
  return manager;
}

}  // namespace Log
