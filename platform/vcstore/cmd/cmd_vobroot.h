// cmd_utl_get_vobroot_dir: the root folder, in a view's copy area, of the repository a path lies in.
#ifndef VCSTORE_CMD_VOBROOT_H
#define VCSTORE_CMD_VOBROOT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// For a path in a copy area (either separator), the copy-area root followed by the repository's tag
// ("<root>/top/x", "/" separators) into `out` of `size` bytes. 0; 1002 when the path lies in no copy area
// or no repository; 1084 when the result does not fit; 1072 for a missing argument.
int cmd_utl_get_vobroot_dir(const char* path, size_t size, char* out);

#ifdef __cplusplus
}
#endif

#endif
