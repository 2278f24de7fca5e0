// The load sessions of a copy area, in its metadata: each has a random id, its start, who began it, its
// process, and once it ended its end and state. An update in progress is the one session marked as holding
// the area; the mark counts while its process runs (in this process: while the session is held here), so a
// process that ended leaves nothing in the way.
#ifndef VCSTORE_AREA_SESSION_H
#define VCSTORE_AREA_SESSION_H

#include <cstdint>

namespace storecommon {
class SqliteDb;
}

namespace vcstore {

// Session states kept in the metadata once a session ended (ws_get_load_session_state).
enum { kSessionCompleted = 1, kSessionNotCompleted = 2, kSessionStopped = 3 };

// Whether a live update other than the session `id` holds the area.
bool another_update_holds(storecommon::SqliteDb& area, uint32_t id);
// Opens a new session under a fresh random id and marks it as holding the area: the id, or 0 (nothing
// changed) while another live update holds the area, unless `take_over`.
uint32_t open_load_session(storecommon::SqliteDb& area, bool take_over);
// Marks the session `id` (made when the area has none of that id, opened again when it had ended) as
// holding the area: false (nothing changed) while another live update holds it.
bool hold_load_session(storecommon::SqliteDb& area, uint32_t id);
// Lifts the session's mark; the session stays open.
void release_load_session(storecommon::SqliteDb& area, uint32_t id);
// Ends an open session with the state (the caller's code for sessions of the present form) and lifts its
// mark: false when the area has no open session of that id.
bool end_load_session(storecommon::SqliteDb& area, uint32_t id, int state);
// 0 open, the state of an ended session, or -1 when the area has no session of that id.
int load_session_state(storecommon::SqliteDb& area, uint32_t id);

}  // namespace vcstore

#endif  // VCSTORE_AREA_SESSION_H
