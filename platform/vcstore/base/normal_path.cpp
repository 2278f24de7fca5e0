#include "platform/vcstore/base/normal_path.h"

#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"

#include <unistd.h>

#include <filesystem>

namespace vcstore {

namespace {

// Whether an absolute "/" path is clean already: no ".", ".." or empty name (doubled or trailing separator).
bool is_clean_absolute(const std::string& path) {
  if (path.size() < 2 || path[0] != '/') return false;
  size_t start = 1;
  while (true) {
    const size_t end = path.find('/', start);
    const size_t length = (end == std::string::npos ? path.size() : end) - start;
    if (length == 0 || (length == 1 && path[start] == '.') ||
        (length == 2 && path[start] == '.' && path[start + 1] == '.'))
      return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

}  // namespace

std::string normal_path(const char* path) {
  std::string slashed = slash_path(path);
  // A request looks for the copy area of thousands of paths, and takes each apart below its root, nearly all
  // clean already: the general normalisation costs more than the rest of the look-up, and gives such a path
  // back as it is.
  if (is_clean_absolute(slashed)) return slashed;
  if (slashed.empty() || slashed[0] != '/') {
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) throw VcsError(TBS_ST_NOT_FOUND, "no current folder");
    slashed = std::string(cwd) + "/" + slashed;
  }
  return std::filesystem::path(slashed).lexically_normal().generic_string();
}

}  // namespace vcstore
