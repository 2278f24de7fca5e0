// ws_: synchronising a web client's copy of a copy area. The copy area keeps, beside its own loaded names,
// the record of what its clients have applied (committed through the view_ws_ commit calls). A load walks
// scopes of the copy area, opens a load session (a random id) and tells the observer installed on the handle,
// through its callbacks and in path order, what each element is now (the update record), which names the
// clients hold that the walk no longer found (unvisited objects) and which names moved. The walk itself
// changes neither the copy area's names nor the clients' record; the commit does.
#ifndef VCSTORE_WS_LOAD_H
#define VCSTORE_WS_LOAD_H

#include "platform/tbs/tbs_types.h"
#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/view/view_fhandle.h"
#include "platform/vcstore/view/ws.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// File types of an attribute record.
enum { WS_FTYPE_FILE = 1, WS_FTYPE_DIRECTORY = 2, WS_FTYPE_SLINK = 5 };

// The attribute record of a version (136 bytes).
typedef struct ws_attr_s {
  int32_t ftype;  // WS_FTYPE_...
  uint32_t mode;  // permission bits
  uint8_t reserved1[80];
  int64_t size;  // offset 88
  uint8_t reserved2[20];
  int32_t mtime;  // offset 116: seconds since 1970
  uint8_t reserved3[16];
} ws_attr_t;

// Flags of an update record.
enum {
  WS_UPD_CHECKED_OUT = 0x20,  // the element is checked out in the view
  WS_UPD_REFRESH = 0x40,      // checked out, and the clients' record does not hold the checkout's version
  WS_UPD_SLINK = 0x800,       // a symbolic link
  WS_UPD_CONSTRUCT = 0x2000,  // the contents must first be made in the view (view_cltxt of the object)
};

// What an element is now, against what the clients hold (1516 bytes).
typedef struct ws_update_s {
  uint32_t flags;  // WS_UPD_...
  uint32_t reserved0;
  ws_attr_t next_attr;  // offset 8: the next version
  uint8_t reserved1[8];
  tbs_uuid_t xfer_replica;  // offset 152: where the contents come from (null: the view's own)
  char xfer_text[1024];     // offset 168: names the contents to transfer; empty: nothing to transfer
  tbs_uuid_t prev_replica;  // offset 1192
  tbs_oid_t prev_oid;       // offset 1208: what the clients hold (null: nothing)
  tbs_uuid_t next_replica;  // offset 1224
  tbs_oid_t next_oid;       // offset 1240: what to load (null: nothing)
  uint8_t reserved2[256];
  int32_t skip;  // offset 1512: non-zero: nothing is to be sent for the element
} ws_update_t;

struct view_obj_s;

// The element record handed to the element callback.
typedef struct ws_elem_s {
  const ws_update_t* update;
  const view_fhandle_s* version_fh;  // the version (words: element dbid, version dbid)
  const char* dir;                   // the element's folder below the copy-area root, "/" separators
  const char* leaf;
  const struct view_obj_s* object;  // the version as a view object, for view_cltxt; NULL when none
  const view_fhandle_s* target_fh;  // a symbolic link's target element (zero when it leads nowhere)
  const char* target_leaf;          // a symbolic link's text
} ws_elem_t;

// States of an unvisited object.
enum { WS_WSO_UNLOAD = 1, WS_WSO_UNDECIDED = 2 };

// A name the clients hold that the walk did not meet (the unvisited-object callback).
typedef struct ws_wso_s {
  const char* dir;
  const char* leaf;
  intptr_t reserved[8];
  intptr_t state;  // word 10: WS_WSO_...
  intptr_t reserved2[2];
  intptr_t checked_out;  // word 13: 1 when checked out in the view
} ws_wso_t;

