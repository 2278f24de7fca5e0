// Files a request takes out of a view without waiting for the disk: each is renamed (a metadata operation on
// the same file system) into a private folder (0700) of the process in the temporary folder,
// "wqweb_trash_<pid>_XXXXXX", made on the first file. The view is at once as if the file were removed; the
// folder is emptied and removed once the response is sent (the server calls empty() after each call and at
// its end), and one that a server ending at once leaves behind goes in the next server's start-up sweep.
// A request's temporary files are made in the same folder, so that they too go in that sweep.
#ifndef WQWEB_WQW_TRASH_FOLDER_H
#define WQWEB_WQW_TRASH_FOLDER_H

#include <string>

// The prefix of the trash folders in the temporary folder.
constexpr char k_wqw_trash_folder_prefix[] = "wqweb_trash_";

class WQW_TrashFolder {
 public:
  // Moves the file (a link itself, never what it names) into the trash folder. False when it cannot be
  // moved (another file system, no trash folder, ...): the caller removes it where it lies.
  static bool take(const char* path);
  // The trash folder, made when there is none, for a request's temporary files (which their maker removes
  // as before); empty when it cannot be made.
  static std::string folder();
  // Removes every file in the trash folder and the folder itself; nothing when there is none.
  static void empty();
};

#endif  // WQWEB_WQW_TRASH_FOLDER_H
