// The contents of a file version as a file: where the content store keeps them, and the open of such a file
// as the identity in force, which is where reading rights are checked.
#ifndef VCSTORE_VOB_VER_DATA_H
#define VCSTORE_VOB_VER_DATA_H

#include "platform/vcstore/vob/vob_ob.h"

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// The absolute path of the content-store file holding the version's contents, into `buffer` (at most
// `length` bytes and a terminating zero, so `buffer` holds length + 1 bytes): 0; 1002 for an object the
// repository does not hold, 1071 for a folder version, 1072 for an object that is no file version, 5 when the
// content file is missing, 1084 when the path does not fit. `flags` is kept for the callers. Handing out the
// path checks no right: opening it does (vob_ver_fopen_data).
int vob_ver_get_data(vob_vob_h_t vobh, vob_dbid_t version, int flags, size_t length, char* buffer);

// Opens the file for binary reading as the identity in force. A file of a repository's content store opens
// only when the identity may read the element of some version with those contents (mode bits 0400 for its
// owner, 0040 for its group, 0004 for the others; administrators always); a refusal is NULL with errno
// EACCES. Any other file opens as fopen opens it.
FILE* vob_ver_fopen_data(const char* path);

#ifdef __cplusplus
}
#endif

#endif  // VCSTORE_VOB_VER_DATA_H
