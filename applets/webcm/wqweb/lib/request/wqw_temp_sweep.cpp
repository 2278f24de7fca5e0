/*
 * Finds folders left by ended processes through their name prefixes and takes each apart relative
 * to open descriptors, counting those fully removed.
 */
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
#include "lib/pellutil/fileutl.h"
#include "platform/vcstore/base/fileutl.h"

namespace {

// The folders an upload folder notes, the files of the folder (never what a link names), then the folder
// itself.
bool remove_folder(int parent, const char* name) {
  // A link or plain file of that name fails to open here, so nothing behind a link is emptied.
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // Has to come before the loop, which deletes the folder's files and with them its notes.
  cgi_remove_outside_folders(fd);
  if (DIR* dir = fdopendir(fd)) {
    while (dirent* e = readdir(dir)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
        unlinkat(dirfd(dir), e->d_name, 0);
      }
    }
    // fdopendir took over the descriptor, so this closes it too; only the failure branch closes it
    // directly.
    closedir(dir);
  } else {
    close(fd);
  }
  // Fails while a subfolder remains, since the loop unlinks only non-directories.
  return unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

}  // namespace

int wqw_sweep_stale_temporary_folders() {
  char tmpdir[1024];
  if (fileutl_get_tmpdir(0, tmpdir, sizeof tmpdir, 0) != 0) return 0;
  DIR* dir = opendir(tmpdir);
  if (dir == nullptr) return 0;
  int removed = 0;
  for (const std::string& name : Kesh::stale_process_folders(
           dir, {k_cgi_upload_folder_prefix, k_wqw_trash_folder_prefix, "wqrc_ireq_"})) {
    if (remove_folder(dirfd(dir), name.c_str())) ++removed;
  }
  closedir(dir);
  return removed;
}
