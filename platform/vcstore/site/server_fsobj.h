// The protected-file calls: a file's owner, group and mode, and files made exclusively for an identity.
#ifndef VCSTORE_SERVER_FSOBJ_H
#define VCSTORE_SERVER_FSOBJ_H

#include <stddef.h>

#include "platform/vcstore/site/credutl.h"

#ifdef __cplusplus
extern "C" {
#endif

// The owner, group and permission bits of a file (any of the outputs may be NULL): 0 or the error's code.
int server_get_fsobj_protections(const char* path, credutl_sid_t* owner, credutl_sid_t* group,
                                 unsigned* mode);
// Makes a new empty file exclusively (never through a link) with `mode` (at most 0777) for the owner and
// group given (NULL: the process's). The process never changes its own user, so an owner or group it may
// not hand a file to is refused (1006) and the file removed again. 0 or the error's code.
int server_create_fsobj(const char* path, const credutl_sid_t* owner, const credutl_sid_t* group,
                        unsigned mode);
// Renames the file to a free name beside it ("<path>.bak<n>", n from 1), written into `new_name`: 0, 1002
// when the file does not exist, 1084 when the name does not fit, or the error's code.
int fileutl_rename_unique(const char* path, char* new_name, size_t size);

#ifdef __cplusplus
}
#endif

#endif
