// view_ws_lookup_pn: what a copy area knows of a path, checked against the disk.
#ifndef VCSTORE_VIEW_WS_LOOKUP_H
#define VCSTORE_VIEW_WS_LOOKUP_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Looks `path` up in the copy area holding it. 0 when the disk has the name: `buffer` (of `size` bytes) gets
// "loaded" for a name the copy area has loaded, "private" for one only the disk has. 1007 when the copy
// area's record of the path or of a folder above it disagrees with the disk (a loaded name missing, or of
// another kind: a file, folder or link where the record says otherwise); 1002 when neither has the name or
// the path lies in no copy area. The flags and `reserved` are kept for the callers.
int view_ws_lookup_pn(const char* path, int flags1, int follow, int flags2, void* reserved, size_t size,
                      char* buffer);

#ifdef __cplusplus
}
#endif

#endif
