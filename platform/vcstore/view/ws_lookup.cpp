/*
 * Finds what a copy area has loaded at a path by joining two sources: the area's own `loaded` row
 * and the repository record the path resolves to. The path is first made relative to the area
 * root, since rows are keyed that way. A followed link repeats the row lookup at its target before
 * the row becomes ids and a type.
 */
#include "platform/vcstore/view/ws_lookup.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/vob/vob_model.h"

#include <string>

using namespace vcstore;

namespace {

struct Loaded {
  int kind = 0;
  std::string element_oid, version_oid;
};

// With no row, `out` keeps what it held, so callers must test the result.
bool loaded_at(storecommon::SqliteDb& db, const std::string& rel, Loaded& out) {
  SqliteStmt q(db.handle(), "SELECT kind, element_oid, version_oid FROM loaded WHERE path = ?1");
  q.bind_utf8(1, rel);
  if (!q.step()) return false;
  out.kind = q.int32(0);
  out.element_oid = q.utf8(1);
  out.version_oid = q.utf8(2);
  return true;
}

// A link is identified by its element id, anything else by its loaded version id. `mtype` is set
// before the ids are parsed, so a throw leaves `info` partly filled.
void describe(const VobRecord& r, const Loaded& l, ws_lookup_info_t& info) {
  const bool link = l.kind == kMtypeSymlink;
  info.mtype = link ? kMtypeSymlink : l.kind == kMtypeDirElement ? kMtypeDirVersion : kMtypeFileVersion;
  if (tbs_str_to_oid(r.replica_uuid.c_str(), &info.replica_oid) != 0 ||
      tbs_str_to_oid((link ? l.element_oid : l.version_oid).c_str(), &info.oid) != 0)
    throw VcsError(TBS_ST_ERROR, "unreadable id in the copy area's record");
}

}  // namespace

int ws_lookup_pn(ws_handle_t handle, const char* path, int, int follow, ws_lookup_info_t* info) {
  if (!handle || !path || !info) return TBS_ST_INVALID;
  return vcs_call("ws_lookup_pn", [&]() -> int {
    if (int code = fail_point("ws_lookup_pn")) return code;
    storecommon::SqliteDb& db = ws_area_db(handle);
    const std::string root = ws_get_pname(handle);
    const std::string slashed = slash_path(path);
    // With root "/w/area", "src/a.c" becomes "/w/area/src/a.c"; a path starting with "/" is passed
    // unchanged.
    const std::string rel =
        area_relative(root, (slashed.empty() || slashed[0] != '/' ? root + "/" + slashed : slashed).c_str());
    Loaded l;
    VobRecord r;
    long long element = 0;
    if (!loaded_at(db, rel, l) || !resolve_area_path(rel, r, element)) return TBS_ST_NOT_FOUND;
    if (follow && l.kind == kMtypeSymlink) {
      std::string target;
      if (int code = follow_area_link(root, rel, r, element, target)) return code;
      // Overwrites the link's row, so `describe` sees the target's kind.
      if (!loaded_at(db, target, l)) return TBS_ST_NOT_FOUND;
    }
    describe(r, l, *info);
    return 0;
  });
}
