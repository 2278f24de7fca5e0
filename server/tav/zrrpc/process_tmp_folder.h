// The folder of this server's temporary files. Every file and folder the temporary-file service makes for
// the process (the upload folders of attachments among them) lies in "zrrpc_tmp_<pid>_XXXXXX" (0700) in the
// temporary folder: a server that ends at once leaves that one folder behind, and the next server's start
// removes it. The service's own names ("TMP" or "DIR" and a counter) stay as they are inside it.
#ifndef ZRRPC_PROCESS_TMP_FOLDER_H
#define ZRRPC_PROCESS_TMP_FOLDER_H

#include <string>

namespace ZrRpc {

// The prefix of the folders in the temporary folder.
constexpr char kProcessTmpFolderPrefix[] = "zrrpc_tmp_";

// Call first at start, before anything makes a temporary file. Removes the folders of this kind whose process
// no longer runs (this user's only, never through a link), then makes this process's own and points the
// temporary-file service at it. The number of folders removed; without a folder of its own the service
// stays in the temporary folder itself.
int enter_process_tmp_folder();

// This process's folder, empty before enter_process_tmp_folder or when it could not be made.
const std::string& process_tmp_folder();

// Removes this process's folder with everything in it, as the process ends.
void remove_process_tmp_folder();

}  // namespace ZrRpc

#endif  // ZRRPC_PROCESS_TMP_FOLDER_H
