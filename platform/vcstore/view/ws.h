// ws_: copy areas. A copy area is a real folder, the root of a view with a copy area, holding a hidden
// metadata folder ".vcsarea" (0700) with "area.db" (0600): the view uuid, the load scopes, the loaded
// objects, the load sessions and the record of an update in progress. Any path inside a copy area finds it
// by walking up its names; a link is never followed out of the area.
#ifndef VCSTORE_WS_H
#define VCSTORE_WS_H

#include "platform/tbs/tbs_types.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {

// The id that stands for a name a copy area has loaded, where no version id is known yet (a fixed id of
// ours, never the id of a repository object).
extern const tbs_oid_t WS_OID_WS_PVT;
#endif

typedef struct ws_handle_s* ws_handle_t;

// Opens the copy area of `path`: with flags 0 the path must be its root, with flags 1 it may be any path
// inside it. 0, 1002 when there is none, 1072 for a path that leaves it or names its metadata folder, 1007
// when its metadata is damaged or not a real folder and file, or names a view the registry does not hold at
// that root. Anyone may open an area and read it; the calls that change it answer 1006 unless the identity
// in force owns its view or is an administrator (view_change.h).
int ws_get_handle(const char* path, int flags, ws_handle_t* handle);
void ws_free_handle(ws_handle_t handle);
// The root, "/" separators; lives as long as the handle.
const char* ws_get_pname(ws_handle_t handle);
const tbs_uuid_t* ws_get_view_uuid(ws_handle_t handle);

// The load scopes, paths relative to the root in the order kept; release with ws_free_scopes.
int ws_get_scopes(ws_handle_t handle, char*** scopes, int* count);
void ws_free_scopes(char** scopes, int count);
// Replaces every scope by the list given (a scope with ".." or an absolute path is refused with 1072).
int ws_replace_scopes(ws_handle_t handle, const char* const* scopes, int count, int flags);
// Adds the scopes not held yet, after the others.
int ws_add_scopes(ws_handle_t handle, const char* const* scopes, int count);

// `state` 1 while an update holds the area (its process still runs), else 0.
int ws_ok_to_load(ws_handle_t handle, int* state);
// The update in progress: its start (seconds since 1970), who runs it and its process id as text.
// 1002 when none runs.
int ws_get_load_info(ws_handle_t handle, int flags, int64_t* start_time, void* reserved, char* who,
                     size_t who_size, char* pid, size_t pid_size);
// Opens a load session and marks the update in progress (1021 while another live one holds it).
int view_ws_begin_load_session(ws_handle_t handle, int flags, int* session);
int view_ws_end_load_session(ws_handle_t handle, int session, int status);

// Forgets a path in the per-user list of copy areas; this stand-in keeps no such list, so nothing is left
// to do.
int ws_unregister(const char* path);

#ifdef __cplusplus
}
#endif

#endif
