/*
 * Walks a client path name by name, taking "/" and "\" alike as separators, either to decide
 * whether it stays below a view root or to reduce it to a comparable key. The check reads the file
 * system and the key works on the text alone, so a key says nothing about confinement.
 */
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_view_confined_path.h"

#include "platform/vcstore/view/copy_area_confine.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <string>

bool wqw_view_confined_path(const char* view_root, const char* relative, size_t length) {
  if (view_root == nullptr || relative == nullptr || length == 0 || std::strlen(relative) != length) {
    return false;
  }
  if (relative[0] == '/' || relative[0] == '\\' ||
      (length >= 2 && std::isalpha(static_cast<unsigned char>(relative[0])) && relative[1] == ':')) {
    return false;
  }
  std::string path(view_root);
  bool exists = true;
  const char* name = relative;
  while (*name != '\0') {
    const char* end = name;
    while (*end != '\0' && *end != '/' && *end != '\\') ++end;
    const std::string part(name, static_cast<size_t>(end - name));
    // Tested for every name, even after the walk has met one that does not exist, so "new/../../x"
    // is refused although "new" is absent.
    if (part == ".." || vcstore::names_area_metadata(part)) return false;
    if (!part.empty() && part != "." && exists) {
      path += "/" + part;
      struct stat st;
      if (::lstat(path.c_str(), &st) != 0) {
        exists = false;
      } else if (S_ISLNK(st.st_mode)) {
        return false;
      }
    }
    name = *end != '\0' ? end + 1 : end;
  }
  return true;
}

bool wqw_view_confined_path(const char* view_root, const char* relative) {
  return relative != nullptr && wqw_view_confined_path(view_root, relative, std::strlen(relative));
}

std::string wqw_view_path_key(const char* relative) {
  std::string key;
  std::string name;
  // The end of the text is handled like a separator, so the last name is added before the return.
  // "a//./b\c" gives "a/b/c"; null gives an empty key.
  for (const char* c = relative != nullptr ? relative : "";; ++c) {
    if (*c != '\0' && *c != '/' && *c != '\\') {
      name += *c;
      continue;
    }
    if (!name.empty() && name != ".") key += (key.empty() ? "" : "/") + name;
    name.clear();
    if (*c == '\0') return key;
  }
}
