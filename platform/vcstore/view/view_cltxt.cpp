#include "platform/vcstore/view/view_cltxt.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/vob/content/content_store.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <string>

struct view_cltxt_s {
  std::string path;
};

using namespace vcstore;

int view_cltxt_get_handle(const char* path, view_cltxt_handle_t* handle) {
  if (!path || !handle) return TBS_ST_INVALID;
  *handle = nullptr;
  vob_vob_h_t vobh = nullptr;
  vob_dbid_t dbid = 0;
  int mtype = 0;
  if (int code = cmd_resolve_general(path, 0, 0, 0, &vobh, &dbid, nullptr, &mtype, nullptr, nullptr, nullptr,
                                     nullptr))
    return code;
  if (mtype == kMtypeDirVersion || mtype == kMtypeDirElement) return TBS_ST_NO_CLEARTEXT;
  if (mtype != kMtypeFileVersion) return TBS_ST_INVALID;
  return with_record("view_cltxt_get_handle", vobh, [&](const VobRecord& r) -> int {
    VersionRow v = version_row(r, static_cast<long long>(dbid));
    *handle = new view_cltxt_s{content_path(r.storage, v.content)};
    return 0;
  });
}

int view_cltxt_get_pname(view_cltxt_handle_t handle, void*, const char** pname) {
  if (!handle || !pname) return TBS_ST_INVALID;
  *pname = handle->path.c_str();
  return 0;
}

void view_cltxt_free_handle(view_cltxt_handle_t* handle) {
  if (!handle) return;
  delete *handle;
  *handle = nullptr;
}
