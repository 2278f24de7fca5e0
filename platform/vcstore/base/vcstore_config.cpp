/*
 * Works out the home folder anew at each call: the override if it is not empty, else a non-empty
 * VCSTORE_HOME, else the build's default. The override is the only state kept here and is touched
 * only under the mutex; the environment is read after the lock is released.
 */
#include "platform/vcstore/base/vcstore_config.h"

#include "platform/vcstore/base/file_io.h"

#include <cstdlib>
#include <mutex>

namespace vcstore {
namespace {

std::mutex& config_mutex() {
  // Allocated once and never deleted, so it stays usable by code that runs while static objects
  // are being destroyed.
  static std::mutex* m = new std::mutex;
  return *m;
}

std::string& home_override() {
  static std::string* path = new std::string;
  return *path;
}

}  // namespace

std::string home() {
  {
    std::lock_guard<std::mutex> lock(config_mutex());
    if (!home_override().empty()) return home_override();
  }
  const char* env = std::getenv("VCSTORE_HOME");
  if (env && *env) return env;
  return VCSTORE_DEFAULT_HOME;
}

// Must follow the same order of sources as home(), or the two would disagree.
bool home_is(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(config_mutex());
    if (!home_override().empty()) return home_override() == path;
  }
  const char* env = std::getenv("VCSTORE_HOME");
  return path == (env && *env ? env : VCSTORE_DEFAULT_HOME);
}

void set_home(const std::string& path) {
  std::lock_guard<std::mutex> lock(config_mutex());
  home_override() = path;
}

std::string home_folder(const std::string& relative) {
  std::string path = home() + "/" + relative;
  if (vcstore::make_path(path, 0700, true) != 0) return std::string();
  return path;
}

}  // namespace vcstore
