/*
 * Turns a path in a copy area into its repository's root folder by splitting off the copy-area
 * root, looking up the rest as a repository prefix and joining the two again.
 */
#include "platform/vcstore/cmd/cmd_vobroot.h"

#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_ob.h"

#include <string>

using namespace vcstore;

int cmd_utl_get_vobroot_dir(const char* path, size_t size, char* out) {
  if (!path || !*path || !out || size == 0) return TBS_ST_INVALID;
  out[0] = '\0';
  return vcs_call("cmd_utl_get_vobroot_dir", [&]() -> int {
    if (int code = fail_point("cmd_utl_get_vobroot_dir")) return code;
    const std::string full = slash_path(path);
    const std::string root = find_copy_area_root(full, false);
    if (root.empty()) return TBS_ST_NOT_FOUND;
    // For "<root>/sample/src" this leaves "sample/src"; for the root itself nothing is left.
    std::string rest = full.substr(root.size());
    while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
    char tag[1024];
    if (int code = vob_utl_lookup_vob_prefix(rest.c_str(), sizeof tag, tag, nullptr, nullptr, 0, nullptr, 0,
                                             nullptr, 0, nullptr, 0, nullptr))
      return code;
    // The tag brings its own leading separator, "\sample" becoming "/sample", so none is added.
    return copy_text_out(root + slash_path(tag), size, out, TBS_ST_PATH_TOO_LONG);
  });
}
