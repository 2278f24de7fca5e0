/*
 * Gives the process its own temporary folder and deletes such folders through directory
 * descriptors. Start-up first clears the folders left by ended processes, then creates its own,
 * points TMP at it and records the path. The removal at exit works from that recorded path and
 * does nothing when none was recorded. Both removals share one recursive delete.
 */
#include "server/tav/zrrpc/process_tmp_folder.h"

#include "lib/pellutil/fileutl.h"
#include "platform/envsettings/temporary_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace ZrRpc {
namespace {

// Allocated and never freed, so the path stays usable while static objects are being destroyed.
std::string& own_folder() {
  static std::string* folder = new std::string;
  return *folder;
}

// The folder `name` in `parent` with everything in it; links are removed, never followed. The service makes
// folders one level deep: deeper ones are removed too, to a bounded depth.
bool remove_tree(int parent, const char* name, int depth) {
  // O_DIRECTORY with O_NOFOLLOW makes a link or plain file fail here, so it stays and is not
  // counted.
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return false;
  }
  std::vector<std::string> folders;
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      folders.push_back(e->d_name);
    } else {
      unlinkat(dirfd(dir), e->d_name, 0);
    }
  }
  // At depth 0 subfolders stay, so the final unlinkat fails on the non-empty folder and the result
  // is false.
  if (depth > 0) {
    for (const std::string& folder : folders) remove_tree(dirfd(dir), folder.c_str(), depth - 1);
  }
  closedir(dir);
  return unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

constexpr int kMaxDepth = 8;

}  // namespace

int enter_process_tmp_folder() {
  const std::string base = envsettings::writable_temporary_folder();
  if (base.empty()) return 0;
  int removed = 0;
  if (DIR* dir = opendir(base.c_str())) {
    for (const std::string& name : Kesh::stale_process_folders(dir, {kProcessTmpFolderPrefix}))
      if (remove_tree(dirfd(dir), name.c_str(), kMaxDepth)) ++removed;
    closedir(dir);
  }
  std::string folder = base + "/" + kProcessTmpFolderPrefix + std::to_string(getpid()) + "_XXXXXX";
  // mkdtemp overwrites the six X characters in place, hence the writable buffer.
  if (mkdtemp(&folder[0]) == nullptr) return removed;
  // The temporary-file service reads TMP first, once, on its first use.
  if (setenv("TMP", folder.c_str(), 1) != 0) {
    rmdir(folder.c_str());
    return removed;
  }
  own_folder() = folder;
  return removed;
}

const std::string& process_tmp_folder() { return own_folder(); }

void remove_process_tmp_folder() {
  const std::string& folder = own_folder();
  if (folder.empty()) return;
  const size_t slash = folder.rfind('/');
  // For "/a" the slash is at 0, where substr would give an empty parent.
  const std::string parent = slash == 0 ? "/" : folder.substr(0, slash);
  const int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  remove_tree(fd, folder.c_str() + slash + 1, kMaxDepth);
  close(fd);
}

}  // namespace ZrRpc
