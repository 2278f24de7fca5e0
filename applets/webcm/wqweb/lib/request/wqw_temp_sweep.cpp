#include "applets/webcm/wqweb/lib/request/wqw_temp_sweep.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/request/cgi_input.h"
#include "applets/webcm/wqweb/lib/request/wqw_trash_folder.h"
#include "platform/vcstore/base/fileutl.h"

namespace {

const char* const k_prefixes[] = {k_cgi_upload_folder_prefix, k_wqw_trash_folder_prefix, "wqrc_ireq_"};

// The process id of a name "<prefix><pid>_<rest>", or 0 when the name is not one.
pid_t owner_of(const char* name) {
  for (const char* prefix : k_prefixes) {
    const size_t n = std::strlen(prefix);
    if (std::strncmp(name, prefix, n) != 0) continue;
    const char* digits = name + n;
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(digits, &end, 10);
    if (end == digits || *end != '_' || errno != 0 || pid <= 0 || pid > 0x3FFFFFFF) return 0;
    return static_cast<pid_t>(pid);
  }
  return 0;
}

bool process_gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// The folders an upload folder notes, the files of the folder (never what a link names), then the folder
// itself.
bool remove_folder(int parent, const char* name) {
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  cgi_remove_outside_folders(fd);
  if (DIR* dir = fdopendir(fd)) {
    while (dirent* e = readdir(dir)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
        unlinkat(dirfd(dir), e->d_name, 0);
      }
    }
    closedir(dir);
  } else {
    close(fd);
  }
  return unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

}  // namespace

int wqw_sweep_stale_temporary_folders() {
  char tmpdir[1024];
  if (fileutl_get_tmpdir(0, tmpdir, sizeof tmpdir, 0) != 0) return 0;
  DIR* dir = opendir(tmpdir);
  if (dir == nullptr) return 0;
  std::vector<std::string> stale;
  while (dirent* e = readdir(dir)) {
    const pid_t pid = owner_of(e->d_name);
    struct stat st;
    if (pid == 0 || pid == getpid() || fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || !process_gone(pid)) {
      continue;
    }
    stale.push_back(e->d_name);
  }
  int removed = 0;
  for (const std::string& name : stale) {
    if (remove_folder(dirfd(dir), name.c_str())) ++removed;
  }
  closedir(dir);
  return removed;
}
