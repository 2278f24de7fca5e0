#include "platform/vcstore/view/copy_area_confine.h"

#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/view/copy_area.h"

#include <filesystem>
#include <system_error>

namespace vcstore {

bool path_leaves_copy_area(const std::string& path, const std::string& root) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path real_root = fs::weakly_canonical(fs::path(slash_path(root.c_str())), ec);
  if (ec) return true;
  fs::path real_path = fs::weakly_canonical(fs::path(slash_path(path.c_str())), ec);
  if (ec) return true;
  std::string inside = real_root.generic_string();
  std::string target = real_path.generic_string();
  while (inside.size() > 1 && inside.back() == '/') inside.pop_back();
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  if (target == inside) return false;
  std::string prefix = inside == "/" ? inside : inside + "/";
  if (target.compare(0, prefix.size(), prefix) != 0) return true;
  return names_area_metadata(target.substr(prefix.size()));
}

bool names_area_metadata(const std::string& path) {
  const std::string folder = kAreaFolder;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, folder) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace vcstore
