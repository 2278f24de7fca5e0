/*
 * Joins a path and a version id around the separator, strips a bare one from the end and tells
 * whether an id follows it, on plain C strings.
 */
#include "platform/vcstore/vob/tbs_pname.h"

#include "platform/vcstore/base/strutl.h"

#include <cstring>

extern "C" {

int tbs_version_ext_pname(char* buf, const char* path, const char* version) {
  if (!buf) return 1072;
  // The results are gathered with |=, so a cut in any of the three steps is reported at the end.
  int cut = strutl_cpy_buf(buf, path ? path : "", TBS_PNAME_SIZE);
  cut |= strutl_concat(buf, TBS_VERSION_EXT, TBS_PNAME_SIZE);
  cut |= strutl_concat(buf, version ? version : "", TBS_PNAME_SIZE);
  return cut ? 1084 : 0;
}

char* tbs_strip_ver_ext_chars(char* path) {
  if (!path) return path;
  size_t n = std::strlen(path);
  size_t ext = std::strlen(TBS_VERSION_EXT);
  if (n >= ext && std::strcmp(path + n - ext, TBS_VERSION_EXT) == 0) path[n - ext] = '\0';
  return path;
}

int tbs_pname_contains_version_suffix(const char* path) {
  const char* at = path ? std::strstr(path, TBS_VERSION_EXT) : nullptr;
  // "/src/main.c^^" has nothing after the separator and gives 0.
  return at && at[std::strlen(TBS_VERSION_EXT)] ? 1 : 0;
}

const char* tbs_text_mode_to_str(int mode) {
  switch (mode) {
    case 0: return "transparent";
    case 1: return "insert_cr";
    case 2: return "strip_cr";
    default: return "unknown";
  }
}

}  // extern "C"
