// view_ws_ commit calls: what a client applied after a synchronising walk (ws_load.h), recorded in the copy
// area through the view-server handle within the handle's load session (view_ws_session.h). A load or
// unload brings the copy area's own names along (never a checkout's file), so that the copy area holds what
// its clients hold. Paths are below the copy-area root, either separator; one with ".." or an absolute one
// and a leaf that is not one name are refused with 1072, and nothing is written through a link.
#ifndef VCSTORE_VIEW_WS_COMMIT_H
#define VCSTORE_VIEW_WS_COMMIT_H

#include "platform/tbs/tbs_types.h"
#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/view/view_fhandle.h"
#include "platform/vcstore/view/ws_load.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// States of a committed load.
enum { VIEW_WS_LOADED = 1, VIEW_WS_KEPT_CHECKOUT = 2 };

// Records that the client loaded the version `oid` of the element `dir`/`leaf`, whose handle is `version_fh`
// (as the walk handed it out: the repository and the element must match). `state` 1, or 2 with
// WS_UPD_CHECKED_OUT in `flags` for an element checked out in the view (its file stays as it is). 1072 for a
// handle, oid or path that does not name the element's version, or for a handle without load session; 1021
// while another live update holds the copy area; 1002 for a name no repository holds. `load_flags` and the
// three reserved values are kept for the callers.
int view_ws_load_one_object(view_handle_t view, const view_fhandle_s* version_fh, const char* dir,
                            const char* leaf, int load_flags, int reserved1, int reserved2, int reserved3,
                            const tbs_oid_t* oid, int* flags, int* state);
// The same for a symbolic link (`oid` the link's own id). The copy area's link is made from the repository's
// text, never from `target_leaf`.
int view_ws_load_one_slink(view_handle_t view, const view_fhandle_s* version_fh, const char* dir,
                           const char* leaf, const view_fhandle_s* target_fh, const char* target_leaf,
                           int load_flags, int reserved1, int reserved2, int reserved3, const tbs_oid_t* oid,
                           int* flags, int* state);
// Records that the client unloaded `path` and everything below it. 1002 while another live update holds
// the copy area (a conflict); 1072 for a handle without load session.
int view_ws_unload_one_object_ext(view_handle_t view, int reserved1, int reserved2, const char* path);

// Whether the checkout of `dir`/`leaf` in the view is frozen (`result` 1): its file in the copy area is
// missing or not writable by its owner; 1 also for an element that is not checked out.
int view_ws_is_frozen_object(view_handle_t view, const char* dir, const char* leaf, int* result);
// Forgets which version the clients hold of `path` (kept as unknown), so that the next walk sends it again.
int view_ws_invalidate_object(view_handle_t view, const char* path, int flags);

// A version of an element as the view has it (see view_cltxt); released with view_free_obj.
typedef struct view_obj_s* view_obj_t;
// The object and attribute record of the version `oid` of the element whose handle is `element_fh`, as the
// view holds it: for an element checked out in the view, its file in the copy area (its size, time and mode);
// else the version itself. 1002 when the element has no name in the copy area or the oid no version of it.
int view_find_oid(view_handle_t view, const view_fhandle_s* element_fh, const tbs_oid_t* oid,
                  view_obj_t* object, ws_attr_t* attr);
void view_free_obj(view_obj_t object);
// The file holding the object's contents: a checkout's file in the copy area (`in_view` 1) or the
// repository's stored contents (`in_view` 0). 1071 for a directory, 1084 when it does not fit.
int view_cltxt(view_handle_t view, view_obj_t object, size_t size, char* path, int* in_view);

// Build sessions: an id that stands for the view's build while a commit runs.
typedef struct view_bhandle_s {
  uint32_t session;
  uint32_t reserved;
} view_bhandle_t;
int view_bld_session_flags(view_handle_t view, const view_bhandle_t* base, int flags, uint32_t* session);
// 1002 for a session that is not open.
int view_bld_session_free(uint32_t session);
// Makes `handle` the view's build handle (a zero pair clears it).
int view_set_bhandle(view_handle_t view, view_bhandle_t handle);

#ifdef __cplusplus
}
#endif

#endif
