// ws_lookup_pn: what a copy area has loaded at a path, following symbolic links inside the copy area only.
#ifndef VCSTORE_WS_LOOKUP_H
#define VCSTORE_WS_LOOKUP_H

#include "platform/tbs/tbs_types.h"
#include "platform/vcstore/view/ws.h"

#ifdef __cplusplus
extern "C" {
#endif

// The loaded object a path names.
typedef struct ws_lookup_info_s {
  tbs_oid_t replica_oid;  // the replica of its repository
  tbs_oid_t oid;          // the version loaded there (a link not followed: the link itself)
  int mtype;              // 3 a folder version, 8 a file version, 7 a symbolic link
} ws_lookup_info_t;

// `path` is below the copy-area root ("sample/src/a.c", either separator) or absolute inside it. With
// `follow` a symbolic link (and the links it leads to) is followed as cmd_utl_lookup_slink follows it, and
// the loaded object it ends at is described. 0; 1002 when the copy area has loaded nothing at the path (or at
// the link's end); 1072 for a path or link that leaves the copy area; 1001 for links that lead back to one
// already followed. `flags` are kept for the callers.
int ws_lookup_pn(ws_handle_t handle, const char* path, int flags, int follow, ws_lookup_info_t* info);

#ifdef __cplusplus
}
#endif

#endif
