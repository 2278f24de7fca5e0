#include "applets/webcm/wqweb/lib/rpcs/copyarea/path_scope_filter.h"

#include "platform/vcstore/base/fileutl.h"

PathScopeFilter::PathScopeFilter(const std::string& path) : path_(canonical_scope_path(path)) {}

PathScopeFilter::PathScopeFilter(const std::set<std::string>& paths) {
  for (const std::string& path : paths) paths_.insert(canonical_scope_path(path));
}

std::string PathScopeFilter::canonical_scope_path(const std::string& path) {
  const size_t start = path.find_first_not_of("/\\");
  std::string out = start == std::string::npos ? std::string() : path.substr(start);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

bool PathScopeFilter::in_scope(const std::string& directory, const std::string& leaf) const {
  if (!paths_.empty()) return paths_.count(directory) != 0;
  if (path_.empty()) return true;
  // An object at the root is its name alone: joined to the empty folder with a separator it would read as
  // an absolute path, which no view-relative filter path contains.
  if (leaf.empty()) return path_in_scope(directory);
  return path_in_scope(directory.empty() ? leaf : directory + "\\" + leaf);
}

bool PathScopeFilter::path_in_scope(const std::string& path) const {
  if (!path_.empty()) return fileutl_pname_equal_or_parent(path_.c_str(), path.c_str()) == 1;
  if (paths_.empty()) return true;
  const size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return true;
  return in_scope(path.substr(0, cut), path.substr(cut + 1));
}
