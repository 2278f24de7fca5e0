/*
 * Works out a view's root on this host from its registry record, and answers a fixed flags word
 * for the virtual file system. Nothing is created or looked up on disk for a dynamic view.
 */
#include "platform/vcstore/view/tbs_view.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcstore_config.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/vob/vob_call.h"

#include <string>

using namespace vcstore;

extern "C" {

int tbs_view_root(const char* tag, size_t size, char* root) {
  if (!tag || !root || !size) return TBS_ST_INVALID;
  *root = '\0';
  return vcs_call("tbs_view_root", [&]() -> int {
    // Comes before the lookup, so a malformed tag such as "../bob_base" answers 1072, not 1002.
    check_view_tag(tag);
    ViewRecord r;
    if (!find_view_by_tag(tag, r)) return TBS_ST_NOT_FOUND;
    // The added spaces make this a whole-word match, also for the first and last word.
    const bool dynamic = (" " + r.kind_words + " ").find(" snapshot ") == std::string::npos;
    const std::string path = dynamic ? home() + "/vfs/" + r.tag : absolute_path(r.storage);
    return copy_text_out(path, size, root, TBS_ST_PATH_TOO_LONG);
  });
}

int tbs_zvfs_ws_flags(int* flags) {
  if (!flags) return TBS_ST_INVALID;
  *flags = TBS_ZVFS_NOT_RUNNING;
  return 0;
}

}  // extern "C"
