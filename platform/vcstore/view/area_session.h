// The load sessions of a copy area, in its metadata: each has a random id, its start, who began it, its
// process, and once it ended its end and state. An update in progress is the one session marked as holding
// the area; the mark counts while its process runs (in this process: while the session is held here), so a
// process that ended leaves nothing in the way.
#ifndef VCSTORE_AREA_SESSION_H
#define VCSTORE_AREA_SESSION_H

#include <cstdint>
#include <memory>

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
// Settles the mark of an update whose process ended (a server killed in the middle of a walk): its session
// ends as not completed and the mark goes. True when there was nothing to settle (no mark, or a live one).
// Called as the area is opened.
bool settle_area_sessions(storecommon::SqliteDb& area);
// 0 open, the state of an ended session, or -1 when the area has no session of that id.
int load_session_state(storecommon::SqliteDb& area, uint32_t id);

// The sessions of follow-up walks (ws_follow_up_session.h). Inside a scope of this thread the follow-up walks
// of an area share one session: opened at the first, kept open and marked while the scope lasts, and closed
// as the scope ends as a single walk closes its own. Any other session opened or held in the area meanwhile
// (by open_load_session or hold_load_session) first closes the shared one, so that this process's other
// updates never find it in their way; the next follow-up walk opens another.
//
// Opens the scope of this thread: false when one is open already (that one goes on).
bool begin_follow_up_scope();
// Closes the scope's sessions, each through the connection that opened it.
void end_follow_up_scope();
// The session of a follow-up walk: inside a scope the area's shared one (opened when it has none), else one
// of its own (open_load_session). 0, with nothing changed, while another live update holds the area, unless
// `take_over`.
uint32_t open_follow_up_session(const std::shared_ptr<storecommon::SqliteDb>& area, bool take_over);
// A walk is done with its session: a walk that completed (kSessionCompleted) lifts the session's mark and
// leaves it open for the commit of what the clients apply; one that did not ends it with its state. A scope's
// shared session keeps the walk's state for the scope's end, where it is closed as its last walk that did not
// complete would close it (as a completed walk when all completed).
void close_walk_session(storecommon::SqliteDb& area, uint32_t id, int state);

}  // namespace vcstore

#endif  // VCSTORE_AREA_SESSION_H
