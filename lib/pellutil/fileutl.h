// Kesh::Fileutl: the process-wide temporary-file service. It finds the temporary directory, makes files and
// private directories under unique names there ("TMP" or "DIR" and a counter from 0 to 9999), and keeps a
// registry of the temporary files it made or was told about, each tagged with a group number, so that one
// file or every file of a group can be deleted in one step.
//
// Files are made with owner-only permissions and exclusive creation, private directories owner-only, so
// another user can neither read them nor slip a file or link in under a name we are about to use.
#ifndef KESH_FILEUTL_H
#define KESH_FILEUTL_H

#include <dirent.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/pellutil/critical_section.h"
#include "lib/pellutil/pname.h"
#include "lib/pellutil/ustring.h"

namespace Kesh {

class Fileutl {
 public:
  // Passed to delete_tmp_files, selects every group.
  static const std::uint32_t GROUP_ALL = 0;

  struct tmp_file_info_t {
    bool private_dir;  // the file lies in a directory made for it alone
    std::uint32_t group;
  };

  // Makes a new empty file and registers it; returns its full path. Raises TAVException (reason 40,
  // TXLSV0664E) when no file can be made.
  static UString create_tmp_file(std::uint32_t group);
  // Makes a new private directory and returns the path of `name` inside it, registered with the group; the
  // file itself is not made. `name` must be a plain file name: one holding a path separator, or nothing but
  // dots, is refused like a failed creation.
  static UString create_tmp_file(const UString& name, std::uint32_t group);
  // Registers an outside file under the group, or moves a registered one to the group.
  static void set_file_id(const UString& path, std::uint32_t group);
  // Removes the file (registered or not); for a registered file also its private directory, and forgets it.
  // Failures to remove are ignored.
  static void delete_tmp_file(const UString& path);
  // Deletes every registered file of the group, or of every group for GROUP_ALL.
  static void delete_tmp_files(std::uint32_t group);

 private:
  Fileutl();

  // The first of TMP, TMPDIR and TEMP that names a writable directory, else /tmp when writable
  // (envsettings::writable_temporary_folder), else "."; fixed for the process on first use.
  static const Pname& sys_tmpdir();
  static UString make_tmp_object(const char* prefix, bool directory);

  static std::unordered_map<UString, tmp_file_info_t> g_tmp_table;
  static CriticalSectionLock g_lock;
};

// The folders directly in `dir` named "<prefix><pid>_<rest>" for one of `prefixes`, made by this user, whose
// process has ended: what servers that ended left in a temporary folder. Reads `dir` to its end; links are
// never taken for folders.
std::vector<std::string> stale_process_folders(DIR* dir, const std::vector<const char*>& prefixes);

}  // namespace Kesh

#endif  // KESH_FILEUTL_H
