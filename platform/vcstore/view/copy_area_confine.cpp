#include "platform/vcstore/view/copy_area_confine.h"

#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/view/copy_area.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace vcstore {

const char* const kAreaFolder = ".vcsarea";

namespace {

// Resolving every name of a path from "/" costs a look-up of each, and a request checks thousands of paths
// below one root: inside a read snapshot scope a root's own resolved form is worked out once for the scope,
// and the names below it are looked at one by one (a link among them sends the path to the whole
// resolution).
struct ResolvedRoot {
  unsigned long long scope = 0;
  std::string root;
  std::string resolved;
};

bool resolve(const std::string& path, std::string& out) {
  std::error_code ec;
  std::filesystem::path real = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
  if (ec) return false;
  out = real.generic_string();
  return true;
}

bool resolved_root(const std::string& root, std::string& out) {
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  static auto* kept = new ResolvedRoot;
  const unsigned long long scope = site_read_snapshot_scope();
  if (scope != 0 && kept->scope == scope && kept->root == root) {
    out = kept->resolved;
    return true;
  }
  if (!resolve(root, out)) return false;
  if (scope != 0) *kept = ResolvedRoot{scope, root, out};
  return true;
}

// Whether the names of the absolute `path` below `root` are plain: none on disk is a link, and after the
// first name missing on disk the rest are taken as they read. Asked of the kernel in one look-up of the whole
// path, and when a name is missing one more of each shorter path down to the longest that is on disk, instead
// of one look-up per name; false also when the kernel cannot answer so.
bool plain_on_disk(const std::string& path, const std::string& root) {
  struct open_how how {};
  // Without O_NOFOLLOW: with it, a link as the last name would be opened itself instead of refused.
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  std::string place = path;
  while (true) {
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, place.c_str(), &how, sizeof how);
    if (fd >= 0) {
      ::close(static_cast<int>(fd));
      return true;
    }
    // A link on the way fails otherwise (ELOOP): only a missing name lets a shorter path answer.
    if (errno != ENOENT) return false;
    const size_t slash = place.rfind('/');
    if (slash == std::string::npos || slash < root.size()) return false;
    place.resize(slash);
  }
}

// The resolved form of `path` from the root's, when `path` names a place lexically below `root` through
// plain names none of which is a link on disk (names not on disk are taken as they read, as the whole
// resolution takes them); false when the path needs the whole resolution.
bool resolved_below_root(const std::string& path, const std::string& root, const std::string& real_root,
                         std::string& out) {
  if (root.empty() || path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 ||
      path[root.size()] != '/')
    return false;
  const std::string rest = path.substr(root.size() + 1);
  for (size_t start = 0; start <= rest.size();) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    const size_t length = end - start;
    if (length == 0 || rest.compare(start, length, ".") == 0 || rest.compare(start, length, "..") == 0)
      return false;
    start = end + 1;
  }
  // A root that is its own resolved form has no link on its way: a path below it whose names are plain
  // resolves to itself, found in a look-up or a few. Otherwise the names are looked at one by one.
  if (real_root == root && plain_on_disk(path, root)) {
    out = path;
    return true;
  }
  std::string place = root;
  bool on_disk = true;
  for (size_t start = 0; start <= rest.size();) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    place += "/" + rest.substr(start, end - start);
    if (on_disk) {
      struct stat st;
      if (::lstat(place.c_str(), &st) != 0) {
        if (errno != ENOENT) return false;
        on_disk = false;
      } else if (S_ISLNK(st.st_mode)) {
        return false;
      }
    }
    start = end + 1;
  }
  out = (real_root == "/" ? "" : real_root) + "/" + rest;
  return true;
}

// The paths last found to stay inside their root in the step in hand (ConfinedPathsStep). One item of a
// request is checked by each layer it passes (the web operation, the view's look-ups, the command, the
// copy-area handles), a dozen times over, between two of the server's own changes on disk. Reusing the answer
// is sound there: it is kept only inside one step (the item: the next item, and the next request, check
// afresh, so that a link swapped in between is seen), only for the last few paths, and it goes at every
// change the server itself makes to names in a copy area (forget_confined_paths), so that no answer outlives
// a write of the server to its path. Only "stays inside" is kept: a refusal is worked out each time.
struct ConfinedPaths {
  static constexpr size_t kKept = 4;
  int steps = 0;                                          // the steps open
  std::vector<std::pair<std::string, std::string>> kept;  // (root, path), the latest last
};

ConfinedPaths& confined_paths() {
  static auto* paths = new ConfinedPaths;
  return *paths;
}

bool known_confined(const std::string& path, const std::string& root) {
  for (const auto& entry : confined_paths().kept)
    if (entry.second == path && entry.first == root) return true;
  return false;
}

void keep_confined(const std::string& path, const std::string& root) {
  ConfinedPaths& known = confined_paths();
  if (known.steps == 0) return;
  if (known.kept.size() == ConfinedPaths::kKept) known.kept.erase(known.kept.begin());
  known.kept.emplace_back(root, path);
}

bool leaves(const std::string& slashed_path, const std::string& slashed_root) {
  std::string inside, target;
  if (!resolved_root(slashed_root, inside)) return true;
  if (slashed_path == slashed_root)
    target = inside;
  else if (!resolved_below_root(slashed_path, slashed_root, inside, target) && !resolve(slashed_path, target))
    return true;
  while (inside.size() > 1 && inside.back() == '/') inside.pop_back();
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  if (target == inside) return false;
  std::string prefix = inside == "/" ? inside : inside + "/";
  if (target.compare(0, prefix.size(), prefix) != 0) return true;
  return names_area_metadata(target.substr(prefix.size()));
}

}  // namespace

bool path_leaves_copy_area(const std::string& path, const std::string& root) {
  std::string slashed_root = slash_path(root.c_str());
  while (slashed_root.size() > 1 && slashed_root.back() == '/') slashed_root.pop_back();
  const std::string slashed_path = slash_path(path.c_str());
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  if (known_confined(slashed_path, slashed_root)) return false;
  if (leaves(slashed_path, slashed_root)) return true;
  keep_confined(slashed_path, slashed_root);
  return false;
}

ConfinedPathsStep::ConfinedPathsStep() {
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  ConfinedPaths& known = confined_paths();
  if (known.steps++ == 0) known.kept.clear();
}

ConfinedPathsStep::~ConfinedPathsStep() {
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  ConfinedPaths& known = confined_paths();
  if (--known.steps == 0) known.kept.clear();
}

void forget_confined_paths() {
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  confined_paths().kept.clear();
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
