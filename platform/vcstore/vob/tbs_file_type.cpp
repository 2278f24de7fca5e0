/*
 * Chooses the element type for a new file in steps, each used when the one before gave nothing:
 * the name rules of the repository that the path lies in, then the leading bytes of the contents,
 * then a fixed default. The result is copied into the caller's storage area.
 */
#include "platform/vcstore/vob/tbs_file_type.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"

#include <fnmatch.h>
#include <unistd.h>

#include <sstream>
#include <string>

using namespace vcstore;

namespace {

// The element type whose name rule matches `leaf` in the repository the relative path `rel` lies in.
std::string type_by_rule(const std::string& rel, const std::string& leaf) {
  std::string tag;
  VobRecord vob;
  std::string found_tag;
  std::stringstream names(rel);
  std::string name;
  // Tries each longer prefix as a tag and keeps the last one found: "sample/src/a.c" asks for
  // "\sample", "\sample\src" and "\sample\src\a.c". A repository with a deeper tag thus wins over
  // one above it.
  while (std::getline(names, name, '/')) {
    if (name.empty()) continue;
    tag += "\\" + name;
    if (find_vob_by_tag(tag, vob)) found_tag = tag;
  }
  // Looked up again because the lookups after the match have reused vob.
  if (found_tag.empty() || !find_vob_by_tag(found_tag, vob)) return std::string();
  ensure_model(vob);
  SqliteStmt q(vob_meta_db(vob.storage).handle(),
               "SELECT o.name, t.name_rule FROM vtype t JOIN object o ON o.dbid = t.dbid "
               "WHERE o.mtype = ?1 AND t.name_rule <> '' ORDER BY t.dbid");
  q.bind(1, static_cast<long long>(kMtypeElementType));
  while (q.step()) {
    std::stringstream patterns(q.utf8(1));
    std::string pattern;
    while (patterns >> pattern)
      if (fnmatch(pattern.c_str(), leaf.c_str(), 0) == 0) return q.utf8(0);
  }
  return std::string();
}

}  // namespace

int tbs_file_type_opt_magic(const char* name, int fd, const fileutl_stat_t*, int, const char*,
                            stg_area_t area, char** eltype) {
  if (!eltype) return TBS_ST_INVALID;
  *eltype = nullptr;
  if (!name || !*name) return TBS_ST_NOT_FOUND;
  return vcs_call("tbs_file_type_opt_magic", [&]() -> int {
    if (int code = fail_point("tbs_file_type_opt_magic")) return code;
    std::string path = slash_path(name);
    std::string leaf = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    // An absolute path is cut at its copy area's root, leaving "/sample/src/a.c"; type_by_rule
    // skips the empty first part. Other names are taken as repository paths as they stand.
    std::string root = !path.empty() && path[0] == '/' ? find_copy_area_root(path, false) : std::string();
    std::string type = type_by_rule(root.empty() ? path : path.substr(root.size()), leaf);
    if (type.empty() && fd >= 0) {
      char buf[8192];
      // pread leaves the descriptor's offset alone, so the caller can still read from where it
      // was. An empty file has no zero byte and becomes "text_file".
      ssize_t n = ::pread(fd, buf, sizeof buf, 0);
      bool binary = false;
      for (ssize_t i = 0; i < n; ++i) binary = binary || buf[i] == '\0';
      type = binary ? "file" : "text_file";
    }
    if (type.empty()) type = "file";
    *eltype = area_text(area, type);
    return 0;
  });
}
