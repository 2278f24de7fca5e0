/*
 * Compares two file or folder versions as lists of lines and prints a banner with a normal diff,
 * or one line saying they are identical. Each name becomes a Side: a checkout in the name's own
 * view gives the copy area's present state, other names are looked up as a version in a
 * repository. In predecessor mode the older side comes from the Side already built, so the named
 * side must be loaded first. The result goes out through imsg_print, and the return value is 0
 * whether or not the sides differ.
 */
#include "platform/vcstore/cmd/cmd_diff.h"

#include "platform/vcstore/base/file_io.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/vob/content/content_store.h"
#include "platform/vcstore/vob/content/line_merge.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_namespace.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vcstore {
namespace {

// One side of a comparison: its lines, whether it is a folder, and the version it came from.
struct Side {
  std::string name;
  std::vector<std::string> lines;
  bool folder = false;
  bool area_file = false;  // the copy area's file of a checkout
  VobRecord vob;
  // For a checkout this is not the version of the text in `lines`, so predecessor mode must test
  // `area_file` before using it.
  long long version = 0;  // the version, or the checkout's predecessor for a copy area's file
};

std::string read_file(const std::string& path) {
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, so a link's
  // target is not read as the element's text.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw VcsError(TBS_ST_IO_ERROR, "file unreadable");
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = read_some(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      ::close(fd);
      throw VcsError(TBS_ST_IO_ERROR, "file unreadable");
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

// Fills all of a Side but its name and `area_file`, which stay with the caller.
void version_side(const VobRecord& r, long long version, Side& s) {
  VersionRow v = version_row(r, version);
  s.vob = r;
  s.version = version;
  s.folder = object_row(r, version).mtype == kMtypeDirVersion;
  if (s.folder) {
    // The newline makes each entry one line, so folders go through the same line comparison as
    // files.
    for (const std::string& name : v.names) s.lines.push_back(name + "\n");
  } else {
    s.lines = split_lines(v.content.empty() ? std::string() : read_content(r.storage, v.content));
  }
}

Side named_side(const char* name) {
  Side s;
  s.name = name ? name : "";
  // A checked-out element in its copy area: the file as it is now.
  try {
    AreaPath at;
    open_area_path(name, at, AreaUse::read);
    VobRecord vob;
    long long element = 0;
    // A name holding "^^" picks a version explicitly, so it skips the checkout lookup even if the
    // element is checked out here.
    if (s.name.find("^^") == std::string::npos && resolve_area_path(at.rel, vob, element))
      for (const CheckoutRow& c : checkouts_of(vob, element))
        if (c.view_uuid == at.view.uuid) {
          s.vob = vob;
          s.version = c.pred;
          s.area_file = true;
          s.folder = object_row(vob, element).mtype == kMtypeDirElement;
          if (s.folder) {
            for (const std::string& n : folder_names(vob, element)) s.lines.push_back(n + "\n");
          } else {
            s.lines = split_lines(read_file(at.root + "/" + at.rel));
          }
          return s;
        }
  } catch (const VcsError&) {
  }
  vob_vob_h_t vobh = nullptr;
  vob_dbid_t dbid = 0;
  if (!name || vob_resolve_vob_obj(name, 0, 0, &vobh, &dbid) != 0)
    throw VcsError(TBS_ST_NOT_FOUND, "no version");
  const VobRecord& r = vob_handle_record(vobh);
  // The name may resolve to some other kind of object; only file and folder versions have contents
  // to compare.
  int mtype = object_row(r, static_cast<long long>(dbid)).mtype;
  if (mtype != kMtypeFileVersion && mtype != kMtypeDirVersion) throw VcsError(TBS_ST_NOT_FOUND, "no version");
  version_side(r, static_cast<long long>(dbid), s);
  return s;
}

int diff(cmd_diff_args_t* args) {
  // Predecessor mode takes one path, a plain comparison two.
  if (!args->paths || args->count != (args->predecessor ? 1 : 2)) throw VcsError(TBS_ST_INVALID, "bad count");
  Side second = named_side(args->paths[args->predecessor ? 0 : 1]);
  Side first;
  if (args->predecessor) {
    // A copy area's file compares with the version its checkout started from.
    long long older = second.area_file ? second.version : version_row(second.vob, second.version).pred;
    // For a checkout made from version 3, `older` is 3 itself; for version 3 named directly, it is
    // the `pred` of 3. Zero means nothing older exists.
    if (!older) throw VcsError(TBS_ST_NOT_FOUND, "no predecessor");
    version_side(second.vob, older, first);
    first.name = args->paths[0] + std::string("^^") + version_id(second.vob, older);
  } else {
    first = named_side(args->paths[0]);
  }
  if (first.folder != second.folder) throw VcsError(TBS_ST_INVALID, "a file compared with a folder");
  // Equal sides print no banner, only this line.
  if (first.lines == second.lines) {
    imsg_print(IMSG_KIND_PLAIN, "%s", IMSG_NO_CATALOGUE,
               first.folder ? "Directories are identical\n" : "Files are identical\n");
    return 0;
  }
  std::string text = "****************\n<<< " + std::string(first.folder ? "directory" : "file") +
                     " 1: " + first.name + "\n>>> " + (second.folder ? "directory" : "file") +
                     " 2: " + second.name + "\n****************\n" + normal_diff(first.lines, second.lines);
  // The text is passed as an argument to "%s", since file lines may contain percent signs.
  imsg_print(IMSG_KIND_PLAIN, "%s", IMSG_NO_CATALOGUE, text.c_str());
  return 0;
}

}  // namespace
}  // namespace vcstore

using namespace vcstore;

int cmd_diff(cmd_diff_args_t* args) {
  if (!args || args->kind != CMD_DIFF_KIND) return TBS_ST_INVALID;
  return vcs_call("cmd_diff", [&]() -> int {
    if (int code = fail_point("cmd_diff")) return code;
    return diff(args);
  });
}
