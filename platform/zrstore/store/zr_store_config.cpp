#include "platform/zrstore/store/zr_store_config.h"

#include "platform/zrstore/store/store_schema.h"

#include <cstdlib>
#include <mutex>

namespace {
// The setting has a lock of its own: it is read from calls that hold the store lock either way.
std::mutex& home_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::string& home_override() {
  static std::string path;
  return path;
}
}  // namespace

std::string zr_store_home() {
  std::lock_guard<std::mutex> hold(home_mutex());
  if (!home_override().empty()) return home_override();
  const char* env = std::getenv("ZRSTORE_HOME");
  if (env && *env) return env;
  return ZRSTORE_DEFAULT_HOME;
}

void zr_store_set_home(const std::string& path) {
  std::lock_guard<std::mutex> hold(home_mutex());
  home_override() = path;
}

std::string zr_store_installation_path(const std::string& home) {
  return home + "/" + zrstore::kInstallationFileName;
}
