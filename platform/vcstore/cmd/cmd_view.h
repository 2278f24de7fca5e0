// Views: the commands that make, remove and configure them (cmd_mkview, sumcmd_mkview, cmd_rmview,
// cmd_setcs), the view of a path (cmd_utl_get_view_info, cmd_utl_get_view_tag) and the view_ calls.
// A view made here has a copy area; its kind words are "snapshot" (with "webview" for a web view and
// "sumview" for an Oxa view).
#ifndef VCSTORE_CMD_VIEW_H
#define VCSTORE_CMD_VIEW_H

#include "platform/tbs/tbs_types.h"
#include "platform/vcstore/base/stg.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { CMD_MKVIEW_KIND = 8, CMD_RMVIEW_KIND = 3, CMD_SETCS_KIND = 3 };

typedef struct cmd_mkview_args_s {
  int kind;  // CMD_MKVIEW_KIND
  stg_area_t area;
  const char* host;         // storage on this host: the host name
  const char* host_path;    // storage on this host: the storage path
  const char* global_path;  // "<no-gpath>" or NULL for none
  const char* tag;          // letters, digits, ".", "_", "-"
  const char* text_mode;    // "unix", "msdos", "strip_cr" or "insert_cr" (tbs_text_mode_to_str), or NULL
  int web_view;             // 1: a web view ("snapshot webview"), 0: a snapshot view
  const char* path;         // the copy-area root to make, absolute
  const char* stream;       // the stream selector (sumcmd_mkview only)
  int version;              // kept for the callers (2)
  int flags;                // the callers' second flag
  const char* storage_location;
  int local_storage;
  int temporary;  // ours: 1 for a view that lives only as long as the process that makes it
} cmd_mkview_args_t;

// Makes the copy area and the view's registry entries, owned by the identity in force (a site user, else
// 1006): 0; 1072 for a bad or taken tag or a root inside another copy area.
int cmd_mkview(cmd_mkview_args_t* args);
// The same for an Oxa view of the stream named by `stream` (required), its config spec the stream's generated
// rules (the default rules when the selector names no stream).
int sumcmd_mkview(cmd_mkview_args_t* args);

typedef struct cmd_rmview_args_s {
  int kind;  // CMD_RMVIEW_KIND
  stg_area_t area;
  const char* root;  // the copy-area root
  int flags;
} cmd_rmview_args_t;

// Removes the view's entries with its checkouts (cancelled in the same change) and its copy area: its owner
// or an administrator (1006); 1002 for a root that is no view's.
int cmd_rmview(cmd_rmview_args_t* args);

// Ours: removes what is left of the temporary views (cmd_mkview with `temporary`) whose making process no
// longer runs, as a process that ends at once leaves them: the registry entries and the copy areas, made
// whole or only in part. A temporary view is noted in the site before its copy area is made, and the note
// goes only once the view and its copy area are both gone, so that no moment of its making or removal
// escapes this. The number of views removed (0 without a site). Servers call it as they start.
int cmd_sweep_temporary_views(void);

typedef struct cmd_setcs_args_s {
  int kind;  // CMD_SETCS_KIND
  stg_area_t area;
  const char* tag;
  int mode;          // 0 the file, 1 current, 2 default, 3 from the stream (Oxa views)
  const char* file;  // mode 0: the config spec file (at most 1 MiB)
  int flags;
} cmd_setcs_args_t;

// Sets a view's config spec: its owner or an administrator (1006).
int cmd_setcs(cmd_setcs_args_t* args);

// The view of a path inside a copy area (either separator): fills what is not NULL. 1002 outside every
// copy area; 1072 when a text does not fit.
int cmd_utl_get_view_info(const char* path, int flags, size_t tag_size, char* tag, size_t root_size,
                          char* root, void* reserved1, void* reserved2, void* reserved3, void* reserved4,
                          tbs_uuid_t* uuid);
int cmd_utl_get_view_tag(const char* path, int flags, size_t size, char* tag);

// Whether the view of that uuid or tag has a copy area: 0 and the answer, or 1002.
int view_ws_is_ws_uuid(const tbs_uuid_t* uuid, int* answer);
int view_ws_is_ws_tag(const char* tag, int* answer);

typedef struct view_handle_s* view_handle_t;
int view_get_handle(const tbs_uuid_t* uuid, view_handle_t* handle);
void view_free_handle(view_handle_t handle);
// The text-mode code: 0 none, 1 unix, 2 msdos, 3 strip_cr.
int view_get_text_mode(view_handle_t handle, int* mode);
int view_get_uuid(view_handle_t handle, tbs_uuid_t* uuid);
// The repositories the view uses (those its copy area's load scopes lie in, in scope order), as replica ids
// in batches: from position `cursor`, up to `max` ids into `ids`, their number into `count`, the position
// to go on from into `next_cursor`, and `done` 1 once the last one was handed out.
int view_inventory_vobs(view_handle_t handle, int cursor, int flags, int max, tbs_oid_t* ids, int* count,
                        int* next_cursor, int* done);

#ifdef __cplusplus
}
#endif

#endif
