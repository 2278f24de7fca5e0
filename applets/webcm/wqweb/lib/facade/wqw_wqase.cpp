// WQW_WQase: the temporary folder check, process settings of the libraries, and files copied and renamed
// inside a view.
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase_internal.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/unix_nt.h"
#include "platform/vcstore/site/rgy.h"
#include "platform/vcstore/view/copy_area_confine.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/vob_ob.h"

using namespace wqw_wqase_internal;

namespace {

constexpr size_t k_leaf_size = 256;

// wqw_lib texts.
enum { k_msg_cannot_create_path = 28, k_msg_tmpdir = 241 };
// The libraries' own texts.
enum { k_tbs_copy_failed = 24, k_tbs_unexpected_value = 38 };

// A random non-negative number from the kernel's source.
int random_number() {
  // When the kernel's source fails or fills only part of the value, the clock mixed with the
  // process id is used. A repeated number does no harm, because is_dir_writable tries another name
  // when one is taken.
  uint32_t value = 0;
  if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
    value = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            static_cast<uint32_t>(getpid());
  }
  // Clearing the top bit keeps the result between 0 and 2147483647, so "%010d" prints exactly ten
  // digits and no sign.
  return static_cast<int>(value & 0x7fffffffu);
}

}  // namespace

int WQW_WQase::check_tmpdir(WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "check_tmpdir");
  const bool tracing = trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2);
  if (tracing) {
    trace.writeTrace("Checking tmp directory");
  }
  char dir[k_path_size] = {};
  const bool have_dir = fileutl_get_tmpdir(0, dir, sizeof dir, 0) == 0;
  // After a failed lookup the trace and the error text show an empty folder name instead of
  // whatever the call left in the buffer.
  if (!have_dir) {
    dir[0] = '\0';
  }
  if (tracing) {
    trace.writeTrace("Checking tmp directory %s for write.", dir);
  }
  const bool writable = have_dir && is_dir_writable(dir) == 1;
  if (tracing) {
    trace.writeTrace("Tmp directory %s ok.", writable ? "" : "NOT");
  }
  if (writable) {
    status.set_status(WCM_STATUS_OK);
    return 1;
  }
  status.set_status(WCM_STATUS_ERROR);
  status.format(_wqw_lib_lib_msg_table_adr(), k_msg_tmpdir, dir);
  return 0;
}

// Creates a file for real instead of reading permission bits, so a read-only file system answers 0
// too. A null folder also gives 0.
int WQW_WQase::is_dir_writable(const char* dir) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "is_dir_writable");
  if (dir == nullptr) {
    return 0;
  }
  // With the number 42, "/tmp" and "/tmp/" both give "/tmp/WQWEB_TMPFILE_0000000042".
  const char* separator = fileutl_match_trailing_sep(dir) ? "" : "/";
  char name[k_path_size];
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int n =
        std::snprintf(name, sizeof name, "%s%s%s%010d", dir, separator, "WQWEB_TMPFILE_", random_number());
    if (n < 0 || static_cast<size_t>(n) >= sizeof name) {
      return 0;  // the probe name does not fit: not writable for this purpose
    }
    // O_EXCL makes the call fail on a name that exists, so the unlink below removes only a file
    // made here.
    const int fd = open(name, O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      unix_nt_unlink(name);
      return 1;
    }
    // Only a taken name is worth a new number; any other error concerns the folder and ends the
    // probe.
    if (errno != EEXIST) {
      return 0;
    }
  }
  return 0;
}

void WQW_WQase::set_process_default_rgy_region(const char* region, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "set_process_default_rgy_region");
  status.set_status(rgy_set_process_default_region(region));
}

void WQW_WQase::vob_cache_action(int action) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "vob_cache_action");
  if (action >= CACHE_ACTION_0 && action <= CACHE_ACTION_3) {
    vob_ob_all_cache_action(0, action + 1, 1);
  } else {
    imsg_print(IMSG_KIND_WARNING, _tbs_cmsg_tbs_msg_table_adr(), k_tbs_unexpected_value,
               "WQW_WQase::vob_cache_action");
  }
}

// Goes from text to uuid to view to root. The first step that fails leaves its code in status, and
// root is not touched unless the view was found.
void WQW_WQase::uuid_to_viewroot(const char* uuid, SUM_String& root, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "uuid_to_viewroot");
  SUM_Uuid view_uuid;
  if (!status.set_status(SUM_Uuid::construct_from_string(uuid, view_uuid))) {
    return;
  }
  SUM_View view;
  if (!status.set_status(SUM_View::construct_from_uuid(view_uuid, view))) {
    return;
  }
  status.set_status(view.view_root(root));
}

