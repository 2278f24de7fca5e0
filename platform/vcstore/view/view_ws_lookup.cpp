/*
 * Tells a loaded name from a private one by walking the path from its top folder down and
 * comparing each name the copy area has recorded with what the disk holds there. The first
 * disagreement ends the walk with the mismatch code, so a name below a replaced folder is not
 * reported as loaded. Only after the walk agrees is the name itself sought on the disk and the
 * answer copied out.
 */
#include "platform/vcstore/view/view_ws_lookup.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"

#include <sys/stat.h>

#include <string>

using namespace vcstore;

namespace {

// Whether what the disk holds at `path` is the kind the copy area recorded.
bool disk_agrees(const std::string& path, int recorded_kind) {
  struct stat st;
  // lstat looks at the name itself: with stat, a recorded link to a file would pass for a regular
  // file.
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (recorded_kind == kMtypeSymlink) return S_ISLNK(st.st_mode);
  if (recorded_kind == kMtypeDirElement) return S_ISDIR(st.st_mode);
  return S_ISREG(st.st_mode);
}

}  // namespace

int view_ws_lookup_pn(const char* path, int, int, int, void*, size_t size, char* buffer) {
  if (!path || !buffer || size == 0) return TBS_ST_INVALID;
  buffer[0] = '\0';
  return vcs_call("view_ws_lookup_pn", [&]() -> int {
    if (int code = fail_point("view_ws_lookup_pn")) return code;
    AreaPath at;
    try {
      open_area_path(path, at, AreaUse::read);
    } catch (const VcsError& e) {
      return e.code() == TBS_ST_INVALID ? TBS_ST_INVALID : TBS_ST_NOT_FOUND;
    }
    storecommon::SqliteDb& area = ws_area_db(at.area.get());
    // Every folder on the way and the name itself: a recorded name the disk does not hold as recorded.
    bool loaded = false;
    std::string prefix;
    size_t start = 0;
    // For "a/b" the prefixes are "a", then "a/b"; only the full path can leave `loaded` true. An
    // empty path skips the loop and can only come out as private.
    while (start <= at.rel.size() && !at.rel.empty()) {
      size_t slash = at.rel.find('/', start);
      prefix = at.rel.substr(0, slash);
      SqliteStmt q(area.handle(), "SELECT kind FROM loaded WHERE path = ?1");
      q.bind_utf8(1, prefix);
      if (q.step()) {
        if (!disk_agrees(at.root + "/" + prefix, q.int32(0))) return TBS_ST_AREA_MISMATCH;
        loaded = slash == std::string::npos;
      }
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    struct stat st;
    if (::lstat((at.root + (at.rel.empty() ? "" : "/" + at.rel)).c_str(), &st) != 0) return TBS_ST_NOT_FOUND;
    return copy_text_out(loaded ? "loaded" : "private", size, buffer, TBS_ST_PATH_TOO_LONG);
  });
}
