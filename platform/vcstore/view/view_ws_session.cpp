#include "platform/vcstore/view/view_ws_session.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/view/view_handle.h"
#include "platform/vcstore/view/ws.h"

#include <memory>
#include <string>

namespace vcstore {

ws_handle_s* view_area(view_handle_t view) {
  if (!view) throw VcsError(TBS_ST_INVALID, "no view handle");
  if (!view->area) {
    ViewRecord r;
    if (!find_view_by_uuid(view->uuid, r) || r.storage.empty()) throw VcsError(TBS_ST_NOT_FOUND, "no copy area");
    ws_handle_t raw = nullptr;
    if (int code = ws_get_handle(absolute_path(r.storage).c_str(), 0, &raw)) throw VcsError(code, "no copy area");
    view->area = std::shared_ptr<ws_handle_s>(raw, ws_free_handle);
  }
  return view->area.get();
}

namespace {

// States a session ends in.
enum { kCompleted = 1, kNotCompleted = 2 };

// Ends the session `id` of the area (not completed) unless someone ended it: the hold of a handle that goes
// with its session open, so that a forgotten session never keeps the copy area busy.
std::shared_ptr<void> session_hold(std::shared_ptr<ws_handle_s> area, int id) {
  return std::shared_ptr<void>(nullptr, [area, id](void*) {
    ::view_ws_end_load_session(area.get(), id, kNotCompleted);
  });
}

}  // namespace
}  // namespace vcstore

using namespace vcstore;

int view_ws_begin_load_session(view_handle_t view, int, const char*, const char*, int* conflict) {
  if (!view || !conflict) return TBS_ST_INVALID;
  *conflict = 0;
  return vcs_call("view_ws_begin_load_session", [&]() -> int {
    if (int code = fail_point("view_ws_begin_load_session")) return code;
    if (view->load_session) return TBS_ST_INVALID;
    ws_handle_s* area = view_area(view);
    int session = 0;
    int code = ::view_ws_begin_load_session(area, 0, &session);
    if (code == TBS_ST_OBJECT_LOCKED) {
      *conflict = 1;
      return 0;
    }
    if (code) return code;
    view->load_session = static_cast<uint32_t>(session);
    view->load_hold = session_hold(view->area, session);
    return 0;
  });
}

int view_ws_end_load_session(view_handle_t view, int completed) {
  if (!view) return TBS_ST_INVALID;
  return vcs_call("view_ws_end_load_session", [&]() -> int {
    if (int code = fail_point("view_ws_end_load_session")) return code;
    if (!view->load_session) return TBS_ST_NOT_FOUND;
    int session = static_cast<int>(view->load_session);
    view->load_session = 0;
    int code = ::view_ws_end_load_session(view_area(view), session, completed ? kCompleted : kNotCompleted);
    // The hold finds the session ended and leaves it so.
    view->load_hold.reset();
    return code;
  });
}