struct ws_load_observer_s;
// Every callback receives the observer record first and a stop flag last (0 on entry): a callback that sets
// it to 1 ends the walk at once, without the end-of-session callback.
typedef int (*ws_obsvr_begin_session_t)(struct ws_load_observer_s* record, uint32_t session, int* stop);
typedef int (*ws_obsvr_end_session_t)(struct ws_load_observer_s* record, int* stop);
typedef int (*ws_obsvr_unvisited_t)(struct ws_load_observer_s* record, const ws_wso_t* object, int* stop);
typedef int (*ws_obsvr_element_t)(struct ws_load_observer_s* record, const char* path,
                                  const ws_elem_t* element, int* stop);
typedef int (*ws_obsvr_renamed_t)(struct ws_load_observer_s* record, const char* src_dir,
                                  const char* src_leaf, const char* dst_dir, const char* dst_leaf, int quiet,
                                  int* stop);

// The observer record (16 words); NULL callbacks hear nothing.
typedef struct ws_load_observer_s {
  void* user;  // word 0
  void* reserved[9];
  ws_obsvr_unvisited_t unvisited;          // word 10
  ws_obsvr_end_session_t end_session;      // word 11
  ws_obsvr_element_t element;              // word 12
  ws_obsvr_begin_session_t begin_session;  // word 13
  void* reserved14;
  ws_obsvr_renamed_t renamed;  // word 15
} ws_load_observer_t;

// Load preference bits (platform/vcstore/README.md says what each changes).
enum {
  WS_LOAD_FOLLOW_UP = 0x2,
  WS_LOAD_FROM_VIEW = 0x8,
  WS_LOAD_SHORT_UNLOADS = 0x400,
  WS_LOAD_TAKE_OVER = 0x1000,
  WS_LOAD_ALWAYS = 0x80000,
  WS_LOAD_SCOPES_AS_GIVEN = 0x100000,
  WS_LOAD_REPORT_ONLY = 0x200000,
  WS_LOAD_FROM_VOB = 0x40000,
  WS_LOAD_VOB_NOW = 0x400000,
  WS_LOAD_OUTSIDE_SCOPES = 0x1000000,
  WS_LOAD_VIEW_NOW = 0x800000,
};

// Installs the observer (kept by address; NULL removes it). 1072 for a handle that is not open.
int ws_set_load_observer(ws_handle_t handle, ws_load_observer_t* observer);
// The preference bits of the next walks of the handle; `flags` is kept for the callers.
int ws_set_load_preferences(ws_handle_t handle, uint32_t preferences, int flags);
// The number of names the copy area has loaded.
int ws_get_num_loaded(ws_handle_t handle, int* count);
// 1 (the default): update records carry each version's own time; 0: the time of the walk.
int ws_set_ptime_prop(ws_handle_t handle, int preserve);
// Walks the scopes given (paths below the root, either separator; none: every load scope of the copy area).
// 0, also when the observer stopped the walk; 1072 for a scope with ".." or an absolute one; 1021 while
// another live update holds the copy area (unless WS_LOAD_TAKE_OVER); a failing begin-of-session callback's
// code.
int ws_load_scopes(ws_handle_t handle, const char* const* scopes, int count);
// The version id of the object `oid` of the repository whose replica is `replica`, "\" separators
// ("\trunk\3"; "\" alone for an object that is no version); "" and 1002 when there is none.
int ws_get_idstr(const tbs_uuid_t* replica, const tbs_oid_t* oid, char* buffer, size_t size);
// The view-server handle of the copy area's view, for the view_ calls; it belongs to the copy-area handle
// and goes with it. NULL for a handle that is not open.
view_handle_t ws_get_view_handle(ws_handle_t handle, int flags);

// States of a load session (ws_get_load_session_state).
enum {
  WS_SESSION_OPEN = 0,
  WS_SESSION_COMPLETED = 1,
  WS_SESSION_NOT_COMPLETED = 2,
  WS_SESSION_STOPPED = 3,
};
// The state of the load session `session` of the copy area; 1002 for none.
int ws_get_load_session_state(ws_handle_t handle, uint32_t session, int* state);

#ifdef __cplusplus
}
#endif

#endif
