// ws_xfer_: the contents an update record names, fetched for a client. A transfer text "content:<sha256>"
// names a version's contents in the store of the repository whose replica is given. The contents of a
// replicated repository are transferred (copied from its store); those of a repository this host alone
// holds, and any other text (a file of a view, such as a checkout's), are no transfer: ws_xfer_recvfile
// answers 1002 and the contents are read where they lie (ws_xlate_cltxt_pname).
#ifndef VCSTORE_WS_XFER_H
#define VCSTORE_WS_XFER_H

#include "platform/tbs/tbs_types.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Remembers the repositories of earlier transfers; starts NULL, released with ws_xfer_free_cache.
typedef struct ws_xfer_cache_s* ws_xfer_cache_t;

// Copies the contents named by `text` (with `transfer` 1) into the file `path`: emptied first and keeping its
// permission bits (made 0600 when missing), never written through a link. 0; 1002 for a text that names no
// stored contents of a replicated repository (or `transfer` 0); 5 when the stored file is missing.
int ws_xfer_recvfile(int transfer, const tbs_uuid_t* replica, const char* text, const char* path,
                     ws_xfer_cache_t* cache);
void ws_xfer_free_cache(ws_xfer_cache_t* cache);
// The file holding the contents that `text` names: the stored contents of the repository of `replica`, or
// `text` itself when it is an absolute path. 1002 for neither, 1084 when it does not fit.
int ws_xlate_cltxt_pname(const tbs_uuid_t* replica, const char* text, char* path, size_t size);

#ifdef __cplusplus
}
#endif

#endif
