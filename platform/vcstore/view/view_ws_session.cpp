#include "platform/vcstore/view/view_ws_session.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/view/area_session.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/view_handle.h"
#include "platform/vcstore/view/ws.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

namespace vcstore {

ws_handle_s* view_area(view_handle_t view) {
  if (!view) throw VcsError(TBS_ST_INVALID, "no view handle");
  if (!view->area) {
    ViewRecord r;
    if (!find_view_by_uuid(view->uuid, r) || r.storage.empty())
      throw VcsError(TBS_ST_NOT_FOUND, "no copy area");
    ws_handle_t raw = nullptr;
    if (int code = ws_get_handle(absolute_path(r.storage).c_str(), 0, &raw))
      throw VcsError(code, "no copy area");
    view->area = std::shared_ptr<ws_handle_s>(raw, ws_free_handle);
  }
  return view->area.get();
}

namespace {

// A session id from its decimal text: 0 for anything else.
uint32_t session_id(const char* text) {
  if (!text || *text < '0' || *text > '9') return 0;
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (errno || *end || value == 0 || value > 0x7fffffffull) return 0;
  return static_cast<uint32_t>(value);
}

// Ends the session `id` of the area (not completed) unless someone ended it: the hold of a handle that goes
// with its session open.
std::shared_ptr<void> session_hold(std::shared_ptr<ws_handle_s> area, uint32_t id) {
  return std::shared_ptr<void>(nullptr, [area, id](void*) {
    vcs_call("view_ws_end_load_session", [&]() -> int {
      end_load_session(ws_area_db(area.get()), id, kSessionNotCompleted);
      return 0;
    });
  });
}

}  // namespace
}  // namespace vcstore

using namespace vcstore;

int view_ws_begin_load_session(view_handle_t view, int kind, const char* text1, const char*, int* conflict) {
  if (!view || !conflict) return TBS_ST_INVALID;
  *conflict = 0;
  return vcs_call("view_ws_begin_load_session", [&]() -> int {
    if (int code = fail_point("view_ws_begin_load_session")) return code;
    if (view->load_session || view->reading) return TBS_ST_INVALID;
    uint32_t wanted = 0;
    if (kind == VIEW_WS_SESSION_COMMIT && (wanted = session_id(text1)) == 0) return TBS_ST_INVALID;
    ws_handle_s* area = view_area(view);
    SqliteDb& db = ws_area_db(area);
    // A digest's session only reads the area: it marks nothing and records nothing there, so that reads of
    // another user's view leave it as it was and a user's own reads do not pile up in it.
    if (kind == VIEW_WS_SESSION_DIGEST) {
      if (another_update_holds(db, 0)) {
        *conflict = 1;
        return 0;
      }
      view->reading = true;
      return 0;
    }
    // Any other kind is the start of a change.
    ws_area_for_change(area);
    uint32_t id = wanted ? (hold_load_session(db, wanted) ? wanted : 0) : open_load_session(db, false);
    if (id == 0) {
      *conflict = 1;
      return 0;
    }
    view->load_session = id;
    view->load_hold = session_hold(view->area, id);
    return 0;
  });
}

int view_ws_end_load_session(view_handle_t view, int completed) {
  if (!view) return TBS_ST_INVALID;
  return vcs_call("view_ws_end_load_session", [&]() -> int {
    if (int code = fail_point("view_ws_end_load_session")) return code;
    if (view->reading) {
      view->reading = false;
      return 0;
    }
    if (!view->load_session) return TBS_ST_NOT_FOUND;
    uint32_t id = view->load_session;
    view->load_session = 0;
    bool ended = end_load_session(ws_area_db(view_area(view)), id,
                                  completed ? kSessionCompleted : kSessionNotCompleted);
    // The hold finds the session ended and leaves it so.
    view->load_hold.reset();
    return ended ? 0 : TBS_ST_NOT_FOUND;
  });
}
