// PathScopeFilter: which objects of a copy area a view-state digest takes. No path: every object. One
// view-relative path: the objects at or below it. A set of paths: the objects directly in one of those
// folders (not below them). Paths are compared in their canonical form: leading separators removed, every
// "\" made "/".
#ifndef WQWEB_RPCS_PATH_SCOPE_FILTER_H
#define WQWEB_RPCS_PATH_SCOPE_FILTER_H

#include <set>
#include <string>

class PathScopeFilter {
 public:
  PathScopeFilter() = default;
  explicit PathScopeFilter(const std::string& path);
  explicit PathScopeFilter(const std::set<std::string>& paths);

  static std::string canonical_scope_path(const std::string& path);

  // An object named `leaf` in the folder `directory` (both "/" separated below the copy-area root; an empty
  // leaf for the folder itself).
  bool in_scope(const std::string& directory, const std::string& leaf) const;
  // An object by its whole path below the copy-area root.
  bool path_in_scope(const std::string& path) const;

 private:
  std::string path_;
  std::set<std::string> paths_;
};

#endif  // WQWEB_RPCS_PATH_SCOPE_FILTER_H
