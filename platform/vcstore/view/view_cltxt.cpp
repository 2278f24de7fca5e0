#include "platform/vcstore/view/view_cltxt.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/content/content_store.h"
#include "platform/vcstore/vob/tbs_pname.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

struct view_cltxt_s {
  std::string path;
};

using namespace vcstore;

namespace {

// The text of a file the copy area's own view has checked out is the view's copy in the area, as the client
// edits it (the repository holds only the versions checked in): `copy` becomes the copy's path when `path` is
// a plain copy-area path (no version extension) of such a file whose copy is a regular file inside the area.
bool own_checkout_copy(const char* path, const VobRecord& r, long long element, std::string& copy) {
  if (path[0] != '/' || std::string(path).find(TBS_VERSION_EXT) != std::string::npos) return false;
  // An element nobody has checked out needs no look at the copy area (an opening of it costs far more).
  const std::vector<CheckoutRow> checkouts = checkouts_of(r, element);
  if (checkouts.empty()) return false;
  ws_handle_t raw = nullptr;
  if (ws_get_handle(path, 1, &raw) != 0) return false;
  std::unique_ptr<ws_handle_s, void (*)(ws_handle_t)> area(raw, ws_free_handle);
  const tbs_uuid_t* view = ws_get_view_uuid(area.get());
  if (!view) return false;
  char text[TBS_UUID_STR_SIZE];
  const std::string own = tbs_uuid_to_str(view, text);
  bool checked_out = false;
  for (const CheckoutRow& c : checkouts) checked_out = checked_out || c.view_uuid == own;
  struct stat st {};
  // The handle's opening found the path inside the area (ws_get_handle checks it): no second look.
  if (!checked_out || ::lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  copy = path;
  return true;
}

}  // namespace

int view_cltxt_get_handle(const char* path, view_cltxt_handle_t* handle) {
  if (!path || !handle) return TBS_ST_INVALID;
  *handle = nullptr;
  vob_vob_h_t vobh = nullptr;
  vob_dbid_t dbid = 0;
  vob_dbid_t element = 0;
  int mtype = 0;
  if (int code = cmd_resolve_general(path, 0, 0, 0, &vobh, &dbid, &element, &mtype, nullptr, nullptr, nullptr,
                                     nullptr))
    return code;
  if (mtype == kMtypeDirVersion || mtype == kMtypeDirElement) return TBS_ST_NO_CLEARTEXT;
  if (mtype != kMtypeFileVersion) return TBS_ST_INVALID;
  return with_record("view_cltxt_get_handle", vobh, [&](const VobRecord& r) -> int {
    std::string copy;
    if (own_checkout_copy(path, r, static_cast<long long>(element), copy)) {
      *handle = new view_cltxt_s{copy};
      return 0;
    }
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
