// view_ws_get_unvisited_wsos: the objects of a view's copy area that a load session has not visited, in
// batches. A session that reads the copy area's state (kind 3) runs no walk, so every name the copy area has
// loaded is unvisited; they come in the order they were recorded.
#ifndef VCSTORE_VIEW_WS_WSOS_H
#define VCSTORE_VIEW_WS_WSOS_H

#include "platform/tbs/tbs_types.h"
#include "platform/vcstore/cmd/cmd_view.h"

#ifdef __cplusplus
extern "C" {
#endif

// One loaded name of a copy area. Texts are in the native character set with "/" separators.
typedef struct view_ws_wso_s {
  const char* dir;        // word 0: its folder below the copy-area root ("" for a name at the root)
  const char* leaf;       // word 1: its name
  tbs_oid_t replica_oid;  // the replica of the repository it belongs to
  tbs_oid_t oid;          // the version loaded there; for a symbolic link the link itself
} view_ws_wso_t;

// The most records one call hands out, whatever `max` asks.
enum { VIEW_WS_WSOS_BATCH_MAX = 4096 };

// Hands out the next batch of at most `max` records: the first call with `*continuation` 0. A call that
// hands out records leaves `*continuation` non-zero, to be passed to the next call; the call that finds
// nothing more sets it to 0 and hands out nothing (`*wsos` NULL, `*count` 0). Records and their texts are
// one block, released with view_ws_free_unvisited_wsos. The flags are kept for the callers. 1072 for a
// negative continuation or a `max` below 1; 1002 for a view without copy area.
int view_ws_get_unvisited_wsos(view_handle_t view, int* continuation, int flags1, int flags2, int max,
                               view_ws_wso_t** wsos, int* count);
void view_ws_free_unvisited_wsos(view_ws_wso_t* wsos, int count);

#ifdef __cplusplus
}
#endif

#endif
