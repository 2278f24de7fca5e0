/*
 * Refuses names that would lead out of or below the folder they are joined to.
 */
#include "applets/webcm/wqweb/lib/wqw_paths.h"

#include <cstring>

bool wqw_is_plain_component(const char* name) {
  return name[0] != '\0' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
         std::strchr(name, '/') == nullptr;
}
