/*
 * Picks the temporary folder from three environment variables, falling back to /tmp. One function
 * takes the first non-empty value unchecked; the other passes over values that fail
 * writable_folder(). The FolderSetting objects are not read here: being declared lists them for
 * refused_settings().
 */
#include "platform/envsettings/temporary_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/envsettings/env_setting.h"

namespace envsettings {

namespace {

const FolderSetting kTmp("TMP");
const FolderSetting kTmpDir("TMPDIR");
const FolderSetting kTemp("TEMP");

bool writable_folder(const char* path) {
  struct stat info {};
  return path != nullptr && *path != '\0' && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode) &&
         ::access(path, W_OK | X_OK) == 0;
}

// Stops at one character so that "/" stays the root: "/tmp//" becomes "/tmp" and "///" becomes
// "/".
std::string without_trailing_slash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

constexpr const char* kNames[] = {"TMP", "TMPDIR", "TEMP"};

}  // namespace

std::string temporary_folder() {
  for (const char* name : kNames) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return without_trailing_slash(value);
  }
  return "/tmp";
}

std::string writable_temporary_folder() {
  for (const char* name : kNames) {
    const char* value = std::getenv(name);
    if (writable_folder(value)) return without_trailing_slash(value);
  }
  return writable_folder("/tmp") ? "/tmp" : std::string();
}

}  // namespace envsettings
