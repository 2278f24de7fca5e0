#include "platform/zrstore/store/zr_store_config.h"

#include "platform/zrstore/store/store_lock.h"
#include "platform/zrstore/store/store_schema.h"

#include <cstdlib>

namespace {
std::string& home_override() {
  static std::string path;
  return path;
}
}  // namespace

std::string zr_store_home() {
  zrstore::StoreGuard guard;
  if (!home_override().empty()) return home_override();
  const char* env = std::getenv("ZRSTORE_HOME");
  if (env && *env) return env;
  return ZRSTORE_DEFAULT_HOME;
}

void zr_store_set_home(const std::string& path) {
  zrstore::StoreGuard guard;
  home_override() = path;
}

std::string zr_store_installation_path(const std::string& home) {
  return home + "/" + zrstore::kInstallationFileName;
}
