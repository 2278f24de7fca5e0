#include "platform/vcstore/vob/content/vob_ver_data.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/vob/content/content_store.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace vcstore;

namespace {

bool may_read(const Identity& id, const ObjectRow& element) {
  if (id.known && id.administrator) return true;
  int bit = 0004;
  if (id.known && id.login == element.owner)
    bit = 0400;
  else if (id.known && std::find(id.groups.begin(), id.groups.end(), element.group) != id.groups.end())
    bit = 0040;
  return (element.mode & bit) != 0;
}

// Whether the identity may read the file at the resolved path: true for a file of no content store.
bool may_read_content(const std::string& path) {
  for (const VobRecord& r : all_vobs()) {
    const std::string folder = absolute_path(r.storage) + "/contents/";
    if (path.compare(0, folder.size(), folder) != 0) continue;
    const std::string hash = path.substr(path.rfind('/') + 1);
    // The elements whose versions hold the content, and the first that may be read ends the search: many
    // elements share the content of an empty file.
    SqliteStmt q(vob_meta_db(r.storage).handle(), "SELECT element FROM content_element WHERE content = ?1");
    q.bind_utf8(1, hash);
    const Identity id = current_identity();
    while (q.step()) {
      ObjectRow row;
      if (find_object_row(r, q.int64(0), row) && may_read(id, row)) return true;
    }
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

int vob_ver_get_data(vob_vob_h_t vobh, vob_dbid_t version, int, size_t length, char* buffer) {
  if (!buffer) return TBS_ST_INVALID;
  return with_record("vob_ver_get_data", vobh, [&](const VobRecord& r) -> int {
    VersionRow v;
    if (!find_version_row(r, static_cast<long long>(version), v)) {
      ObjectRow o;
      return find_object_row(r, static_cast<long long>(version), o) ? TBS_ST_INVALID : TBS_ST_NOT_FOUND;
    }
    if (v.content.empty()) {
      ObjectRow element;
      const bool folder = find_object_row(r, v.element, element) && element.mtype == kMtypeDirElement;
      return folder ? TBS_ST_NO_CLEARTEXT : TBS_ST_INVALID;
    }
    return copy_text_out(content_path(r.storage, v.content), length + 1, buffer, TBS_ST_PATH_TOO_LONG);
  });
}

FILE* vob_ver_fopen_data(const char* path) {
  if (!path) {
    errno = EINVAL;
    return nullptr;
  }
  char resolved[PATH_MAX];
  // A path that does not resolve opens (and fails) as fopen has it.
  if (::realpath(path, resolved) != nullptr) {
    bool allowed = false;
    const int code = vcs_call("vob_ver_fopen_data", [&]() -> int {
      allowed = may_read_content(resolved);
      return 0;
    });
    if (code != 0 || !allowed) {
      errno = EACCES;
      return nullptr;
    }
    return ::fopen(resolved, "rb");
  }
  return ::fopen(path, "rb");
}

}  // extern "C"
