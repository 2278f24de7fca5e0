/*
 * Copies a path into a string and turns its backslashes into slashes.
 */
#include "platform/vcstore/base/path_text.h"

namespace vcstore {

std::string slash_path(const char* path) {
  std::string out = path ? path : "";
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

}  // namespace vcstore
