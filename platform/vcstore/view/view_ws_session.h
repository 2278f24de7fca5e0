// view_ws_begin_load_session / view_ws_end_load_session in the form the web library calls them: through the
// view-server handle of a copy area (ws_get_view_handle), one load session per handle. ws.h keeps the form
// over a copy-area handle.
#ifndef VCSTORE_VIEW_WS_SESSION_H
#define VCSTORE_VIEW_WS_SESSION_H

#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/view/ws.h"

#include <stdint.h>

// Kinds of load session.
enum { VIEW_WS_SESSION_DIGEST = 3, VIEW_WS_SESSION_COMMIT = 4 };

// Begins a load session on the view's copy area and makes it the handle's. Kind 3 (reading the copy area's
// state; `text1` and `text2` its user and process, kept for the callers) is a session of the handle alone:
// it neither holds the copy area nor leaves a record in it. Kind 4 (a commit) takes the session `text1`
// names (a decimal id: the session of the load whose results are committed, made anew when the area has no
// session of that id); any other kind opens one under a new random id. `*conflict` is 1, with no session
// begun, while another live update holds the copy area; the result is then 0 all the same. 1072 for a kind
// 4 text that is no id above 0 or a handle that already holds a session; 1002 for a view without copy area;
// 1006 for any kind but 3 unless the identity in force may change the view (view_change.h).
int view_ws_begin_load_session(view_handle_t view, int kind, const char* text1, const char* text2,
                               int* conflict);
// Ends the handle's load session: completed (non-zero) or not. 1002 when the handle holds none.
int view_ws_end_load_session(view_handle_t view, int completed);

namespace vcstore {

// The copy area of a view handle: the one it was taken from, or the view's own opened on first use and kept
// with the handle. VcsError 1002 for a view without copy area. Call under the site lock.
ws_handle_s* view_area(view_handle_t view);

}  // namespace vcstore

#endif
