#include "applets/webcm/wqweb/lib/request/wqw_trash_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/path_text.h"

namespace {

// The trash folder of this process ("" before the first file) and the number of files moved into it.
struct Trash {
  std::string folder;
  unsigned long count = 0;
  pid_t owner = 0;
};

Trash& trash() {
  static Trash t;
  return t;
}

void empty_at_exit() { WQW_TrashFolder::empty(); }

bool make_folder(Trash& t) {
  char tmpdir[1024];
  if (fileutl_get_tmpdir(0, tmpdir, sizeof tmpdir, 0) != 0) return false;
  std::string pattern = std::string(tmpdir) + (std::strcmp(tmpdir, "/") == 0 ? "" : "/") +
                        k_wqw_trash_folder_prefix + std::to_string(getpid()) + "_XXXXXX";
  // mkdtemp makes the folder exclusively, owner-only.
  if (mkdtemp(&pattern[0]) == nullptr) return false;
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(empty_at_exit);
  }
  t.folder = pattern;
  t.count = 0;
  t.owner = getpid();
  return true;
}

// The folder of this process, made when missing; false when it cannot be made.
bool have_folder(Trash& t) {
  // A child made by fork has no trash folder of its own; one removed behind the process's back is made anew.
  struct stat st;
  if (!t.folder.empty() && (t.owner != getpid() || lstat(t.folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
    t.folder.clear();
  return !t.folder.empty() || make_folder(t);
}

}  // namespace

std::string WQW_TrashFolder::folder() {
  Trash& t = trash();
  return have_folder(t) ? t.folder : std::string();
}

bool WQW_TrashFolder::take(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  Trash& t = trash();
  if (!have_folder(t)) return false;
  const std::string to = t.folder + "/" + std::to_string(t.count);
  if (rename(vcstore::slash_path(path).c_str(), to.c_str()) != 0) return false;
  ++t.count;
  return true;
}

void WQW_TrashFolder::empty() {
  Trash& t = trash();
  if (t.folder.empty() || t.owner != getpid()) return;
  // Only names moved or made in this folder are removed; a link among them goes itself, never what it names.
  if (DIR* dir = opendir(t.folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
        unlinkat(dirfd(dir), e->d_name, 0);
      }
    }
    closedir(dir);
  }
  rmdir(t.folder.c_str());
  t.folder.clear();
  t.count = 0;
}