bool WQW_WQase::may_change_view(const char* root, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "may_change_view");
  SUM_View view;
  // The short circuit keeps the code of the first failing step: check_change is not asked about a
  // view that could not be constructed.
  return status.set_status(SUM_View::construct_from_view_root(SUM_String(root), view)) &&
         status.set_status(view.check_change());
}

bool WQW_WQase::view_is_changeable(const char* root) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "view_is_changeable");
  SUM_View view;
  bool answer = false;
  // Both calls must return exactly 0 here, so even the warning code 1033 answers false.
  return SUM_View::construct_from_view_root(SUM_String(root), view) == 0 && view.may_change(&answer) == 0 &&
         answer;
}

// A null argument sets a status without a text. The checks on the joined path come before
// fileutl_mkpath, so a refused path creates no folder.
void WQW_WQase::copy_file(const char* source, const char* root, const char* relative, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "copy_file");
  char destination[k_path_size] = {};
  if (root == nullptr || relative == nullptr || source == nullptr) {
    status.set_status(WCM_STATUS_TEXT_TOO_LONG);
    return;
  }
  // No separator is added: "/v/a" and "b/c" give "/v/ab/c", so the caller supplies the "/" at the
  // join.
  const bool fits = strutl_cpy_buf(destination, root, sizeof destination) == 0 &&
                    strutl_concat(destination, relative, sizeof destination) == 0;
  if (!fits || has_parent_component(relative)) {
    status.set_status(fits ? WCM_STATUS_TEXT_TOO_LONG : WCM_STATUS_PATH_TOO_LONG);
    status.format(_wqw_lib_lib_msg_table_adr(), k_msg_cannot_create_path, destination, status.strerror());
    return;
  }
  // Cleared so that an errno left by an earlier call is not reported as this one's. The status is
  // set before format is called because strerror() describes the current status.
  errno = 0;
  if (fileutl_mkpath(destination, 0775, 0) != 0) {
    status.set_status(status_from_errno());
    status.format(_wqw_lib_lib_msg_table_adr(), k_msg_cannot_create_path, destination, status.strerror());
    return;
  }
  errno = 0;
  if (fileutl_cp(source, destination, 8192) != 0) {
    status.set_status(status_from_errno());
    status.format(_tbs_cmsg_tbs_msg_table_adr(), k_tbs_copy_failed, source, destination, status.strerror());
  }
}

// Climbs both paths one component at a time, starting with the folder directly above the leaf.
// From "/v/Old/f" to "/v/new/f", the first pass renames "/v/Old" to "/v/new"; the next compares
// "/v" with "/v" and does nothing. A null argument or a path that cannot be split ends the walk
// with status unchanged.
void WQW_WQase::rename_path(char* from, char* to, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "rename_path");
  if (from == nullptr || to == nullptr) {
    return;
  }
  std::string current_from(from);
  std::string current_to(to);
  while (!fileutl_is_root_pn(current_from.c_str())) {
    char from_dir[k_path_size];
    char to_dir[k_path_size];
    char leaf[k_leaf_size];
    if (fileutl_strip_leaf(current_from.c_str(), from_dir, sizeof from_dir, leaf, sizeof leaf) != 0 ||
        fileutl_strip_leaf(current_to.c_str(), to_dir, sizeof to_dir, leaf, sizeof leaf) != 0) {
      return;
    }
    // A path of one component has no folder part, and "." names its folder in a form the access
    // test and the rename can use.
    if (from_dir[0] == '\0') {
      std::strcpy(from_dir, ".");
    }
    if (to_dir[0] == '\0') {
      std::strcpy(to_dir, ".");
    }
    // A parent that is the path itself ("." for a relative leaf) ends the walk.
    if (current_from == from_dir) {
      return;
    }
    // Mode 0 asks only whether the folder exists. A missing one is skipped and the walk still goes
    // on to its parents. The comparison takes the whole parent paths, not just their last names.
    if (unix_nt_access(from_dir, 0) == 0 && std::strcmp(from_dir, to_dir) != 0) {
      errno = 0;
      // Done before each rename, since moving a folder changes where the paths beneath it lead.
      vcstore::forget_confined_paths();
      if (fileutl_rename(from_dir, to_dir) != 0) {
        status.set_status(status_from_errno());
        // The text names the caller's full `to`, not the folder that failed. Folders renamed in
        // earlier passes stay renamed.
        status.format(_wqw_lib_lib_msg_table_adr(), k_msg_cannot_create_path, to, status.strerror());
        return;
      }
    }
    current_from = from_dir;
    current_to = to_dir;
  }
}
